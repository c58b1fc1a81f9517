// The engine through its public interface against the local server: fresh downloads, the
// events, stop and resume, the queries.

#include <algorithm>
#include <cstdlib>
#include <set>

#include "EngineTestSupport.h"
#include "engine/ResumeState.h"
#include "profile/LocalFiles.h"

namespace fl::test {
namespace {

using namespace std::chrono_literals;

// The cases cover one and five connections on a file of just over 1 MiB, five connections on 1000
// bytes, and three connections on an empty body. In each case the size reported by SizeKnown and
// TaskEnded must equal the body length.
TEST_F(EngineTest, FreshDownloadWritesTheServersBytes) {
    struct Case {
        int32_t connections;
        size_t size;
    };
    const Case cases[] = {{.connections = 1, .size = 1024 * 1024 + 7},
                          {.connections = 5, .size = 1024 * 1024 + 7},
                          {.connections = 5, .size = 1000},
                          {.connections = 3, .size = 0}};
    // The counter gives each case its own path and file, so a case can never find the previous
    // case's file or its server requests.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("connections " + std::to_string(c.connections) + " size " +
                     std::to_string(c.size));
        const std::string body = patternBytes(c.size, static_cast<uint32_t>(c.size));
        const std::string path = "/v" + std::to_string(++n) + ".mp4";
        m_server.serve(path, body);
        // Clearing the recorder makes last() and count() see only the events of this case.
        m_recorder.clear();
        const std::string file = m_dir.file("v" + std::to_string(n) + ".mp4.tmp");
        ASSERT_TRUE(runToEnd(params(m_server.url(path), file, c.connections)));
        EXPECT_EQ(readFile(file), body);
        ASSERT_TRUE(m_recorder.last(SizeKnown));
        EXPECT_EQ(m_recorder.last(SizeKnown)->value3, static_cast<int32_t>(c.size));
        EXPECT_EQ(m_recorder.last(TaskEnded)->value3, static_cast<int32_t>(c.size));
        EXPECT_EQ(m_recorder.count(ConnectionFailed), 0);
        // A file big enough for every connection is fetched over all of them.
        if (c.size > 1000) {
            EXPECT_EQ(m_recorder.count(ConnectionStarted), c.connections);
            // A connection may send more than one request, so the server must have seen at least
            // one request per connection, not exactly one.
            EXPECT_GE(m_server.requestsFor(path).size(), static_cast<size_t>(c.connections));
        }
        // The engine can let go of the object after TaskEnded has been delivered, so the idle
        // value -1 is polled rather than read once.
        EXPECT_TRUE(eventually([&] { return m_engine.getObjectInfo(*m_task) == -1; }));
    }
}

TEST_F(EngineTest, GbkFileNameIsWrittenUnderItsUtf8Name) {
    const std::string body = patternBytes(64 * 1024);
    m_server.serve("/v.mp4", body);
    // The program hands over GBK paths; the file system names are UTF-8.
    const std::string gbkFile = m_dir.file("\xCA\xD3\xC6\xB5.mp4.tmp");  // 视频.mp4.tmp
    ASSERT_TRUE(runToEnd(params(m_server.url("/v.mp4"), gbkFile, 2)));
    // A u8 literal is char8_t-based under C++20, hence the cast. The UTF-8 name must hold the
    // bytes the GBK name was given.
    EXPECT_EQ(readFile(m_dir.file(reinterpret_cast<const char*>(u8"视频.mp4.tmp"))), body);
}

