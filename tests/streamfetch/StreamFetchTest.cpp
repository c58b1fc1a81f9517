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
#include <mutex>
#include <string>
#include <vector>

#include "StreamForms.h"

namespace fl {
namespace {

namespace fs = std::filesystem;
using streamfetch::StreamOutcome;
using test::kHeaders;
using test::StreamForm;

// Every test starts with the stream forms already made and served under "/<form name>/", plus a
// fresh temporary output folder in m_out.
class StreamFetchTest : public test::StreamFormsTest {};

TEST_F(StreamFetchTest, EveryFormIsFetchedWithTheTaskHeadersAndBecomesTheSource) {
    const auto sourceVideo = test::frameHashes(s_source, "-map 0:v");
    const auto sourceAudio = test::frameHashes(s_source, "-map 0:a -c copy");
    // Every form is compared against these hashes, so the source must decode to its 50 video
    // frames for the comparisons to mean anything.
    ASSERT_EQ(sourceVideo.size(), 50u);
    for (const StreamForm& form : s_forms) {
        SCOPED_TRACE(form.name);
        // Only this form's requests are kept, so the header checks below cover nothing fetched for
        // another form.
        m_server.clearRequests();
        const std::string out = m_out / (std::string(form.name) + ".mp4");
        auto request = requestFor("/" + std::string(form.name) + "/" + form.manifest, out);
        std::uint64_t lastFetched = 0;
        std::optional<std::uint64_t> lastTotal;
        int reports = 0;
        // Fetched counts must never go down between reports. The last total seen, if there was
        // one, is checked against the final count.
        request.progress = [&](std::uint64_t fetched, std::optional<std::uint64_t> total) {
            EXPECT_GE(fetched, lastFetched);
            lastFetched = fetched;
            lastTotal = total;
            ++reports;
        };
        const auto result = streamfetch::fetchStream(request);
        ASSERT_EQ(result.outcome, StreamOutcome::Done) << result.reason;

        // Exactly one H.264 stream and one AAC stream, in that order, whatever the form's track
        // layout was.
        EXPECT_EQ(test::probe(out, "stream=codec_name"), "h264\naac\n");
        EXPECT_EQ(test::frameHashes(out, "-map 0:v"), sourceVideo);
        // With "-c copy" the audio packets are hashed as they are, not decoded, so the remux must
        // keep them byte for byte.
        EXPECT_EQ(test::frameHashes(out, "-map 0:a -c copy"), sourceAudio);
        // The per-track part files exist only while fetching; a finished remux leaves none behind.
        EXPECT_FALSE(fs::exists(streamfetch::trackPartPath(out, 0)));
        EXPECT_FALSE(fs::exists(streamfetch::trackPartPath(out, 1)));
        EXPECT_GT(reports, 0);
        EXPECT_GT(lastFetched, 0u);
        // The total may never be known for some forms; when it is, the final fetched count must
        // reach it exactly.
        if (lastTotal) {
            EXPECT_EQ(lastFetched, *lastTotal);
        }

        const auto requests = m_server.requests();
        // More than two requests means the manifest plus at least two pieces.
        ASSERT_GT(requests.size(), 2u);
        for (const auto& r : requests) {
            // Each request is checked, including manifests, keys and pieces. The cookie is given
            // as a "Cookie: session=abc" line but must arrive as the bare header value.
            EXPECT_EQ(r.header("referer"), kHeaders.referer) << r.path;
            EXPECT_EQ(r.header("cookie"), "session=abc") << r.path;
            EXPECT_EQ(r.header("user-agent"), kHeaders.userAgent) << r.path;
            // Dividing by 100 accepts both 200 and the 206 of ranged answers.
            EXPECT_EQ(r.status / 100, 2) << r.path;
        }
        if (std::string(form.name) == "hls-aes") {
            // The key is fetched once for the whole playlist, not once per encrypted segment.
            EXPECT_EQ(m_server.requestsFor("/hls-aes/key.bin").size(), 1u);
        }
        const std::string name = form.name;
        // These forms keep each track in one file, so every piece must be a ranged request into
        // it.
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
        // The key is handed over only when all three of the page's headers match; any other
        // request gets a 403.
        const bool page = r.header("referer") == kHeaders.referer &&
                          r.header("cookie") == "session=abc" &&
                          r.header("user-agent") == kHeaders.userAgent;
        return page ? test::HttpReply{.status = 200, .body = "0123456789abcdef"}
                    : test::HttpReply{.status = 403, .body = "no"};
    });
    ASSERT_TRUE(keyHost.listening());
    std::string playlist = test::readBytes(s_folder / "hls-aes" / "index.m3u8");
    // The match is 13 characters long, so the replace swaps exactly the quoted relative key URI
    // for an absolute one on the key host.
    const std::size_t at = playlist.find("URI=\"key.bin\"");
    ASSERT_NE(at, std::string::npos);
    playlist.replace(at, 13, "URI=\"" + keyHost.url("/key.bin") + "\"");
    // The edited playlist goes under a new name, so the hls-aes form served to other tests keeps
    // its own key.
    m_server.serve("/hls-aes/gated.m3u8", playlist);

