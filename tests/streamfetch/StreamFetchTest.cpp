// Streams served by the loopback test server, fetched and remuxed into one .mp4: every form
// must give the source's frames back, with the task's headers on every request; faults end in
// a retry or a failure with its reason and no output; a stop returns promptly.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "stream/StreamPlan.h"
#include "streamfetch/StreamFetch.h"
#include "support/FfmpegTools.h"
#include "support/HttpTestServer.h"
#include "support/TempFolder.h"

namespace fl {
namespace {

namespace fs = std::filesystem;
using streamfetch::StreamOutcome;
using test::quoted;

struct StreamForm {
    const char* name;
    std::string options;  // ffmpeg's output options; {dir} is the form's folder
    const char* manifest;
};

const RequestHeaders kHeaders = {.userAgent = "Player/7.1",
                                 .referer = "http://127.0.0.1/watch/1",
                                 .cookieLine = "Cookie: session=abc"};

// The top-level box of this type in an MP4 file, as a byte range.
std::optional<stream::ByteRange> topBox(const std::string& bytes, std::string_view type) {
    for (std::uint64_t at = 0; at + 8 <= bytes.size();) {
        std::uint64_t size = 0;
        for (std::uint64_t k = 0; k < 4; ++k) {
            size = size << 8 | static_cast<unsigned char>(bytes[at + k]);
        }
        if (size < 8) return std::nullopt;
        if (bytes.compare(at + 4, 4, type) == 0) return stream::ByteRange{at, size};
        at += size;
    }
    return std::nullopt;
}

// ffmpeg's manifest of single files with a global index (a SegmentList) rewritten as on-demand
// DASH gives it: a SegmentBase per file, whose index says where the pieces are.
bool writeSegmentBaseManifest(const fs::path& dir) {
    std::string mpd = test::readBytes(dir / "list.mpd");
    int rewritten = 0;
    for (std::size_t from = 0;;) {
        const std::size_t base = mpd.find("<BaseURL>", from);
        if (base == std::string::npos) break;
        const std::size_t baseEnd = mpd.find("</BaseURL>", base);
        const auto sidx =
            topBox(test::readBytes(dir / mpd.substr(base + 9, baseEnd - base - 9)), "sidx");
        const std::size_t list = mpd.find("<SegmentList", baseEnd);
        const std::size_t listEnd = mpd.find("</SegmentList>", list);
        if (!sidx || listEnd == std::string::npos) return false;
        const std::string segmentBase =
            "<SegmentBase indexRange=\"" + std::to_string(sidx->offset) + "-" +
            std::to_string(sidx->offset + sidx->length - 1) + "\"><Initialization range=\"0-" +
            std::to_string(sidx->offset - 1) + "\"/></SegmentBase>";
        mpd.replace(list, listEnd + std::strlen("</SegmentList>") - list, segmentBase);
        from = list + segmentBase.size();
        ++rewritten;
    }
    std::ofstream(dir / "stream.mpd") << mpd;
    return rewritten == 2;
}

class StreamFetchTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!test::runCommand("command -v ffmpeg && command -v ffprobe")) return;
        s_folder = fs::temp_directory_path() / ("fl-streamfetch-" + std::to_string(getpid()));
        fs::create_directories(s_folder);
        s_source = s_folder / "source.mp4";
        s_made = test::makeSourceClip(s_source);
        if (!s_made) return;
        std::ofstream(s_folder / "keyinfo") << "key.bin\n"
                                            << (s_folder / "hls-aes" / "key.bin").string() << "\n";
        const std::string hls = "-c copy -f hls -hls_time 0.5 -hls_playlist_type vod ";
        s_forms = {
            {.name = "hls-ts",
             .options = hls + "-hls_segment_filename {dir}/s%d.ts {dir}/index.m3u8",
             .manifest = "index.m3u8"},
            {.name = "hls-aes",
             .options = hls + "-hls_key_info_file " + quoted(s_folder / "keyinfo") +
                        " -hls_segment_filename {dir}/s%d.ts {dir}/index.m3u8",
             .manifest = "index.m3u8"},
            {.name = "hls-byterange",
             .options = hls + "-hls_flags single_file {dir}/index.m3u8",
             .manifest = "index.m3u8"},
            {.name = "hls-separate-audio",
             .options = "-map 0:v -map 0:a " + hls +
                        "-master_pl_name master.m3u8 -var_stream_map 'v:0,agroup:aud "
                        "a:0,agroup:aud' -hls_segment_filename {dir}/s%v_%d.ts {dir}/v%v.m3u8",
             .manifest = "master.m3u8"},
            // A template by $Time$: one by $Number$ counts its segments from the rounded
            // presentation time and can leave the audio's last one out.
            {.name = "dash-template",
             .options = "-c copy -f dash -seg_duration 0.5 -use_template 1 -use_timeline 1 "
                        "{dir}/stream.mpd",
             .manifest = "stream.mpd"},
            {.name = "dash-base",
             .options = "-c copy -f dash -seg_duration 0.5 -single_file 1 -global_sidx 1 "
                        "{dir}/list.mpd",
             .manifest = "stream.mpd"},
        };
        for (const StreamForm& form : s_forms) {
            const fs::path dir = s_folder / form.name;
            fs::create_directories(dir);
            if (std::string(form.name) == "hls-aes") {
                std::ofstream(dir / "key.bin", std::ios::binary) << "0123456789abcdef";
            }
            std::string options = form.options;
            for (std::size_t at; (at = options.find("{dir}")) != std::string::npos;) {
                options.replace(at, 5, quoted(dir));
            }
            s_made = s_made &&
                     test::runCommand("ffmpeg -v error -y -i " + quoted(s_source) + " " + options);
        }
        s_made = s_made && writeSegmentBaseManifest(s_folder / "dash-base");
    }
    static void TearDownTestSuite() {
        if (!s_folder.empty()) fs::remove_all(s_folder);
    }
    void SetUp() override {
        if (s_folder.empty()) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
        ASSERT_TRUE(s_made) << "ffmpeg could not make the stream forms";
        ASSERT_TRUE(m_server.listening());
        for (const StreamForm& form : s_forms) {
            for (const auto& entry : fs::directory_iterator(s_folder / form.name)) {
                m_server.serveFile(
                    "/" + std::string(form.name) + "/" + entry.path().filename().string(),
                    entry.path().string());
            }
        }
    }

    streamfetch::StreamFetchRequest requestFor(const std::string& path,
                                               const std::string& output) const {
        return {.manifestUrl = m_server.url(path),
                .headers = kHeaders,
                .outputPath = output,
                .connectTimeoutMs = 5000,
                .receiveTimeoutMs = 5000,
                .transfers = 4,
                .retries = 2,
                .progress = {},
                .stop = nullptr};
    }

    static bool noTrace(const std::string& output) {
        return !fs::exists(output) && !fs::exists(streamfetch::trackPartPath(output, 0)) &&
               !fs::exists(streamfetch::trackPartPath(output, 1));
    }

    static fs::path s_folder;
    static fs::path s_source;
    static bool s_made;
    static std::vector<StreamForm> s_forms;
    test::HttpTestServer m_server;
    test::TempFolder m_out;
};