TEST_F(EngineTest, EventsComeInTheOrderOfTheTable) {
    const std::string body = patternBytes(600 * 1024);
    m_server.serve("/v.mp4", body);
    // At 1 MiB/s the 600 KiB body takes about 0.6 s, long enough for the events of four
    // connections to interleave.
    m_server.setBytesPerSecond(1024 * 1024);
    ASSERT_TRUE(runToEnd(params(m_server.url("/v.mp4"), m_dir.file("v.tmp"), 4)));
    const auto events = m_recorder.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().event, ConnectionStarted);
    EXPECT_EQ(events.back().event, TaskEnded);
    EXPECT_EQ(m_recorder.count(SizeKnown), 1);
    EXPECT_EQ(m_recorder.count(TaskEnded), 1);

    // The first event's identity is taken as the download's identity, and every later event must
    // carry the same one.
    const int32_t identity = events.front().identity;
    EXPECT_GT(identity, 0);
    bool sizeSeen = false;
    int64_t received = 0;
    std::set<int32_t> started, ended;
    std::vector<std::pair<int32_t, int32_t>> pieces;
    for (const auto& e : events) {
        EXPECT_EQ(e.identity, identity);
        // Every callback must arrive on the same thread as the first.
        EXPECT_EQ(e.thread, events.front().thread) << "event " << e.event;
        if (e.event == SizeKnown) sizeSeen = true;
        // A writing event's value3 and value4 are the piece handed out. It may come only after the
        // size is known and only for a connection already started.
        if (e.event == WritingStarted || e.event == WritingContinued) {
            EXPECT_TRUE(sizeSeen) << "writing before the size was known";
            EXPECT_TRUE(started.count(e.connection));
            pieces.emplace_back(e.value3, e.value4);
        }
        if (e.event == ConnectionStarted) started.insert(e.connection);
        if (e.event == ConnectionDone) {
            EXPECT_TRUE(started.count(e.connection));
            EXPECT_TRUE(ended.insert(e.connection).second) << "ended twice";
        }
        // The sum of the DataReceived values must equal the body size: each byte is reported once,
        // none twice or never.
        if (e.event == DataReceived) received += e.value3;
    }
    // Every started connection ends exactly once; a duplicate end fails in the insert above.
    EXPECT_EQ(started, ended);
    EXPECT_EQ(received, static_cast<int64_t>(body.size()));
    // The pieces handed out start inside the file and end at its end at the latest.
    for (auto [from, to] : pieces) {
        EXPECT_GE(from, 0);
        EXPECT_LE(to, static_cast<int32_t>(body.size()));
        EXPECT_LT(from, to);
    }
    EXPECT_EQ(readFile(m_dir.file("v.tmp")), body);
}

TEST_F(EngineTest, FastConnectionTakesOverPartOfASlowOne) {
    const std::string body = patternBytes(1024 * 1024);
    m_server.serve("/v.mp4", body);
    // At 2 MiB/s the quick first connection could fetch the 1 MiB file in about half a second.
    // That is well before the delayed connection's first byte after 1.5 s, so it has to take over
    // part of the slow one's piece (WritingContinued).
    m_server.setBytesPerSecond(2 * 1024 * 1024);
    HttpFault slow;
    slow.firstByteDelayMs = 1500;
    slow.skipResponses = 1;  // the first answer (connection 1) is quick, the next is slow
    // Only one answer is delayed, so any later request for the taken-over part is served at once.
    slow.faultyResponses = 1;
    m_server.setFault("/v.mp4", slow);
    ASSERT_TRUE(runToEnd(params(m_server.url("/v.mp4"), m_dir.file("v.tmp"), 2)));
    EXPECT_GE(m_recorder.count(WritingContinued), 1);
    EXPECT_EQ(m_recorder.count(ConnectionFailed), 0);
    EXPECT_EQ(readFile(m_dir.file("v.tmp")), body);
}

