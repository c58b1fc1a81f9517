// A task whose address names a stream, through the real engine: the engine finds the manifest
// in the first answer and goes on as a stream download under the same identity, announces the
// size, ends with the .mp4's size, and keeps finished pieces across a pause, a failure and a
// crash (its control record).

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "StreamForms.h"
#include "engine/CurlDownloadEngine.h"
#include "engine/EngineTestSupport.h"
#include "engine/ResumeState.h"
#include "text/GbkLiteral.h"

namespace fl {
namespace {

namespace fs = std::filesystem;
using test::EventRecorder;

// Bytes per second of each answer while a test waits for a download to be part way: each track
// has four pieces of a few kilobytes (about 8 KB of video, 2.5 KB of audio).
constexpr std::int64_t kSlow = 4000;
constexpr const char* kLastAudioPiece = "/hls-separate-audio/s1_4.ts";
using test::RecordedEvent;

class StreamTaskTest : public test::StreamFormsTest {
  protected:
    StreamTaskTest() { quicken(m_engine); }

    static void quicken(CurlDownloadEngine& engine) {
        engine.setNetworkOptions(20480, 20, 3);
        engine.setControlRecordInterval(std::chrono::milliseconds(50));
    }

    EngineParams paramsFor(const std::string& path, const std::string& file) {
        EngineParams p;
        p.mode = kModeDownload;
        p.sourceUrl = m_server.url(path);
        p.localFile = file;
        p.connectionCount = 5;
        p.connectTimeoutMs = 5000;
        p.receiveTimeoutMs = 5000;
        p.referer = test::kHeaders.referer;
        p.userAgent = test::kHeaders.userAgent;
        p.cookie = "session=abc";
        p.eventCallback = m_recorder.callback();
        return p;
    }

    // The pieces of the first track of the form with separate audio that have been asked for.
    std::size_t videoPiecesAsked(std::uint32_t below) const {
        std::size_t n = 0;
        for (std::uint32_t i = 0; i < below; ++i) {
            n += m_server.requestsFor("/hls-separate-audio/s0_" + std::to_string(i) + ".ts").size();
        }
        return n;
    }

    // Slows every answer and holds the last audio piece back, so that a download waited for
    // until its record shows video pieces is surely still fetching.
    void slowDown() {
        m_server.setBytesPerSecond(kSlow);
        test::HttpFault held;
        held.bytesPerSecond = 200;  // a trickle: the client's stop ends it
        m_server.setFault(kLastAudioPiece, held);
    }
    void speedUp() {
        m_server.setBytesPerSecond(0);
        m_server.clearFault(kLastAudioPiece);
    }

    // The download has synced at least `pieces` pieces of its first track (its record says so).
    static bool recordShows(const std::string& file, std::uint32_t pieces) {
        const auto bytes = test::readBytes(controlRecordPath(file));
        const auto state = decodeStreamResumeState(bytes);
        return state && !state->tracks.empty() && state->tracks[0].done >= pieces;
    }

    void expectWholeStream(const std::string& file) {
        EXPECT_EQ(test::frameHashes(file, "-map 0:v"), test::frameHashes(s_source, "-map 0:v"));
        EXPECT_EQ(test::probe(file, "stream=codec_name"), "h264\naac\n");
        EXPECT_FALSE(fs::exists(streamfetch::trackPartPath(file, 0)));
        EXPECT_FALSE(fs::exists(streamfetch::trackPartPath(file, 1)));
        EXPECT_FALSE(fs::exists(controlRecordPath(file)));
    }

