// Stream downloads side by side on loopback: one 200-piece HLS stream (MPEG-TS pieces of 1 s,
// made at start with ffmpeg from a generated clip) served by the test server, every connection
// throttled, fetched and made into one .mp4 by
//   - ours:        stream_fetch (the download engine as a task drives it: its first answer
//                  finds the manifest, its stream download fetches a new task's five pieces
//                  at once),
//   - ffmpeg:      ffmpeg -i URL -c copy out.mp4; its HLS reader keeps one connection alive and
//                  asks for the next piece on a second one while it reads a piece
//                  (http_multiple), so it has two pieces on the way,
//   - yt-dlp:      its generic extractor on the .m3u8 address with its own HLS downloader
//                  (--downloader m3u8:native, one piece at a time, a new connection for each),
//                  then its ffmpeg fixup into .mp4,
//   - yt-dlp -N5:  the same with 5 pieces at once, as many as ours.
// Each client runs as a child process; wall time and CPU (user + system, its own children
// included) come from wait4. The clients take turns within a round, the first one moving on each
// round, and the table compares medians. A run counts only when the client exited 0 and ffprobe
// finds an mp4 with one h264 and one aac stream as long as the playlist. The connections each
// client opened are shown beside its times.
//
// The throttle makes the network the bottleneck: ours and ffmpeg run once unthrottled first (not
// counted), which shows how much faster they go when nothing holds them back. At the default,
// 2 MiB/s per connection, a piece (about 74 kB) takes 35 ms on its connection and ffmpeg about
// 3.5 s for the stream; a round of the four clients takes 15 to 25 s, yt-dlp's Python the most
// at the mercy of other work on the machine.
//
//   bench_streams [stream_fetch] [parent folder] [rounds] [bytes per second per connection]
//                 [our transfers]
//   defaults: the built tool, /tmp, 5, 2097152, 5 (a new task's connections; another count
//   shows what more or fewer pieces at once would give, yt-dlp -N staying at 5)
// The stream and the outputs go to a new folder inside the parent folder, removed at the end.
// Goals: wall at most 0.5 times ffmpeg's, CPU at most 1.2 times ffmpeg's.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/FfmpegTools.h"
#include "support/HttpTestServer.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPieces = 200;
constexpr int kTransfers = 5;  // a new task's connections, and yt-dlp's -N
// How far the output's duration may be from the playlist's: the mp4 adds the audio's priming
// and the last frame's length.
constexpr double kDurationSlack = 0.5;

struct Client {
    std::string name;
    std::vector<std::string> args;  // {out} stands for the output file
};

struct Run {
    double wall = 0;
    double cpu = 0;
    int connections = 0;  // opened to the server
    bool ok = false;
};

using fl::test::quoted;
using fl::test::runCommand;

bool haveCommand(const char* name) {
    return runCommand(std::string("command -v ") + name + " >/dev/null").has_value();
}

// 200 s of picture and tone (h264 at about 800 kbit/s, aac) cut into 1 s MPEG-TS pieces: a key
// frame every second, so every piece starts with one.
bool makeStream(const fs::path& folder) {
    fs::create_directories(folder);
    return runCommand(
               "ffmpeg -v error -y -f lavfi -i testsrc=size=640x360:rate=25 -f lavfi -i "
               "sine=frequency=440:sample_rate=48000 -t " +
               std::to_string(kPieces) +
               " -c:v libx264 -preset veryfast -b:v 800k -maxrate 800k -bufsize 800k "
               "-g 25 -keyint_min 25 -sc_threshold 0 -pix_fmt yuv420p -c:a aac -b:a 64k "
               "-f hls -hls_time 1 -hls_playlist_type vod -hls_segment_filename " +
               quoted(folder / "s%d.ts") + " " + quoted(folder / "index.m3u8"))
        .has_value();
}

// The playlist's pieces and their summed duration.
struct Playlist {
    int pieces = 0;
    double seconds = 0;
};

Playlist readPlaylist(const fs::path& file) {
    Playlist playlist;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("#EXTINF:", 0) == 0) {
            ++playlist.pieces;
            playlist.seconds += std::atof(line.c_str() + 8);
        }
    }
    return playlist;
}