TEST_F(EngineTest, ObjectInfoAnswersDuringTaskEndedAndIsIdleAfter) {
    m_server.serve("/v.mp4", patternBytes(5000));
    std::atomic<int32_t> duringEnd{0};
    std::atomic<int32_t> doneDuringEnd{-1};
    std::atomic<bool> stoppedDuringEnd{true};
    // The GUI thread may tick between the callback's return and the engine letting go of the
    // object: from the TaskEnded call on, progress and stop already see an idle object.
    m_recorder.hook = [&](const RecordedEvent& e) {
        if (e.event != TaskEnded) return;
        // The hook runs inside the TaskEnded callback. There the object still reports the
        // download's identity, yet already shows 0 bytes done and refuses a stop.
        duringEnd = m_engine.getObjectInfo(*m_task);
        doneDuringEnd = m_engine.getDoneLength(*m_task);
        Bytes bytes;
        stoppedDuringEnd = m_engine.stopTask(*m_task, bytes);
    };
    ASSERT_TRUE(runToEnd(params(m_server.url("/v.mp4"), m_dir.file("v.tmp"))));
    EXPECT_EQ(duringEnd.load(), m_recorder.last(TaskEnded)->identity);
    EXPECT_EQ(doneDuringEnd.load(), 0);
    EXPECT_FALSE(stoppedDuringEnd.load());
    EXPECT_TRUE(eventually([&] { return m_engine.getObjectInfo(*m_task) == -1; }));
    EXPECT_EQ(m_engine.getDoneLength(*m_task), 0);
    EXPECT_EQ(m_engine.getSpeed(*m_task), 0);
    // A stop refused on an idle object leaves the caller's buffer as it was.
    Bytes untouched = "keep";
    EXPECT_FALSE(m_engine.stopTask(*m_task, untouched));
    EXPECT_EQ(untouched, "keep");
    m_engine.destroyTask(*m_task);  // harmless when idle
}

// "bytes=A-B" or "bytes=A-" -> A; -1 for anything else.
int64_t rangeStart(const std::string& header) {
    // rfind with position 0 is a prefix test. strtoll then reads the digits after the
    // six-character "bytes=", so "bytes=1048576-" gives 1048576. A header that lacks the prefix,
    // or has none, gives -1.
    if (header.rfind("bytes=", 0) != 0) return -1;
    return std::strtoll(header.c_str() + 6, nullptr, 10);
}

// Pending ranges are half-open [begin, end), so {100, 200} and {500, 1000} sum to 600 missing
// bytes.
int64_t missingBytes(const ResumeState& state) {
    int64_t sum = 0;
    for (const ByteRange& p : state.pending) sum += p.end - p.begin;
    return sum;
}

TEST_F(EngineTest, StopAndResumeContinueWhereTheyStopped) {
    // Resumed on the same engine object, and on a new engine as after a restart.
    for (bool restart : {false, true}) {
        // The run with restart resumes on a second engine made from the same identity file, like a
        // program started again.
        SCOPED_TRACE(restart ? "new engine" : "same engine");
        const std::string body = patternBytes(1536 * 1024, restart ? 7 : 8);
        m_server.serve("/v.mp4", body);
        // At 512 KiB/s the stop lands well inside the 1.5 MiB body, after more than 300000 bytes
        // are done.
        m_server.setBytesPerSecond(512 * 1024);
        m_recorder.clear();
        m_server.clearRequests();
        const std::string file = m_dir.file(restart ? "b.tmp" : "a.tmp");
        ASSERT_TRUE(m_engine.addTask(*m_task, params(m_server.url("/v.mp4"), file, 3)));
        ASSERT_TRUE(eventually([&] { return m_engine.getDoneLength(*m_task) > 300000; }));
        const int32_t firstIdentity = m_engine.getObjectInfo(*m_task);
        Bytes resume;
        // A stop on a running object yields non-empty resume bytes and makes the object idle at
        // once, before TaskEnded arrives.
        ASSERT_TRUE(m_engine.stopTask(*m_task, resume));
        EXPECT_FALSE(resume.empty());
        EXPECT_EQ(m_engine.getObjectInfo(*m_task), -1);
        EXPECT_EQ(m_engine.getDoneLength(*m_task), 0);
        ASSERT_TRUE(m_recorder.waitForEnd());
        // TaskEnded's value3 after a stop is the amount done, strictly between zero and the full
        // size.
        const int32_t doneAtStop = m_recorder.last(TaskEnded)->value3;
        EXPECT_GT(doneAtStop, 0);
        EXPECT_LT(doneAtStop, static_cast<int32_t>(body.size()));
        m_recorder.clear();
        m_server.clearRequests();
        // The limit is lifted so the resumed half finishes quickly.
        m_server.setBytesPerSecond(0);

        // By default the resume reuses the fixture's engine and task. For a restart, a new engine
        // with the same identity file and network options supplies both.
        std::optional<CurlDownloadEngine> other;
        DownloadEngine* engine = &m_engine;
        EngineTaskPtr task;
        EngineTask* target = m_task.get();
        if (restart) {
            other.emplace(m_dir.file("identity"));
            other->setNetworkOptions(20480, 20, 3);
            task = other->createTask();
            engine = &*other;
            target = task.get();
        }
        // The resume uses one connection, where the first run used three; the resume bytes must
        // not depend on the count.
        ASSERT_TRUE(engine->resumeTask(*target, params(m_server.url("/v.mp4"), file, 1), resume));
        ASSERT_TRUE(m_recorder.waitForEnd());
        EXPECT_EQ(readFile(file), body);
        ASSERT_TRUE(m_recorder.last(SizeKnown));
        EXPECT_EQ(m_recorder.last(SizeKnown)->value3, static_cast<int32_t>(body.size()));
        // A resumed download gets a new identity, different from that of the run it continues.
        EXPECT_NE(m_recorder.last(SizeKnown)->identity, firstIdentity);
        EXPECT_EQ(m_recorder.last(TaskEnded)->value3, static_cast<int32_t>(body.size()));
        // Nothing fetched twice: every resumed request starts at a byte that was missing.
        // (A segment whose bytes were still in memory at the stop is missing as a whole.)
        const std::optional<ResumeState> state = decodeResumeState(resume);
        ASSERT_TRUE(state);
        EXPECT_LT(missingBytes(*state), static_cast<int64_t>(body.size()));
        // A request without a Range header gives -1. It then falls in no pending range and fails
        // the check, just like a request for bytes already kept.
        for (const auto& r : m_server.requestsFor("/v.mp4")) {
            const int64_t from = rangeStart(r.header("range"));
            const bool missing =
                std::any_of(state->pending.begin(), state->pending.end(),
                            [&](const ByteRange& p) { return from >= p.begin && from < p.end; });
            EXPECT_TRUE(missing) << r.header("range");
        }
        // The task is dropped each round so the second round's task comes from the engine it
        // belongs to.
        task.reset();
    }
}