    EventRecorder m_recorder;  // before the engines: callbacks may run until they are destroyed
    CurlDownloadEngine m_engine{m_out / "identity"};
    EngineTaskPtr m_task = m_engine.createTask();
    test::TestWatchdog m_watchdog{std::chrono::seconds(60)};
};

TEST_F(StreamTaskTest, AStreamAddressBecomesOneMp4UnderTheTasksIdentity) {
    for (const char* path :
         {"/hls-separate-audio/two-variants.m3u8", "/hls-aes/index.m3u8", "/hls-fmp4/index.m3u8",
          "/dash-template/stream.mpd", "/dash-base/stream.mpd"}) {
        SCOPED_TRACE(path);
        m_recorder.clear();
        m_server.clearRequests();
        const std::string file = m_out / "clip.mp4.tmp";
        ASSERT_TRUE(m_engine.addTask(*m_task, paramsFor(path, file)));
        const int32_t identity = m_engine.getObjectInfo(*m_task);
        ASSERT_TRUE(m_recorder.waitForEnd(std::chrono::seconds(40)));

        EXPECT_EQ(m_recorder.count(ConnectionFailed), 0);
        ASSERT_GE(m_recorder.count(SizeKnown), 1);
        for (const RecordedEvent& e : m_recorder.events()) EXPECT_EQ(e.identity, identity);
        // The last size told is the .mp4's, and the end carries it: the program's test of a
        // finished download.
        const auto ended = m_recorder.last(TaskEnded);
        EXPECT_EQ(m_recorder.last(SizeKnown)->value3, ended->value3);
        EXPECT_EQ(static_cast<std::uintmax_t>(ended->value3), fs::file_size(file));
        EXPECT_EQ(m_engine.lastFailure(*m_task).kind, FailureKind::None);
        expectWholeStream(file);
        EXPECT_TRUE(m_server.requestsFor("/hls-separate-audio/missing.m3u8").empty());
        for (const auto& r : m_server.requests()) {
            EXPECT_EQ(r.header("cookie"), "session=abc") << r.path;
            EXPECT_EQ(r.header("referer"), test::kHeaders.referer) << r.path;
        }
        fs::remove(file);
    }
}

TEST_F(StreamTaskTest, ATakenNameIsNumberedAsForAFile) {
    const std::string file = m_out / "clip.mp4.tmp";
    test::writeFile(file, "someone else's");
    ASSERT_TRUE(m_engine.addTask(*m_task, paramsFor("/hls-ts/index.m3u8", file)));
    ASSERT_TRUE(m_recorder.waitForEnd(std::chrono::seconds(40)));
    EXPECT_EQ(m_recorder.count(FileExists), 1);
    EXPECT_EQ(test::readBytes(file), "someone else's");
    const std::string numbered = numberedLocalFile(file, 1);
    EXPECT_EQ(test::frameHashes(numbered, "-map 0:v").size(), 50u);
}

TEST_F(StreamTaskTest, PauseAndRetryAfterAFailureKeepTheFinishedPieces) {
    const std::string file = m_out / "clip.mp4.tmp";
    const EngineParams params = paramsFor("/hls-separate-audio/master.m3u8", file);
    slowDown();
    ASSERT_TRUE(m_engine.addTask(*m_task, params));
    ASSERT_TRUE(test::eventually([&] { return recordShows(file, 2); }, std::chrono::seconds(30)));
    Bytes resume;
    ASSERT_TRUE(m_engine.stopTask(*m_task, resume));
    // The stopped download's end still comes, under its old identity.
    ASSERT_TRUE(m_recorder.waitForEnd());
    const auto paused = decodeStreamResumeState(resume);
    ASSERT_TRUE(paused);
    EXPECT_EQ(paused->file, file);
    EXPECT_EQ(paused->url, params.sourceUrl);
    ASSERT_EQ(paused->tracks.size(), 2u);
    const std::uint32_t done = paused->tracks[0].done;
    EXPECT_GE(done, 2u);
    EXPECT_TRUE(fs::exists(controlRecordPath(file)));  // until the program keeps the bytes

    // The resume goes on; a lasting fault on the last piece fails it with its reason, and the
    // stop the program then makes gives bytes that go on from there too.
    speedUp();
    m_server.clearRequests();
    test::HttpFault gone;
    gone.status = 404;
    gone.faultyResponses = -1;
    const std::string later = kLastAudioPiece;
    m_server.setFault(later, gone);
    Bytes afterFailure;
    m_recorder.hook = [&](const RecordedEvent& e) {
        if (e.event != ConnectionFailed) return;
        // On the engine thread, inside the event, as the program does.
        EXPECT_EQ(m_engine.lastFailure(*m_task).kind, FailureKind::HttpError);
        EXPECT_TRUE(m_engine.stopTask(*m_task, afterFailure));
    };
    m_recorder.clear();
    ASSERT_TRUE(m_engine.resumeTask(*m_task, params, resume));
    ASSERT_TRUE(m_recorder.waitForEnd(std::chrono::seconds(40)));
    EXPECT_EQ(m_recorder.count(ConnectionFailed), 1);
    EXPECT_EQ(m_engine.lastFailure(*m_task).text, "无法下载分段 (HTTP 404)"_gbk);
    EXPECT_EQ(videoPiecesAsked(done), 0u);
    const auto failed = decodeStreamResumeState(afterFailure);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->tracks[0].done, failed->tracks[0].pieces);
    EXPECT_EQ(failed->tracks[1].done, failed->tracks[1].pieces - 1);