// Empty when the file is an mp4 with one h264 and one aac stream lasting expectedSeconds;
// otherwise what is wrong.
std::string checkOutput(const fs::path& file, double expectedSeconds) {
    if (!fs::exists(file)) return "no output";
    const auto out = runCommand(
        "ffprobe -v error -show_entries "
        "format=format_name,duration:stream=codec_name "
        "-of default=noprint_wrappers=1 " +
        quoted(file));
    if (!out) return "ffprobe cannot read it";
    std::vector<std::string> codecs;
    std::string format;
    double duration = 0;
    std::istringstream lines(*out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("codec_name=", 0) == 0) codecs.push_back(line.substr(11));
        if (line.rfind("format_name=", 0) == 0) format = line.substr(12);
        if (line.rfind("duration=", 0) == 0) duration = std::atof(line.c_str() + 9);
    }
    std::sort(codecs.begin(), codecs.end());
    if (format.find("mp4") == std::string::npos) return "format " + format;
    if (codecs != std::vector<std::string>{"aac", "h264"}) return "streams other than h264 + aac";
    if (std::fabs(duration - expectedSeconds) > kDurationSlack) {
        return "lasts " + std::to_string(duration) + " s";
    }
    return {};
}

// The client as a child process, its output and messages in folder; wall and CPU from wait4
// (which counts the child's own reaped children, such as yt-dlp's ffmpeg).
Run runClient(const Client& client, const fl::test::HttpTestServer& server, const fs::path& folder,
              double expectedSeconds) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string out = (folder / "out.mp4").string();
    const std::string log = (folder / "messages.txt").string();
    std::vector<std::string> args;
    for (const std::string& a : client.args) args.push_back(a == "{out}" ? out : a);

    // Made before the fork: the server's threads may hold the allocator's lock at that moment.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    Run run;
    const int connectionsBefore = server.connectionCount();
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = ::open("/dev/null", O_RDONLY);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        if (null >= 0) ::dup2(null, 0);  // ffmpeg reads its keys from standard input
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) {
        std::printf("  %-11s could not run\n", client.name.c_str());
        return run;
    }
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.connections = server.connectionCount() - connectionsBefore;
    std::string fault;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fault = "exit status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    } else {
        fault = checkOutput(out, expectedSeconds);
    }
    run.ok = fault.empty();
    std::printf("  %-11s wall %7.3f s  cpu %6.3f s  %3d connections  %s\n", client.name.c_str(),
                run.wall, run.cpu, run.connections, run.ok ? "ok" : ("FAILED: " + fault).c_str());
    if (!run.ok) {
        std::ifstream messages(log);
        std::string line;
        for (int n = 0; n < 5 && std::getline(messages, line); ++n) {
            std::printf("      %s\n", line.c_str());
        }
    }
    std::fflush(stdout);
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Median wall and CPU over the rounds; ok only when every round was.
Run medianOf(const std::vector<Run>& runs) {
    Run m;
    std::vector<double> walls, cpus;
    m.ok = !runs.empty();
    for (const Run& r : runs) {
        walls.push_back(r.wall);
        cpus.push_back(r.cpu);
        m.ok = m.ok && r.ok;
    }
    m.wall = median(walls);
    m.cpu = median(cpus);
    return m;
}

std::vector<std::string> ytDlp(const std::string& url, int fragments) {
    return {"yt-dlp",
            "--ignore-config",
            "--no-cache-dir",
            "--no-part",
            "--no-mtime",
            "--quiet",
            "--no-progress",
            "--no-warnings",
            "--downloader",
            "m3u8:native",
            "--concurrent-fragments",
            std::to_string(fragments),
            "-o",
            "{out}",
            url};
}

}  // namespace