// On a slow link every byte received is on disk at once: progress shows within the first
// second, a pause keeps all of it, and the resume completes the file.
TEST_F(EngineTest, APauseOnASlowLinkKeepsWhatArrived) {
    struct Case {
        int64_t bytesPerSecond;  // per connection
        int32_t connections;
    };
    const Case cases[] = {
        {.bytesPerSecond = 8 * 1024, .connections = 1},
        {.bytesPerSecond = 32 * 1024, .connections = 5},
        {.bytesPerSecond = 64 * 1024, .connections = 3},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytesPerSecond << " B/s x " << c.connections);
        const std::string body = patternBytes(2 * 1024 * 1024, static_cast<uint32_t>(20 + n));
        const std::string path = "/slow" + std::to_string(n) + ".mp4";
        const std::string file = m_dir.file("slow" + std::to_string(n++) + ".tmp");
        m_server.serve(path, body);
        m_server.setBytesPerSecond(c.bytesPerSecond);
        m_recorder.clear();
        ASSERT_TRUE(m_engine.addTask(*m_task, params(m_server.url(path), file, c.connections)));
        // Progress must appear within the first 1.5 s, even at 8 KiB/s on one connection.
        ASSERT_TRUE(eventually([&] { return m_engine.getDoneLength(*m_task) > 0; },
                               std::chrono::milliseconds(1500)));
        // A further 1.5 s of transfer lets each case gather at least a second's worth of bytes
        // before the pause.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        Bytes resume;
        ASSERT_TRUE(m_engine.stopTask(*m_task, resume));
        ASSERT_TRUE(m_recorder.waitForEnd());
        const int32_t doneAtStop = m_recorder.last(TaskEnded)->value3;
        const std::optional<ResumeState> state = decodeResumeState(resume);
        ASSERT_TRUE(state);
        // Kept bytes are the body size less the pending ranges. At 8 KiB/s for over a second that
        // is at least 8192.
        const int64_t kept = static_cast<int64_t>(body.size()) - missingBytes(*state);
        // At least a second of the slowest connection, and all that was written.
        EXPECT_GE(kept, c.bytesPerSecond);
        // What TaskEnded reports as done must equal what the resume state keeps, so no reported
        // byte is fetched again.
        EXPECT_EQ(kept, doneAtStop);
        // The file's first 4 KiB must already be the server's bytes, written before the pause.
        EXPECT_EQ(readFile(file).substr(0, 4096), body.substr(0, 4096));

        m_server.setBytesPerSecond(0);
        m_recorder.clear();
        ASSERT_TRUE(m_engine.resumeTask(*m_task, params(m_server.url(path), file, 1), resume));
        ASSERT_TRUE(m_recorder.waitForEnd());
        EXPECT_EQ(readFile(file), body);
    }
}