    struct Case {
        const char* name;
        RequestHeaders headers;
        StreamOutcome outcome;
        std::string reason;
    };
    // Dropping only the cookie is enough for the key host to refuse. The failure reason then
    // carries that host's HTTP status.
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
        // The key host's requests are cleared per case, so the count of one below holds for each
        // case on its own.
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
        // On success the test itself removed the output, so in both cases no .mp4 and no part file
        // of either track may remain.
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
    // Times sets how many answers misbehave. The cases' outcomes show -1 means every answer, while
    // 1 means only the first, which a retry gets past.
    const auto fault = [](int status, std::int64_t cut, int times) {
        test::HttpFault f;
        f.status = status;
        f.closeAfterBytes = cut;
        f.faultyResponses = times;
        return f;
    };
    // requestFor allows two retries, so one 503 or one answer cut after 1000 bytes is absorbed. A
    // 404, a lasting 500, or a refused key or manifest ends in Failed with the HTTP status in the
    // reason.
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
        // The form is the path's first segment: "/hls-ts/s2.ts" has its second '/' at index 7, so
        // substr(1, 6) gives "hls-ts".
        const std::string form =
            std::string(c.path).substr(1, std::string(c.path).find('/', 1) - 1);
        const std::string out = m_out / "fault.mp4";
        const auto result = streamfetch::fetchStream(requestFor("/" + form + "/index.m3u8", out));
        // The fault is cleared before the checks, so it never carries over into the next case,
        // some of which use the same route.
        m_server.clearFault(c.path);
        EXPECT_EQ(result.outcome, c.outcome) << result.reason;
        // The reason must match exactly, and it is empty for a download that succeeded.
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
    // At 20000 bytes per second the download is still running when the stop comes.
    m_server.setBytesPerSecond(20000);
    const std::string out = m_out / "stopped.mp4";
    // Both values cross threads: the test writes stop and the fetch reads it, while progress
    // writes fetched and the test polls it.
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> fetched{0};
    auto request = requestFor("/hls-ts/index.m3u8", out);
    request.stop = &stop;
    // Runs on the fetch thread.
    request.progress = [&](std::uint64_t n, std::optional<std::uint64_t>) { fetched = n; };
    auto running =
        std::async(std::launch::async, [&] { return streamfetch::fetchStream(request); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits up to 20 seconds for the first bytes, so that the stop lands in the middle of the
    // download.
    while (fetched == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(fetched.load(), 0u);
    const auto stopAt = std::chrono::steady_clock::now();
    stop = true;
    ASSERT_EQ(running.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    // The fetch must notice the stop and return within half a second, not finish its pieces first.
    EXPECT_LT(std::chrono::steady_clock::now() - stopAt, std::chrono::milliseconds(500));
    const auto result = running.get();
    EXPECT_EQ(result.outcome, StreamOutcome::Stopped);
    EXPECT_TRUE(result.reason.empty());
    // A stop leaves no output but keeps track 0's part file for a later resume, unlike a failure,
    // which leaves no trace.
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(fs::exists(streamfetch::trackPartPath(out, 0)));
}

TEST_F(StreamFetchTest, AResumeGoesOnFromTheMarksOrAfreshWhenTheyDoNotFit) {
    // Two tracks (video, then audio), so that a mark of each kind is crossed.
    const std::string form = "hls-separate-audio";
    const auto sourceVideo = test::frameHashes(s_source, "-map 0:v");
    struct Case {
        const char* name;
        // What happens to the first track file between the runs: bytes written after the last
        // mark (a piece the stop did not wait for), or a file cut shorter than its mark.
        std::string appended;
        bool cut;
        bool goesOn;
    };
    const Case cases[] = {
        {.name = "as stopped", .appended = "", .cut = false, .goesOn = true},
        {.name = "a piece after the marks",
         .appended = "half a piece",
         .cut = false,
         .goesOn = true},
        {.name = "file shorter than its mark", .appended = "", .cut = true, .goesOn = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = m_out / "resumed.mp4";
        // Slow enough that the stop comes with two of the four video pieces left.
        m_server.setBytesPerSecond(40000);
        std::atomic<bool> stop{false};
        std::mutex mutex;
        std::vector<streamfetch::TrackMark> marks;
        auto request = requestFor("/" + form + "/master.m3u8", out);
        request.stop = &stop;
        request.transfers = 1;  // one piece after the other, so that the stop falls between two
        // The copy is taken under the mutex. Once two video pieces are marked done, stop is
        // raised.
        request.marks = [&](const std::vector<streamfetch::TrackMark>& now) {
            std::lock_guard lock(mutex);
            marks = now;
            if (now[0].done >= 2) stop = true;
        };
        ASSERT_EQ(streamfetch::fetchStream(request).outcome, StreamOutcome::Stopped);
        ASSERT_EQ(marks.size(), 2u);
        const std::string part = streamfetch::trackPartPath(out, 0);
        // After a stop the part file ends exactly at the byte count of its last mark.
        ASSERT_EQ(fs::file_size(part), marks[0].bytes);
        // Video is fetched before audio, so the audio track has no finished pieces yet.
        EXPECT_EQ(marks[1].done, 0u);
        // Bytes past the mark stand for a piece the stop did not wait for. A fitting resume must
        // drop them and still go on.
        if (!c.appended.empty()) std::ofstream(part, std::ios::app) << c.appended;
        // A file shorter than its mark no longer fits the marks, so the resume has to start the
        // track afresh.
        if (c.cut) fs::resize_file(part, marks[0].bytes / 2);

        // Full speed and a cleared request log, so the counts below cover only the resumed run.
        m_server.setBytesPerSecond(0);
        m_server.clearRequests();
        request.stop = nullptr;
        request.marks = {};
        request.transfers = 4;
        request.resume = marks;
        const auto result = streamfetch::fetchStream(request);
        ASSERT_EQ(result.outcome, StreamOutcome::Done) << result.reason;
        EXPECT_EQ(test::frameHashes(out, "-map 0:v"), sourceVideo);
        EXPECT_EQ(test::probe(out, "stream=codec_name"), "h264\naac\n");
        // Pieces written before the stop are not fetched again when the marks fit.
        for (std::uint32_t i = 0; i < marks[0].done; ++i) {
            const auto again =
                m_server.requestsFor("/" + form + "/s0_" + std::to_string(i) + ".ts");
            EXPECT_EQ(again.size(), c.goesOn ? 0u : 1u) << i;
        }
        // The first unfinished piece is fetched once either way. The ASSERT makes sure the stop
        // left at least one piece to fetch.
        ASSERT_LT(marks[0].done, marks[0].pieces);
        EXPECT_EQ(m_server.requestsFor("/" + form + "/s0_" + std::to_string(marks[0].done) + ".ts")
                      .size(),
                  1u);
        fs::remove(out);
        // Once the output is removed, nothing of the resumed download may be left, part files
        // included.
        EXPECT_TRUE(noTrace(out));
    }
}

}  // namespace
}  // namespace fl