fs::path StreamFetchTest::s_folder;
fs::path StreamFetchTest::s_source;
bool StreamFetchTest::s_made = false;
std::vector<StreamForm> StreamFetchTest::s_forms;

TEST_F(StreamFetchTest, EveryFormIsFetchedWithTheTaskHeadersAndBecomesTheSource) {
    const auto sourceVideo = test::frameHashes(s_source, "-map 0:v");
    const auto sourceAudio = test::frameHashes(s_source, "-map 0:a -c copy");
    ASSERT_EQ(sourceVideo.size(), 50u);
    for (const StreamForm& form : s_forms) {
        SCOPED_TRACE(form.name);
        m_server.clearRequests();
        const std::string out = m_out / (std::string(form.name) + ".mp4");
        auto request = requestFor("/" + std::string(form.name) + "/" + form.manifest, out);
        std::uint64_t lastFetched = 0;
        std::optional<std::uint64_t> lastTotal;
        int reports = 0;
        request.progress = [&](std::uint64_t fetched, std::optional<std::uint64_t> total) {
            EXPECT_GE(fetched, lastFetched);
            lastFetched = fetched;
            lastTotal = total;
            ++reports;
        };
        const auto result = streamfetch::fetchStream(request);
        ASSERT_EQ(result.outcome, StreamOutcome::Done) << result.reason;

        EXPECT_EQ(test::probe(out, "stream=codec_name"), "h264\naac\n");
        EXPECT_EQ(test::frameHashes(out, "-map 0:v"), sourceVideo);
        EXPECT_EQ(test::frameHashes(out, "-map 0:a -c copy"), sourceAudio);
        EXPECT_FALSE(fs::exists(streamfetch::trackPartPath(out, 0)));
        EXPECT_FALSE(fs::exists(streamfetch::trackPartPath(out, 1)));
        EXPECT_GT(reports, 0);
        EXPECT_GT(lastFetched, 0u);
        if (lastTotal) {
            EXPECT_EQ(lastFetched, *lastTotal);
        }

        const auto requests = m_server.requests();
        ASSERT_GT(requests.size(), 2u);
        for (const auto& r : requests) {
            EXPECT_EQ(r.header("referer"), kHeaders.referer) << r.path;
            EXPECT_EQ(r.header("cookie"), "session=abc") << r.path;
            EXPECT_EQ(r.header("user-agent"), kHeaders.userAgent) << r.path;
            EXPECT_EQ(r.status / 100, 2) << r.path;
        }
        if (std::string(form.name) == "hls-aes") {
            EXPECT_EQ(m_server.requestsFor("/hls-aes/key.bin").size(), 1u);
        }
        const std::string name = form.name;
        if (name == "hls-byterange" || name == "dash-base") {
            // One file per track, fetched in its pieces.
            std::size_t ranged = 0;
            for (const auto& r : requests) {
                if (r.path.ends_with(".ts") || r.path.ends_with(".mp4")) {
                    ++ranged;
                    EXPECT_TRUE(r.header("range").starts_with("bytes=")) << r.path;
                }
            }
            EXPECT_GE(ranged, 4u);
        }
    }
}