// A download cut off without a stop (the engine goes as with a crash) leaves its control
// record: resumed from it, only missing bytes are fetched and the file is whole. A download
// that ends removes its record.
TEST_F(EngineTest, ADownloadCutOffGoesOnFromItsControlRecord) {
    const std::string body = patternBytes(1024 * 1024, 31);
    m_server.serve("/cut.mp4", body);
    m_server.setBytesPerSecond(128 * 1024);
    const std::string file = m_dir.file("cut.tmp");
    // The record lives at a path derived from the output file; the test reads and deletes it
    // there.
    const std::string record = controlRecordPath(file);
    {
        // A 100 ms interval lets the record be rewritten often while this engine runs.
        CurlDownloadEngine crashing(m_dir.file("identity"));
        crashing.setNetworkOptions(20480, 20, 3);
        crashing.setControlRecordInterval(100ms);
        EngineTaskPtr task = crashing.createTask();
        ASSERT_TRUE(crashing.addTask(*task, params(m_server.url("/cut.mp4"), file, 3)));
        // The wait ends once the record shows more than 100000 bytes done, so the resume has
        // something to skip.
        ASSERT_TRUE(eventually([&] {
            const std::optional<ResumeState> state = decodeResumeState(readFile(record));
            return state && missingBytes(*state) < static_cast<int64_t>(body.size()) - 100000;
        }));
    }  // the engine goes without stopping its download
    // The record is read after the engine is gone, as after a crash.
    const Bytes recorded = readFile(record);
    const std::optional<ResumeState> state = decodeResumeState(recorded);
    ASSERT_TRUE(state);

    m_server.setBytesPerSecond(0);
    m_server.clearRequests();
    m_recorder.clear();
    ASSERT_TRUE(m_engine.resumeTask(*m_task, params(m_server.url("/cut.mp4"), file, 1), recorded));
    ASSERT_TRUE(m_recorder.waitForEnd());
    EXPECT_EQ(readFile(file), body);
    // As in the stop test, each resumed request must start inside a range the record listed as
    // missing.
    for (const auto& r : m_server.requestsFor("/cut.mp4")) {
        const int64_t from = rangeStart(r.header("range"));
        EXPECT_TRUE(
            std::any_of(state->pending.begin(), state->pending.end(),
                        [&](const ByteRange& p) { return from >= p.begin && from < p.end; }))
            << r.header("range");
    }
    // A completed download deletes its record.
    EXPECT_FALSE(fileExists(record));

    // A stop hands its resume bytes over and leaves the record, still true of the file, for a
    // kill before the caller has kept those bytes. A fresh download of the file (the program
    // deletes the partial file first) removes it at once.
    m_engine.setControlRecordInterval(50ms);
    m_server.setBytesPerSecond(64 * 1024);
    m_recorder.clear();
    const std::string other = m_dir.file("stopped.tmp");
    ASSERT_TRUE(m_engine.addTask(*m_task, params(m_server.url("/cut.mp4"), other, 1)));
    // With a 50 ms interval, a record appears soon after the start.
    ASSERT_TRUE(eventually([&] { return fileExists(controlRecordPath(other)); }));
    Bytes resume;
    ASSERT_TRUE(m_engine.stopTask(*m_task, resume));
    ASSERT_TRUE(m_recorder.waitForEnd());
    // After the stop the record must still decode.
    EXPECT_TRUE(decodeResumeState(readFile(controlRecordPath(other))));
    ASSERT_TRUE(deleteFile(other));
    // An hour-long interval rules out a periodic write, so any change to the record comes from
    // opening the fresh download.
    m_engine.setControlRecordInterval(std::chrono::hours(1));
    m_recorder.clear();
    ASSERT_TRUE(m_engine.addTask(*m_task, params(m_server.url("/cut.mp4"), other, 1)));
    EXPECT_TRUE(eventually([&] { return !fileExists(controlRecordPath(other)); }));
    EXPECT_TRUE(m_engine.stopTask(*m_task, resume));  // still running: the open removed it
    ASSERT_TRUE(m_recorder.waitForEnd());
}