    m_recorder.hook = {};
    m_server.clearFault(later);
    m_server.clearRequests();
    m_recorder.clear();
    ASSERT_TRUE(m_engine.resumeTask(*m_task, params, afterFailure));
    ASSERT_TRUE(m_recorder.waitForEnd(std::chrono::seconds(40)));
    EXPECT_EQ(m_recorder.count(ConnectionFailed), 0);
    EXPECT_EQ(videoPiecesAsked(failed->tracks[0].pieces), 0u);
    EXPECT_EQ(m_server.requestsFor("/hls-separate-audio/s1_3.ts").size(), 0u);
    EXPECT_EQ(m_server.requestsFor(later).size(), 1u);
    expectWholeStream(file);
}

TEST_F(StreamTaskTest, ACrashGoesOnFromTheControlRecord) {
    const std::string file = m_out / "clip.mp4.tmp";
    const EngineParams params = paramsFor("/hls-separate-audio/master.m3u8", file);
    slowDown();
    {
        // An engine that goes without a stop, as with the program killed: its download is
        // abandoned and its record stays.
        EventRecorder gone;
        CurlDownloadEngine doomed(m_out / "identity");
        quicken(doomed);
        EngineTaskPtr task = doomed.createTask();
        EngineParams p = params;
        p.eventCallback = gone.callback();
        ASSERT_TRUE(doomed.addTask(*task, p));
        ASSERT_TRUE(
            test::eventually([&] { return recordShows(file, 2); }, std::chrono::seconds(30)));
        task.reset();
    }
    const Bytes record = test::readBytes(controlRecordPath(file));
    const auto state = decodeStreamResumeState(record);
    ASSERT_TRUE(state);
    const std::uint32_t done = state->tracks[0].done;
    EXPECT_LE(state->tracks[0].bytes, fs::file_size(streamfetch::trackPartPath(file, 0)));

    speedUp();
    m_server.clearRequests();
    // After a restart the task's parameters come from the list file: no headers of their own.
    EngineParams restored = params;
    restored.referer.reset();
    restored.cookie.reset();
    restored.userAgent.reset();
    ASSERT_TRUE(m_engine.resumeTask(*m_task, restored, record));
    ASSERT_TRUE(m_recorder.waitForEnd(std::chrono::seconds(40)));
    EXPECT_EQ(m_recorder.count(ConnectionFailed), 0);
    EXPECT_EQ(videoPiecesAsked(done), 0u);
    for (const auto& r : m_server.requests()) EXPECT_EQ(r.header("cookie"), "session=abc");
    expectWholeStream(file);
}

}  // namespace
}  // namespace fl