TEST_F(StreamFetchTest, KeyAnswersOnlyToThePageHeaders) {
    // The key lives on another host that gives it only to the page's session, as gated
    // streams do.
    test::HttpTestServer keyHost([](const test::HttpRequestRecord& r) {
        const bool page = r.header("referer") == kHeaders.referer &&
                          r.header("cookie") == "session=abc" &&
                          r.header("user-agent") == kHeaders.userAgent;
        return page ? test::HttpReply{.status = 200, .body = "0123456789abcdef"}
                    : test::HttpReply{.status = 403, .body = "no"};
    });
    ASSERT_TRUE(keyHost.listening());
    std::string playlist = test::readBytes(s_folder / "hls-aes" / "index.m3u8");
    const std::size_t at = playlist.find("URI=\"key.bin\"");
    ASSERT_NE(at, std::string::npos);
    playlist.replace(at, 13, "URI=\"" + keyHost.url("/key.bin") + "\"");
    m_server.serve("/hls-aes/gated.m3u8", playlist);

    struct Case {
        const char* name;
        RequestHeaders headers;
        StreamOutcome outcome;
        std::string reason;
    };
    const Case cases[] = {
        {.name = "the page's headers",
         .headers = kHeaders,
         .outcome = StreamOutcome::Done,
         .reason = ""},
        {.name = "no cookie",
         .headers = {.userAgent = kHeaders.userAgent,
                     .referer = kHeaders.referer,
                     .cookieLine = ""},
         .outcome = StreamOutcome::Failed,
         .reason = std::string(streamfetch::reason::kKeyUnreachable) + " (HTTP 403)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        keyHost.clearRequests();
        const std::string out = m_out / "gated.mp4";
        auto request = requestFor("/hls-aes/gated.m3u8", out);
        request.headers = c.headers;
        const auto result = streamfetch::fetchStream(request);
        EXPECT_EQ(result.outcome, c.outcome) << result.reason;
        EXPECT_EQ(result.reason, c.reason);
        // Once per key address, however many segments it encrypts.
        EXPECT_EQ(keyHost.requests().size(), 1u);
        if (c.outcome == StreamOutcome::Done) {
            EXPECT_EQ(test::frameHashes(out, "-map 0:v"), test::frameHashes(s_source, "-map 0:v"));
            fs::remove(out);
        }
        EXPECT_TRUE(noTrace(out));
    }
}

TEST_F(StreamFetchTest, FaultsAreRetriedOrFailWithAReasonAndNoOutput) {
    struct Case {
        const char* name;
        const char* path;  // the route that misbehaves
        test::HttpFault fault;
        StreamOutcome outcome;
        std::string reasonPart;
    };
    const auto fault = [](int status, std::int64_t cut, int times) {
        test::HttpFault f;
        f.status = status;
        f.closeAfterBytes = cut;
        f.faultyResponses = times;
        return f;
    };
    const Case cases[] = {
        {.name = "segment gone",
         .path = "/hls-ts/s2.ts",
         .fault = fault(404, -1, -1),
         .outcome = StreamOutcome::Failed,
         .reasonPart = std::string(streamfetch::reason::kPieceUnreachable) + " (HTTP 404)"},
        {.name = "segment busy once",
         .path = "/hls-ts/s2.ts",
         .fault = fault(503, -1, 1),
         .outcome = StreamOutcome::Done,
         .reasonPart = ""},
        {.name = "segment cut once",
         .path = "/hls-ts/s1.ts",
         .fault = fault(0, 1000, 1),
         .outcome = StreamOutcome::Done,
         .reasonPart = ""},
        {.name = "segment busy for good",
         .path = "/hls-ts/s1.ts",
         .fault = fault(500, -1, -1),
         .outcome = StreamOutcome::Failed,
         .reasonPart = std::string(streamfetch::reason::kPieceUnreachable) + " (HTTP 500)"},
        {.name = "key forbidden",
         .path = "/hls-aes/key.bin",
         .fault = fault(403, -1, -1),
         .outcome = StreamOutcome::Failed,
         .reasonPart = std::string(streamfetch::reason::kKeyUnreachable) + " (HTTP 403)"},
        {.name = "manifest gone",
         .path = "/hls-ts/index.m3u8",
         .fault = fault(404, -1, -1),
         .outcome = StreamOutcome::Failed,
         .reasonPart = std::string(streamfetch::reason::kManifestUnreachable) + " (HTTP 404)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.setFault(c.path, c.fault);
        const std::string form =
            std::string(c.path).substr(1, std::string(c.path).find('/', 1) - 1);
        const std::string out = m_out / "fault.mp4";
        const auto result = streamfetch::fetchStream(requestFor("/" + form + "/index.m3u8", out));
        m_server.clearFault(c.path);
        EXPECT_EQ(result.outcome, c.outcome) << result.reason;
        EXPECT_EQ(result.reason, c.reasonPart);
        if (c.outcome == StreamOutcome::Done) {
            EXPECT_EQ(test::frameHashes(out, "-map 0:v").size(), 50u);
            fs::remove(out);
        }
        EXPECT_TRUE(noTrace(out));
    }
}

TEST_F(StreamFetchTest, RefusedPlanLeavesNoOutput) {
    // No end mark: a live playlist, which grows while it is read.
    m_server.serve("/live.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n/hls-ts/s0.ts\n");
    const std::string out = m_out / "live.mp4";
    const auto result = streamfetch::fetchStream(requestFor("/live.m3u8", out));
    EXPECT_EQ(result.outcome, StreamOutcome::Refused);
    EXPECT_EQ(result.reason, stream::reason::kLive);
    EXPECT_TRUE(noTrace(out));
    EXPECT_TRUE(m_server.requestsFor("/hls-ts/s0.ts").empty());
}

TEST_F(StreamFetchTest, StopReturnsPromptlyAndKeepsThePartFile) {
    m_server.setBytesPerSecond(20000);
    const std::string out = m_out / "stopped.mp4";
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> fetched{0};
    auto request = requestFor("/hls-ts/index.m3u8", out);
    request.stop = &stop;
    // Runs on the fetch thread.
    request.progress = [&](std::uint64_t n, std::optional<std::uint64_t>) { fetched = n; };
    auto running =
        std::async(std::launch::async, [&] { return streamfetch::fetchStream(request); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (fetched == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(fetched.load(), 0u);
    const auto stopAt = std::chrono::steady_clock::now();
    stop = true;
    ASSERT_EQ(running.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - stopAt, std::chrono::milliseconds(500));
    const auto result = running.get();
    EXPECT_EQ(result.outcome, StreamOutcome::Stopped);
    EXPECT_TRUE(result.reason.empty());
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(fs::exists(streamfetch::trackPartPath(out, 0)));
}

}  // namespace
}  // namespace fl