// A resumed download records the resume bytes it was given at once: a crash before its first
// interval goes back no further than the stop it continues.
TEST_F(EngineTest, AResumedDownloadIsRecordedFromItsStart) {
    const std::string body = patternBytes(1024 * 1024, 32);
    m_server.serve("/again.mp4", body);
    m_server.setBytesPerSecond(128 * 1024);
    const std::string file = m_dir.file("again.tmp");
    const std::string record = controlRecordPath(file);
    const auto p = params(m_server.url("/again.mp4"), file, 2);
    ASSERT_TRUE(m_engine.addTask(*m_task, p));
    ASSERT_TRUE(eventually([&] { return m_engine.getDoneLength(*m_task) > 100000; }));
    Bytes resume;
    ASSERT_TRUE(m_engine.stopTask(*m_task, resume));
    ASSERT_TRUE(m_recorder.waitForEnd());
    const std::optional<ResumeState> stopped = decodeResumeState(resume);
    ASSERT_TRUE(stopped);
    deleteFile(record);  // one the first run may have left: the resume must write its own

    // With an hour-long interval, the only record written can be the one made at the start of the
    // resume.
    m_engine.setControlRecordInterval(std::chrono::hours(1));
    m_recorder.clear();
    ASSERT_TRUE(m_engine.resumeTask(*m_task, p, resume));
    ASSERT_TRUE(eventually([&] { return fileExists(record); }));
    const std::optional<ResumeState> recorded = decodeResumeState(readFile(record));
    ASSERT_TRUE(recorded);
    // The record must carry the same total size and no more missing bytes than the stop it
    // continues.
    EXPECT_EQ(recorded->totalSize, stopped->totalSize);
    EXPECT_LE(missingBytes(*recorded), missingBytes(*stopped));
    m_server.setBytesPerSecond(0);
    ASSERT_TRUE(m_recorder.waitForEnd());
    EXPECT_EQ(readFile(file), body);
    // Completion removes the record here as well.
    EXPECT_FALSE(fileExists(record));
}

TEST_F(EngineTest, ResumeRefusesDamagedBytesAndActiveObjects) {
    const std::string body = patternBytes(800 * 1024);
    m_server.serve("/v.mp4", body);
    m_server.setBytesPerSecond(256 * 1024);
    const auto p = params(m_server.url("/v.mp4"), m_dir.file("v.tmp"), 2);
    ASSERT_TRUE(m_engine.addTask(*m_task, p));
    ASSERT_TRUE(eventually([&] { return m_engine.getDoneLength(*m_task) > 0; }));
    Bytes resume;
    ASSERT_TRUE(m_engine.stopTask(*m_task, resume));
    ASSERT_TRUE(m_recorder.waitForEnd());
    EXPECT_TRUE(eventually([&] { return m_engine.getObjectInfo(*m_task) == -1; }));

    // Four kinds of input are refused: empty bytes, the resume bytes cut by one byte, the bytes
    // with one middle byte changed by xor 0x20, and plain text.
    EXPECT_FALSE(m_engine.resumeTask(*m_task, p, Bytes()));
    EXPECT_FALSE(m_engine.resumeTask(*m_task, p, resume.substr(0, resume.size() - 1)));
    Bytes altered = resume;
    altered[altered.size() / 2] ^= 0x20;
    EXPECT_FALSE(m_engine.resumeTask(*m_task, p, altered));
    EXPECT_FALSE(m_engine.resumeTask(*m_task, p, "not resume bytes at all"));
    EXPECT_EQ(m_engine.getObjectInfo(*m_task), -1);  // nothing was started

    ASSERT_TRUE(m_engine.resumeTask(*m_task, p, resume));
    // Once the object is active, a second resume and an add are both refused.
    EXPECT_FALSE(m_engine.resumeTask(*m_task, p, resume));  // already active
    EXPECT_FALSE(m_engine.addTask(*m_task, p));
    m_server.setBytesPerSecond(0);
    // Clearing after the resume has started still catches its TaskEnded, which comes only after
    // the full transfer.
    m_recorder.clear();
    ASSERT_TRUE(m_recorder.waitForEnd());
    EXPECT_EQ(readFile(m_dir.file("v.tmp")), body);
}

