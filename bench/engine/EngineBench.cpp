// The engine against curl and aria2c on loopback, same server and file in one run:
//   1. 256 MiB unthrottled over one connection: engine, curl -o, aria2c -x1, and the engine
//      reading 100 KiB at a time (curl's read size; the program reads 20 KiB, its receive
//      buffer), which tells the cost of the number of reads from the engine's own;
//   2. 64 MiB at 2 MiB/s per connection over five: engine, aria2c -x5 -s5.
// Each client runs as a child process; wall time and CPU (user + system) come from wait4.
// The unthrottled case takes a third of a second per client, so it runs several rounds, the
// clients taking turns, and compares medians.
//
//   engine_bench [engine_fetch] [parent folder] [rounds]   defaults: built tool, /tmp, 5
// The files go to a new folder inside the parent folder, removed at the end.
// Goals on one connection: throughput at least curl's, CPU at most 1.05 times curl's; on five
// throttled ones, throughput at least 0.95 of aria2c's.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/HttpTestServer.h"

namespace {

struct Run {
    std::string name;
    double wall = 0;
    double cpu = 0;
    bool ok = false;
};

void makeFile(const std::string& path, size_t size) {
    std::ofstream out(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    uint32_t x = 12345;
    for (size_t done = 0; done < size; done += block.size()) {
        for (char& c : block) {
            x = x * 1103515245u + 12345u;
            c = static_cast<char>(x >> 24);
        }
        out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - done)));
    }
}

bool sameBytes(const std::string& a, const std::string& b) {
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    std::vector<char> ba(1 << 20), bb(1 << 20);
    while (fa && fb) {
        fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
        fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
        if (fa.gcount() != fb.gcount() ||
            std::memcmp(ba.data(), bb.data(), static_cast<size_t>(fa.gcount())) != 0) {
            return false;
        }
    }
    return fa.eof() && fb.eof();
}

Run runChild(const std::string& name, std::vector<std::string> args, const std::string& output,
             const std::string& source) {
    std::filesystem::remove(output);
    Run run{name};
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
              (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && sameBytes(output, source);
    std::printf("  %-10s wall %7.3f s  cpu %7.3f s  %s\n", name.c_str(), run.wall, run.cpu,
                run.ok ? "ok" : "FAILED (exit status or bytes)");
    std::fflush(stdout);
    return run;
}

std::vector<std::string> aria2(const std::string& url, const std::string& output, int n) {
    std::filesystem::path p(output);
    return {"aria2c",
            "--no-conf",
            "-q",
            "-x",
            std::to_string(n),
            "-s",
            std::to_string(n),
            "-k",
            "1M",
            "--file-allocation=none",
            "--allow-overwrite=true",
            "--auto-file-renaming=false",
            "--summary-interval=0",
            "-d",
            p.parent_path().string(),
            "-o",
            p.filename().string(),
            url};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Median wall and CPU of each client over the rounds; ok only when every round was.
Run medianOf(const std::vector<Run>& runs) {
    Run m{runs.empty() ? std::string() : runs.front().name};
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

}  // namespace

int main(int argc, char** argv) {
    const std::string fetch = argc > 1 && *argv[1] ? argv[1] : ENGINE_FETCH_PATH;
    // A fresh folder of its own inside the one given: only that folder is removed at the end.
    const std::string parent = argc > 2 && *argv[2] ? argv[2] : "/tmp";
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    std::filesystem::create_directories(parent);
    std::string pattern = parent + "/fl-engine-bench-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::perror("engine_bench: work folder");
        return 1;
    }
    const std::string dir = pattern;
    fl::test::HttpTestServer server;
    if (!server.listening()) return 1;

    const std::string big = dir + "/source-256", medium = dir + "/source-64";
    makeFile(big, 256u << 20);
    makeFile(medium, 64u << 20);
    server.serveFile("/big", big);
    server.serveFile("/medium", medium);
    const std::string out = dir + "/out.bin";

    std::printf("256 MiB, unthrottled, one connection, %d rounds\n", rounds);
    std::vector<Run> engines, bigReads, curls, arias;
    for (int round = 0; round < rounds; ++round) {
        engines.push_back(runChild("engine", {fetch, server.url("/big"), out, "1"}, out, big));
        bigReads.push_back(
            runChild("engine 100K", {fetch, server.url("/big"), out, "1", "102400"}, out, big));
        curls.push_back(runChild("curl", {"curl", "-s", "-o", out, server.url("/big")}, out, big));
        arias.push_back(runChild("aria2c -x1", aria2(server.url("/big"), out, 1), out, big));
    }
    const Run engine = medianOf(engines), bigRead = medianOf(bigReads), curl = medianOf(curls),
              aria = medianOf(arias);
    std::printf(
        "  medians: engine %.3f s (cpu %.3f s), engine 100K %.3f s (cpu %.3f s), "
        "curl %.3f s (cpu %.3f s), aria2c %.3f s (cpu %.3f s)\n",
        engine.wall, engine.cpu, bigRead.wall, bigRead.cpu, curl.wall, curl.cpu, aria.wall,
        aria.cpu);
    std::printf("  throughput engine / curl: %.3f (goal >= 1.0)\n", curl.wall / engine.wall);
    std::printf("  cpu engine / curl: %.3f (goal <= 1.05)\n", engine.cpu / curl.cpu);
    std::printf("  with 100 KiB reads: throughput %.3f, cpu %.3f of curl's\n",
                curl.wall / bigRead.wall, bigRead.cpu / curl.cpu);

    std::printf("64 MiB, 2 MiB/s per connection, five connections\n");
    server.setBytesPerSecond(2 << 20);
    Run engine5 = runChild("engine", {fetch, server.url("/medium"), out, "5"}, out, medium);
    Run aria5 = runChild("aria2c -x5", aria2(server.url("/medium"), out, 5), out, medium);
    std::printf("  throughput engine / aria2c: %.3f (goal >= 0.95)\n", aria5.wall / engine5.wall);
    std::printf("  cpu engine / aria2c: %.3f\n", engine5.cpu / aria5.cpu);

    std::filesystem::remove_all(dir);
    const bool ok = engine.ok && bigRead.ok && curl.ok && aria.ok && engine5.ok && aria5.ok;
    return ok ? 0 : 1;
}