int main(int argc, char** argv) {
    const std::string fetch = argc > 1 && *argv[1] ? argv[1] : STREAM_FETCH_PATH;
    // A fresh folder of its own inside the one given: only that folder is removed at the end.
    const std::string parent = argc > 2 && *argv[2] ? argv[2] : "/tmp";
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    const long long rate = argc > 4 ? std::max(1LL, std::atoll(argv[4])) : 2LL << 20;
    const int transfers = argc > 5 ? std::max(1, std::atoi(argv[5])) : kTransfers;
    if (!haveCommand("ffmpeg") || !haveCommand("ffprobe")) {
        std::fprintf(stderr, "bench_streams: needs ffmpeg and ffprobe (Debian's ffmpeg)\n");
        return 1;
    }
    const bool withYtDlp = haveCommand("yt-dlp");
    if (!withYtDlp) std::printf("yt-dlp is not installed: its rows are left out\n");

    fs::create_directories(parent);
    std::string pattern = parent + "/fl-stream-bench-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::perror("bench_streams: work folder");
        return 1;
    }
    const fs::path dir = pattern;
    const fs::path stream = dir / "hls";
    std::printf("making the stream (%d pieces of 1 s) with ffmpeg...\n", kPieces);
    std::fflush(stdout);
    if (!makeStream(stream)) {
        std::fprintf(stderr, "bench_streams: ffmpeg could not make the stream\n");
        fs::remove_all(dir);
        return 1;
    }
    const Playlist made = readPlaylist(stream / "index.m3u8");

    fl::test::HttpTestServer server;
    if (!server.listening()) {
        fs::remove_all(dir);
        return 1;
    }
    std::uintmax_t bytes = 0;
    for (const auto& entry : fs::directory_iterator(stream)) {
        const std::string name = entry.path().filename().string();
        const bool list = entry.path().extension() == ".m3u8";
        server.serveFile("/" + name, entry.path().string(),
                         list ? "application/vnd.apple.mpegurl" : "video/mp2t");
        if (!list) bytes += entry.file_size();
    }
    const std::string url = server.url("/index.m3u8");

    std::vector<Client> clients = {
        {transfers == kTransfers ? "ours" : "ours x" + std::to_string(transfers),
         {fetch, url, "{out}", std::to_string(transfers)}},
        {"ffmpeg", {"ffmpeg", "-v", "error", "-y", "-i", url, "-c", "copy", "{out}"}},
    };
    if (withYtDlp) {
        clients.push_back({"yt-dlp", ytDlp(url, 1)});
        clients.push_back({"yt-dlp -N" + std::to_string(kTransfers), ytDlp(url, kTransfers)});
    }

    std::printf("%d pieces, %.1f s, %.1f MiB; %.2f MiB/s per connection; %d rounds\n", made.pieces,
                made.seconds, static_cast<double>(bytes) / (1 << 20),
                static_cast<double>(rate) / (1 << 20), rounds);
    if (made.pieces != kPieces) {
        std::fprintf(stderr, "bench_streams: the playlist has %d pieces\n", made.pieces);
        fs::remove_all(dir);
        return 1;
    }
    // Once without the throttle, not counted: how far below the throttle the clients' own
    // speed is, so that the rounds measure waiting on the network.
    std::printf("unthrottled, once\n");
    runClient(clients[0], server, dir / "out-0", made.seconds);
    runClient(clients[1], server, dir / "out-1", made.seconds);
    server.setBytesPerSecond(rate);

    std::vector<std::vector<Run>> runs(clients.size());
    for (int round = 0; round < rounds; ++round) {
        std::printf("round %d\n", round + 1);
        for (size_t k = 0; k < clients.size(); ++k) {
            const size_t c = (k + static_cast<size_t>(round)) % clients.size();
            runs[c].push_back(
                runClient(clients[c], server, dir / ("out-" + std::to_string(c)), made.seconds));
        }
    }

    std::vector<Run> medians;
    for (const auto& r : runs) medians.push_back(medianOf(r));
    const Run& ours = medians[0];
    const Run& ffmpeg = medians[1];
    std::printf("\nmedians over %d rounds\n", rounds);
    std::printf("  %-11s %9s %9s %12s %12s\n", "client", "wall s", "cpu s", "wall/ffmpeg",
                "cpu/ffmpeg");
    bool ok = true;
    for (size_t c = 0; c < clients.size(); ++c) {
        const Run& m = medians[c];
        std::printf("  %-11s %9.3f %9.3f %12.3f %12.3f%s\n", clients[c].name.c_str(), m.wall, m.cpu,
                    m.wall / ffmpeg.wall, m.cpu / ffmpeg.cpu, m.ok ? "" : "  (a round failed)");
        ok = ok && m.ok;
    }
    std::printf("  wall ours / ffmpeg: %.3f (goal <= 0.5)\n", ours.wall / ffmpeg.wall);
    std::printf("  cpu ours / ffmpeg:  %.3f (goal <= 1.2)\n", ours.cpu / ffmpeg.cpu);

    fs::remove_all(dir);
    return ok ? 0 : 1;
}