TEST_F(EngineTest, SpeedCountsBytesSinceThePreviousCall) {
    m_server.serve("/v.mp4", patternBytes(2 * 1024 * 1024));
    m_server.setBytesPerSecond(400 * 1024);
    ASSERT_TRUE(m_engine.addTask(*m_task, params(m_server.url("/v.mp4"), m_dir.file("v.tmp"))));
    ASSERT_TRUE(eventually([&] { return m_engine.getDoneLength(*m_task) > 0; }));
    // The first call resets the count, so the next one covers only the half-second sleep.
    m_engine.getSpeed(*m_task);
    std::this_thread::sleep_for(500ms);
    const int32_t halfSecond = m_engine.getSpeed(*m_task);
    // A call right after the previous one counts the bytes of a few microseconds only.
    const int32_t atOnce = m_engine.getSpeed(*m_task);
    // At 400 KiB/s, half a second is about 200 KiB; the bounds allow for timing slack on either
    // side.
    EXPECT_GT(halfSecond, 100 * 1024);
    EXPECT_LT(halfSecond, 400 * 1024);
    EXPECT_LT(atOnce, halfSecond / 4);  // the previous call reset the count
    // Destroying a running task makes speed read 0 and the object idle, and a TaskEnded still
    // follows.
    m_engine.destroyTask(*m_task);
    EXPECT_EQ(m_engine.getSpeed(*m_task), 0);
    EXPECT_EQ(m_engine.getObjectInfo(*m_task), -1);
    EXPECT_TRUE(m_recorder.waitForEnd());
}

TEST_F(EngineTest, SpeedLimitHoldsEachConnectionToItsBytesPerPass) {
    const std::string body = patternBytes(150 * 1024);
    m_server.serve("/v.mp4", body);
    auto p = params(m_server.url("/v.mp4"), m_dir.file("v.tmp"));
    p.speedLimit = 64 * 1024;  // three passes: 64K, 64K, 22K
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(runToEnd(p));
    // Three passes of 64 KiB, 64 KiB and 22 KiB must take close to two seconds or more; an
    // unlimited local transfer would take far less.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1900ms);
    EXPECT_EQ(readFile(m_dir.file("v.tmp")), body);
}

TEST_F(EngineTest, RefusesWhatItDoesNotServe) {
    m_server.serve("/v.mp4", "x");
    struct Case {
        const char* what;
        int32_t mode;
        std::string url;
        std::string file;
    };
    // The cases are: an upload mode, an unknown mode value, a scheme the engine does not serve, an
    // empty address, and an empty file path.
    const Case cases[] = {
        {.what = "ftp upload",
         .mode = kModeFtpUpload,
         .url = m_server.url("/v.mp4"),
         .file = m_dir.file("a")},
        {.what = "other operation",
         .mode = 0x3000,
         .url = m_server.url("/v.mp4"),
         .file = m_dir.file("a")},
        {.what = "unknown scheme",
         .mode = kModeDownload,
         .url = "gopher://127.0.0.1/x",
         .file = m_dir.file("a")},
        {.what = "no address", .mode = kModeDownload, .url = "", .file = m_dir.file("a")},
        {.what = "no file", .mode = kModeDownload, .url = m_server.url("/v.mp4"), .file = ""},
    };
    for (const Case& c : cases) {
        auto p = params(c.url, c.file);
        p.mode = c.mode;
        EXPECT_FALSE(m_engine.addTask(*m_task, p)) << c.what;
        EXPECT_EQ(m_engine.getObjectInfo(*m_task), -1) << c.what;
    }
    // No refused case may have reached the server.
    EXPECT_TRUE(m_server.requests().empty());
    // The default mode 1 is turned into a download.
    auto p = params(m_server.url("/v.mp4"), m_dir.file("b"));
    p.mode = 1;
    EXPECT_TRUE(runToEnd(p));
}

TEST_F(EngineTest, SendsRefererAndGoesThroughTheProxy) {
    m_server.serve("/a/v.mp4", "video");
    struct Case {
        std::optional<std::string> referer;
        std::string expected;
    };
    // Without a referer, the URL of the file's directory is sent instead: ".../a/v.mp4" gives
    // ".../a".
    const Case cases[] = {
        {.referer = std::nullopt, .expected = m_server.url("/a")},
        {.referer = "http://page.example/p", .expected = "http://page.example/p"}};
    for (const Case& c : cases) {
        m_server.clearRequests();
        m_recorder.clear();
        auto p = params(m_server.url("/a/v.mp4"), m_dir.file("r.tmp"));
        p.referer = c.referer;
        // Each case uses a fresh task, so the previous download's object is not reused.
        m_task = m_engine.createTask();
        ASSERT_TRUE(runToEnd(p));
        ASSERT_FALSE(m_server.requests().empty());
        EXPECT_EQ(m_server.requests()[0].header("referer"), c.expected);
        // The file is removed so the next case does not meet an existing file.
        std::remove(m_dir.file("r.tmp").c_str());
    }
    m_server.clearRequests();
    m_recorder.clear();
    // The .invalid host cannot resolve, so success shows the request went through the proxy. The
    // proxy receives the absolute URL as the request target.
    auto p = params("http://video.invalid/a/v.mp4", m_dir.file("p.tmp"));
    p.proxyAddress = "127.0.0.1:" + std::to_string(m_server.port());
    m_task = m_engine.createTask();
    ASSERT_TRUE(runToEnd(p));
    EXPECT_EQ(readFile(m_dir.file("p.tmp")), "video");
    EXPECT_EQ(m_server.requests().at(0).target, "http://video.invalid/a/v.mp4");
}

TEST_F(EngineTest, ExistingFileGetsAnotherNameOrIsReplacedAsAnswered) {
    const std::string body = patternBytes(3000);
    m_server.serve("/v.mp4", body);
    const std::string file = m_dir.file("v.mp4.tmp");
    // The 14 bytes written here are what FileExists reports in value3, with the 3000-byte total in
    // value4.
    writeFile(file, "someone else's");
    std::atomic<int> asked{0};
    std::atomic<int32_t> existingSize{0}, total{0};
    m_recorder.hook = [&](const RecordedEvent& e) {
        if (e.event == FileExists) {
            ++asked;
            existingSize = e.value3;
            total = e.value4;
        }
    };
    ASSERT_TRUE(runToEnd(params(m_server.url("/v.mp4"), file)));
    EXPECT_EQ(asked.load(), 1);
    EXPECT_EQ(existingSize.load(), 14);
    EXPECT_EQ(total.load(), 3000);
    // With the default answer the existing file is kept, and the download goes to the name with
    // "(1)" before the extension.
    EXPECT_EQ(readFile(file), "someone else's");
    EXPECT_EQ(readFile(m_dir.file("v(1).mp4.tmp")), body);

    m_recorder.clear();
    // Answer 1 makes the engine overwrite the existing file instead of choosing another name.
    m_recorder.fileExistsAnswer = 1;  // replace it
    m_task = m_engine.createTask();
    ASSERT_TRUE(runToEnd(params(m_server.url("/v.mp4"), file)));
    EXPECT_EQ(readFile(file), body);
}

}  // namespace
}  // namespace fl::test
