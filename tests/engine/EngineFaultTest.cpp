// Servers and disks that misbehave: the engine never marks a wrong file as complete, never
// writes an error page or bytes at an offset the server did not confirm, and ends clearly.

#include <sys/stat.h>

#include <algorithm>

#include "EngineTestSupport.h"
#include "text/GbkLiteral.h"

namespace fl::test {
namespace {

using namespace std::chrono_literals;

// A passing error is tried again up to the retry count, a lasting one ends the download at
// once; neither is ever written.
TEST_F(EngineTest, ErrorStatusFailsAtOnceOrAfterTheRetriesAndIsNeverWritten) {
    struct Case {
        int status;
        size_t requests;
    };
    // 3 retries: a passing error is asked for 4 times.
    const Case cases[] = {{403, 1}, {404, 1}, {410, 1}, {408, 4}, {500, 4}, {503, 4}};
    for (const Case& c : cases) {
        const int status = c.status;
        SCOPED_TRACE(status);
        m_server.serve("/v.mp4", patternBytes(5000));
        HttpFault fault;
        fault.status = status;
        m_server.setFault("/v.mp4", fault);
        m_server.clearRequests();
        m_recorder.clear();
        m_task = m_engine.createTask();
        const std::string file = m_dir.file("e" + std::to_string(status));
        ASSERT_TRUE(runToEnd(params(m_server.url("/v.mp4"), file, 3)));
        EXPECT_EQ(m_server.requestsFor("/v.mp4").size(), c.requests);
        EXPECT_EQ(m_recorder.count(ConnectionFailed), 1);
        EXPECT_EQ(m_engine.lastFailure(*m_task).text, "HTTP " + std::to_string(status));
        EXPECT_EQ(m_recorder.count(SizeKnown), 0);
        EXPECT_EQ(m_recorder.last(TaskEnded)->value3, 0);
        EXPECT_FALSE(fileExists(file));
    }
}

// Faults that clear up or that the engine works around: the file ends whole and right, with
// no failure reported, after the requests each fault calls for.
TEST_F(EngineTest, FaultsThatPassEndInTheWholeFile) {
    struct Case {
        const char* name;
        size_t bodySize;
        int32_t connections = 1;
        // The fault (as in HttpFault) and how many answers get it (-1: all of them).
        int status = 0;
        bool ignoreRange = false;
        int64_t closeAfterBytes = -1;
        int64_t lengthDelta = 0;
        int firstByteDelayMs = 0;
        int64_t bytesPerSecond = 0;
        int faultyResponses = -1;
        int32_t timeoutMs = 0;  // send and receive time-out; 0: as params() sets them
        // Checked where given.
        int requests = -1;
        const char* secondRange = nullptr;  // the Range of the second request
        int connectionsStarted = -1;
    };
    const Case cases[] = {
        {.name = "error status that clears up",
         .bodySize = 300 * 1024,
         .connections = 2,
         .status = 503,
         .faultyResponses = 2},
        // Fetched over one connection from byte 0.
        {.name = "server ignoring ranges",
         .bodySize = 700 * 1024,
         .connections = 5,
         .ignoreRange = true,
         .requests = 1,
         .connectionsStarted = 1},
        // Continued from where it stopped.
        {.name = "body cut short",
         .bodySize = 400 * 1024,
         .closeAfterBytes = 100000,
         .faultyResponses = 1,
         .requests = 2,
         .secondRange = "bytes=100000-409599"},
        // Bytes beyond the announced length are not taken.
        {.name = "more bytes than announced",
         .bodySize = 200 * 1024,
         .lengthDelta = -1000,
         .faultyResponses = 1,
         .requests = 2},
        {.name = "slow first byte times out",
         .bodySize = 10000,
         .firstByteDelayMs = 800,
         .faultyResponses = 1,
         .timeoutMs = 150,
         .requests = 2},
        {.name = "passing 408", .bodySize = 10000, .status = 408, .faultyResponses = 2},
        // Under the low-speed limit (shortened below): given up and continued.
        {.name = "trickle",
         .bodySize = 100 * 1024,
         .bytesPerSecond = 200,
         .faultyResponses = 1,
         .requests = 2},
    };
    m_engine.setWaitLimits(std::chrono::seconds(1), 1024, 300ms);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/p" + std::to_string(++n) + ".mp4";
        const std::string body = patternBytes(c.bodySize);
        m_server.serve(path, body);
        HttpFault fault;
        fault.status = c.status;
        fault.ignoreRange = c.ignoreRange;
        fault.closeAfterBytes = c.closeAfterBytes;
        fault.lengthDelta = c.lengthDelta;
        fault.firstByteDelayMs = c.firstByteDelayMs;
        fault.bytesPerSecond = c.bytesPerSecond;
        fault.faultyResponses = c.faultyResponses;
        m_server.setFault(path, fault);
        m_recorder.clear();
        m_task = m_engine.createTask();
        const std::string file = m_dir.file("p" + std::to_string(n) + ".tmp");
        auto p = params(m_server.url(path), file, c.connections);
        if (c.timeoutMs > 0) {
            p.sendTimeoutMs = c.timeoutMs;
            p.receiveTimeoutMs = c.timeoutMs;
        }
        ASSERT_TRUE(runToEnd(p));
        EXPECT_EQ(readFile(file), body);
        EXPECT_EQ(m_recorder.count(ConnectionFailed), 0);
        const auto log = m_server.requestsFor(path);
        if (c.requests >= 0) {
            EXPECT_EQ(log.size(), static_cast<size_t>(c.requests));
        }
        if (c.secondRange) {
            ASSERT_GE(log.size(), 2u);
            EXPECT_EQ(log[1].header("range"), c.secondRange);
        }
        if (c.connectionsStarted >= 0) {
            EXPECT_EQ(m_recorder.count(ConnectionStarted), c.connectionsStarted);
        }
    }
}

// Ranges honoured by the first answer only: no whole-file body lands at an offset; the
// download drops to one connection, fetches the file again from byte 0 and says so.
TEST_F(EngineTest, RangeIgnoredAfterTheFirstAnswerFallsBackToOneConnectionFromZero) {
    const std::string body = patternBytes(700 * 1024);
    m_server.serve("/v.mp4", body);
    HttpFault fault;
    fault.ignoreRange = true;
    fault.skipResponses = 1;  // the first answer honours the range, later ones do not
    m_server.setFault("/v.mp4", fault);
    const std::string file = m_dir.file("v.tmp");
    auto p = params(m_server.url("/v.mp4"), file, 3);
    MessageRecorder said;
    p.messageCallback = said.callback();
    ASSERT_TRUE(runToEnd(p));
    EXPECT_EQ(m_recorder.count(ConnectionFailed), 0);
    EXPECT_EQ(m_recorder.last(TaskEnded)->value3, static_cast<int32_t>(body.size()));
    EXPECT_EQ(readFile(file), body);
    const auto log = m_server.requestsFor("/v.mp4");
    ASSERT_GE(log.size(), 3u);
    // The file is asked for again from byte 0 after the first answer. Not necessarily last in
    // the server's log: a request sent by a connection the fall-back ended may be read by the
    // server only after the new one.
    EXPECT_TRUE(std::any_of(log.begin() + 1, log.end(),
                            [](const auto& r) { return r.header("range") == "bytes=0-"; }));
    const auto messages = said.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "服务器不再支持分段下载，改为单线程从头下载"_gbk);
}

TEST_F(EngineTest, BodyShorterThanAnnouncedDoesNotEndComplete) {
    const std::string body = patternBytes(200 * 1024);
    m_server.serve("/v.mp4", body);
    HttpFault fault;
    fault.announcedSize = static_cast<int64_t>(body.size()) + 5000;
    m_server.setFault("/v.mp4", fault);
    const std::string file = m_dir.file("v.tmp");
    ASSERT_TRUE(runToEnd(params(m_server.url("/v.mp4"), file)));
    EXPECT_EQ(m_recorder.last(SizeKnown)->value3, static_cast<int32_t>(body.size() + 5000));
    EXPECT_EQ(m_recorder.last(TaskEnded)->value3, static_cast<int32_t>(body.size()));
    EXPECT_EQ(m_recorder.count(ConnectionFailed), 1);
    EXPECT_EQ(readFile(file), body);
}

TEST_F(EngineTest, FileChangedBetweenStopAndResumeIsFetchedAgainNotSpliced) {
    struct Case {
        const char* what;
        size_t newSize;
        bool newEtag;
    };
    const Case cases[] = {{"size changed", 900 * 1024, false},
                          {"same size, new validator", 600 * 1024, true}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = "/c" + std::to_string(++n);
        m_server.serve(path, patternBytes(600 * 1024, 1));
        m_server.setValidators(path, "\"one\"", "");
        m_server.setBytesPerSecond(300 * 1024);
        m_recorder.clear();
        const std::string file = m_dir.file("c" + std::to_string(n));
        ASSERT_TRUE(m_engine.addTask(*m_task, params(m_server.url(path), file, 2)));
        ASSERT_TRUE(eventually([&] { return m_engine.getDoneLength(*m_task) > 100000; }));
        Bytes resume;
        ASSERT_TRUE(m_engine.stopTask(*m_task, resume));
        ASSERT_TRUE(m_recorder.waitForEnd());
        m_server.setBytesPerSecond(0);
        const std::string changed = patternBytes(c.newSize, 99);
        m_server.serve(path, changed);
        if (c.newEtag) m_server.setValidators(path, "\"two\"", "");
        m_recorder.clear();
        ASSERT_TRUE(m_engine.resumeTask(*m_task, params(m_server.url(path), file, 2), resume));
        ASSERT_TRUE(m_recorder.waitForEnd());
        EXPECT_EQ(m_recorder.count(SizeKnown), 1);
        EXPECT_EQ(m_recorder.last(SizeKnown)->value3, static_cast<int32_t>(c.newSize));
        EXPECT_EQ(m_recorder.last(TaskEnded)->value3, static_cast<int32_t>(c.newSize));
        EXPECT_EQ(readFile(file), changed);
        EXPECT_TRUE(eventually([&] { return m_engine.getObjectInfo(*m_task) == -1; }));
    }
}

// The address's credentials and the page's cookie stay with the first host; the page's
// Referer and User-Agent go with every hop.
TEST_F(EngineTest, RedirectsAreFollowedWithoutHandingCredentialsToAnotherHost) {
    HttpTestServer other;
    HttpTestServer otherAddress("127.0.0.2");  // another host to a client, on the same port too
    ASSERT_TRUE(otherAddress.listening());
    const std::string body = patternBytes(4000);
    for (HttpTestServer* s : {&m_server, &other, &otherAddress}) s->serve("/real.mp4", body);
    struct Case {
        const char* what;
        std::string target;
        HttpTestServer* server;
        bool credentialsExpected;
    };
    const Case cases[] = {
        {"same host", m_server.url("/real.mp4"), &m_server, true},
        {"other host name", m_server.url("localhost", "/real.mp4"), &m_server, false},
        {"other port", other.url("/real.mp4"), &other, false},
        {"other address", otherAddress.url("/real.mp4"), &otherAddress, false},
    };
    const std::string cookie = "sid=abc123; tk=\xC4\xE3";  // GBK bytes pass unchanged
    const std::string page = "http://page.example/watch?v=1";
    const std::string agent = "Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_server.serve("/moved", "");
        HttpFault moved;
        moved.redirectTo = c.target;
        m_server.setFault("/moved", moved);
        for (HttpTestServer* s : {&m_server, &other, &otherAddress}) s->clearRequests();
        m_recorder.clear();
        m_task = m_engine.createTask();
        const std::string file = m_dir.file(std::string("r-") + c.what);
        const std::string url =
            "http://user:secret@127.0.0.1:" + std::to_string(m_server.port()) + "/moved";
        auto p = params(url, file);
        p.cookie = cookie;
        p.referer = page;
        p.userAgent = agent;
        ASSERT_TRUE(runToEnd(p));
        EXPECT_EQ(readFile(file), body);
        ASSERT_FALSE(m_server.requestsFor("/moved").empty());
        EXPECT_FALSE(m_server.requestsFor("/moved")[0].header("authorization").empty());
        EXPECT_EQ(m_server.requestsFor("/moved")[0].header("cookie"), cookie);
        auto landed = c.server->requestsFor("/real.mp4");
        ASSERT_FALSE(landed.empty());
        EXPECT_EQ(!landed[0].header("authorization").empty(), c.credentialsExpected);
        EXPECT_EQ(landed[0].header("cookie"), c.credentialsExpected ? cookie : "");
        EXPECT_EQ(landed[0].header("referer"), page);
        EXPECT_EQ(landed[0].header("user-agent"), agent);
    }
}

TEST_F(EngineTest, EndlessRedirectsEndInConnectionFailed) {
    m_server.serve("/loop", "");
    HttpFault loop;
    loop.redirectTo = m_server.url("/loop");
    m_server.setFault("/loop", loop);
    ASSERT_TRUE(runToEnd(params(m_server.url("/loop"), m_dir.file("l.tmp"))));
    EXPECT_EQ(m_recorder.count(ConnectionFailed), 1);
    EXPECT_FALSE(fileExists(m_dir.file("l.tmp")));
}

TEST_F(EngineTest, FileThatCannotBeWrittenEndsInConnectionFailed) {
    m_server.serve("/v.mp4", patternBytes(100 * 1024));
    writeFile(m_dir.file("plain"), "a file, not a folder");
    struct Case {
        const char* what;
        std::string file;
        std::string reason;  // as the user is told
    };
    const Case cases[] = {
        {"missing folder", m_dir.file("missing/v.tmp"), "文件夹不存在"_gbk},
        {"folder is a file", m_dir.file("plain/v.tmp"), "文件夹不存在"_gbk},
        // Not even root may create a file there.
        {"folder not writable", "/sys/v.tmp", "文件夹不可写"_gbk},
        {"disk full", "/dev/full", "磁盘已满"_gbk},
    };
    m_recorder.fileExistsAnswer = 1;  // let /dev/full be "replaced", so the writes fail
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_recorder.clear();
        m_task = m_engine.createTask();
        ASSERT_TRUE(runToEnd(params(m_server.url("/v.mp4"), c.file, 2)));
        EXPECT_EQ(m_recorder.count(ConnectionFailed), 1);
        EXPECT_EQ(m_recorder.last(TaskEnded)->value3, 0);
        EXPECT_EQ(m_engine.lastFailure(*m_task).kind, FailureKind::LocalFile);
        EXPECT_EQ(m_engine.lastFailure(*m_task).text, c.reason);
    }
}

TEST_F(EngineTest, FilesOf2GiBOrMoreFailClearly) {
    m_server.serve("/big", patternBytes(1000));
    HttpFault huge;
    huge.announcedSize = 3000000000LL;
    m_server.setFault("/big", huge);
    ASSERT_TRUE(runToEnd(params(m_server.url("/big"), m_dir.file("big.tmp"), 5)));
    EXPECT_EQ(m_recorder.count(SizeKnown), 0);
    EXPECT_EQ(m_recorder.count(ConnectionFailed), 1);
    EXPECT_EQ(m_recorder.last(TaskEnded)->value3, 0);
    EXPECT_EQ(m_server.requestsFor("/big").size(), 1u);  // no retry can make it fit
}

TEST_F(EngineTest, CallbackMayDestroyTheTaskInsideConnectionFailed) {
    m_server.serve("/v.mp4", patternBytes(1000));
    HttpFault fault;
    fault.status = 404;
    m_server.setFault("/v.mp4", fault);
    std::atomic<bool> destroyed{false};
    m_recorder.hook = [&](const RecordedEvent& e) {
        if (e.event == ConnectionFailed && !destroyed) {
            // What the program does: removeDownloadTask -> destroyTask, then the record
            // and its engine object are released.
            m_engine.destroyTask(*m_task);
            m_task.reset();
            destroyed = true;
        }
    };
    ASSERT_TRUE(m_engine.addTask(*m_task, params(m_server.url("/v.mp4"), m_dir.file("v.tmp"), 2)));
    ASSERT_TRUE(m_recorder.waitForEnd());
    EXPECT_TRUE(destroyed.load());
    EXPECT_EQ(m_recorder.events().back().event, TaskEnded);
}

TEST_F(EngineTest, StopWhileTheCallbackIsBlockedDoesNotDeadlock) {
    m_server.serve("/v.mp4", patternBytes(1024 * 1024));
    m_server.setBytesPerSecond(256 * 1024);
    std::mutex gui;
    std::condition_variable released;
    bool release = false;
    std::atomic<bool> blocked{false};
    // The control thread blocks in SizeKnown as if it waited for the GUI thread.
    m_recorder.hook = [&](const RecordedEvent& e) {
        if (e.event != SizeKnown) return;
        std::unique_lock lock(gui);
        blocked = true;
        released.wait(lock, [&] { return release; });
    };
    auto p = params(m_server.url("/v.mp4"), m_dir.file("v.tmp"), 3);
    p.stopWaitMs = 500;
    ASSERT_TRUE(m_engine.addTask(*m_task, p));
    while (!blocked) std::this_thread::sleep_for(5ms);
    const auto start = std::chrono::steady_clock::now();
    Bytes resume;
    EXPECT_TRUE(m_engine.stopTask(*m_task, resume));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(m_engine.getObjectInfo(*m_task), -1);
    {
        std::lock_guard lock(gui);
        release = true;
    }
    released.notify_all();
    ASSERT_TRUE(m_recorder.waitForEnd());
    EXPECT_EQ(m_recorder.events().back().event, TaskEnded);
}

}  // namespace
}  // namespace fl::test

namespace fl::test {
namespace {

using namespace std::chrono_literals;

// "bytes=a-b" or "bytes=a-" of a request; false when it has none.
bool askedRange(const HttpRequestRecord& r, size_t size, size_t& from, size_t& to) {
    const std::string range = r.header("range");
    if (range.rfind("bytes=", 0) != 0) return false;
    from = std::stoul(range.substr(6));
    const std::string end = range.substr(range.find('-') + 1);
    to = end.empty() ? size - 1 : std::min(std::stoul(end), size - 1);
    return from <= to;
}

// The body in chunks of the chunked transfer coding.
std::string chunked(const std::string& body, size_t piece) {
    std::string out;
    char size[32];
    for (size_t at = 0; at < body.size(); at += piece) {
        const size_t n = std::min(piece, body.size() - at);
        std::snprintf(size, sizeof size, "%zx\r\n", n);
        out += size + body.substr(at, n) + "\r\n";
    }
    return out + "0\r\n\r\n";
}

std::string gzipped(const std::string& bytes, const std::string& folder) {
    const std::string plain = folder + "/plain.bin";
    writeFile(plain, bytes);
    EXPECT_EQ(std::system(("gzip -n -f " + plain).c_str()), 0);
    return readFile(plain + ".gz");
}

// Faults no retry mends end the download at once, with the reason the user is shown, even
// with an engine that would retry 999 times.
TEST_F(EngineTest, LastingFaultsEndAtOnceWithTheirReason) {
    m_engine.setNetworkOptions(20480, 20, 999);
    m_engine.setWaitLimits(100ms, 1024, 60s);
    const std::string body = patternBytes(5000);
    struct Case {
        const char* name;
        HttpReply reply = {};
        std::string url = {};  // instead of the scripted route
        FailureKind kind = FailureKind::HttpError;
        std::string text = {};
        int requests = 1;  // -1: not checked
    };
    const Case cases[] = {
        {.name = "forbidden", .reply = {.status = 403}, .text = "HTTP 403"},
        {.name = "gone", .reply = {.status = 410}, .text = "HTTP 410"},
        {.name = "redirect without target",
         .reply = {.status = 302},
         .text = "重定向没有目标地址"_gbk},
        {.name = "shifted Content-Range",
         .reply = {.status = 206,
                   .headers = {"Content-Range: bytes 100-4999/5000"},
                   .body = body.substr(100)},
         .kind = FailureKind::Other,
         .text = "服务器返回的范围不对"_gbk},
        {.name = "redirect loop",
         .reply = {.status = 302, .headers = {"Location: /lasting"}},
         .kind = FailureKind::Network,
         .text = "重定向过多"_gbk,
         .requests = 6},
        {.name = "refused",
         .url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/v.mp4",
         .kind = FailureKind::Network,
         .text = "服务器拒绝连接"_gbk,
         .requests = -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.reply("/lasting", c.reply);
        m_server.clearRequests();
        m_recorder.clear();
        m_task = m_engine.createTask();
        const std::string file = m_dir.file(std::string(c.name) + ".tmp");
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(runToEnd(params(c.url.empty() ? m_server.url("/lasting") : c.url, file, 3)));
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
        EXPECT_EQ(m_recorder.count(ConnectionFailed), 1);
        EXPECT_EQ(m_engine.lastFailure(*m_task).kind, c.kind);
        EXPECT_EQ(m_engine.lastFailure(*m_task).text, c.text);
        if (c.requests >= 0) {
            EXPECT_EQ(m_server.requestsFor("/lasting").size(), static_cast<size_t>(c.requests));
        }
        EXPECT_FALSE(fileExists(file));
    }
}

// Bodies whose length the head does not tell are fetched on one connection and finish as any
// other: the size is announced once, when the body has ended. One that is cut is fetched
// again from byte 0.
TEST_F(EngineTest, BodiesOfUnknownLengthFinishWithTheirSizeAnnouncedAtTheEnd) {
    const std::string body = patternBytes(300 * 1024);
    struct Case {
        const char* name;
        std::vector<HttpReply> replies;  // in turn; the last one for every later request
        int requests = 1;
    };
    const Case cases[] = {
        {.name = "chunked",
         .replies = {{.headers = {"Transfer-Encoding: chunked"}, .body = chunked(body, 7000)}}},
        {.name = "ended by closing",
         .replies = {HttpReply::bytes("HTTP/1.0 200 OK\r\nContent-Type: video/mp4\r\n\r\n" + body,
                                      true)}},
        {.name = "gzip although identity was asked for",
         .replies = {{.headers = {"Content-Encoding: gzip"},
                      .body = gzipped(body, m_dir.path().string())}}},
        {.name = "chunked, cut once",
         .replies = {{.headers = {"Transfer-Encoding: chunked"},
                      .body = chunked(body, 7000),
                      .close = true,
                      .closeAfterBytes = 150000},
                     {.headers = {"Transfer-Encoding: chunked"}, .body = chunked(body, 7000)}},
         .requests = 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<size_t> served{0};
        m_server.respondWith([&](const HttpRequestRecord&) {
            const size_t n = served++;
            return c.replies[std::min(n, c.replies.size() - 1)];
        });
        m_server.clearRequests();
        m_recorder.clear();
        m_task = m_engine.createTask();
        const std::string file = m_dir.file(std::string(c.name) + ".tmp");
        ASSERT_TRUE(runToEnd(params(m_server.url("/v.mp4"), file, 4)));
        EXPECT_EQ(m_recorder.count(ConnectionFailed), 0);
        EXPECT_EQ(m_recorder.count(ConnectionStarted), 1);
        EXPECT_EQ(m_recorder.count(SizeKnown), 1);
        EXPECT_EQ(m_recorder.last(SizeKnown)->value3, static_cast<int32_t>(body.size()));
        EXPECT_EQ(m_recorder.last(TaskEnded)->value3, static_cast<int32_t>(body.size()));
        EXPECT_TRUE(readFile(file) == body);  // not gzipped, not cut, not doubled
        EXPECT_EQ(served.load(), static_cast<size_t>(c.requests));
        for (const auto& r : m_server.requests())
            EXPECT_EQ(r.header("accept-encoding"), "identity");
    }
    m_server.respondWith({});
}

// A stop before a body of unknown length has ended keeps nothing a resume could trust: the
// resume fetches it again from byte 0 into the same file.
TEST_F(EngineTest, BodyOfUnknownLengthStoppedIsFetchedAgainFromZero) {
    const std::string body = patternBytes(400 * 1024);
    m_server.respondWith([&](const HttpRequestRecord&) {
        return HttpReply{.headers = {"Transfer-Encoding: chunked"},
                         .body = chunked(body, 7000),
                         .bytesPerSecond = 400 * 1024};
    });
    const std::string file = m_dir.file("v.tmp");
    ASSERT_TRUE(m_engine.addTask(*m_task, params(m_server.url("/v.mp4"), file, 3)));
    ASSERT_TRUE(eventually([&] { return m_engine.getDoneLength(*m_task) > 50000; }));
    Bytes resume;
    ASSERT_TRUE(m_engine.stopTask(*m_task, resume));
    ASSERT_TRUE(m_recorder.waitForEnd());
    EXPECT_EQ(m_recorder.count(SizeKnown), 0);
    m_recorder.clear();
    ASSERT_TRUE(m_engine.resumeTask(*m_task, params(m_server.url("/v.mp4"), file, 3), resume));
    ASSERT_TRUE(m_recorder.waitForEnd());
    EXPECT_EQ(m_recorder.count(ConnectionFailed), 0);
    EXPECT_EQ(m_recorder.last(TaskEnded)->value3, static_cast<int32_t>(body.size()));
    EXPECT_EQ(readFile(file), body);
    const auto log = m_server.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].header("range"), "bytes=0-");
    m_server.respondWith({});
}

// Answers that disagree on the file (another ETag per answer, as from several copies behind
// one address), or a cut on a server without ranges: the download falls back to one
// connection, fetches the file from byte 0 and ends whole.
TEST_F(EngineTest, AnswersThatDisagreeOrRangesLostFallBackToOneConnection) {
    const std::string body = patternBytes(600 * 1024);
    struct Case {
        const char* name;
        bool ranges;            // honoured at all
        bool etagPerAnswer;     // every answer names another ETag
        int64_t firstCutAfter;  // the first answer is cut after these bytes (-1: never)
        int32_t connections;
        const char* message;  // the status text, nullptr: none
    };
    const Case cases[] = {
        {"ETag per answer", true, true, -1, 4, "服务器上的文件不一致，改为单线程从头下载"_gbk},
        {"cut without ranges", false, false, 100000, 1,
         "服务器不再支持分段下载，改为单线程从头下载"_gbk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> served{0};
        m_server.respondWith([&](const HttpRequestRecord& r) {
            const int n = ++served;
            HttpReply reply;
            reply.headers = {"Accept-Ranges: bytes"};
            if (c.etagPerAnswer) reply.headers.push_back("ETag: \"" + std::to_string(n) + "\"");
            size_t from = 0, to = body.size() - 1;
            if (c.ranges && askedRange(r, body.size(), from, to)) {
                reply.status = 206;
                reply.headers.push_back("Content-Range: bytes " + std::to_string(from) + "-" +
                                        std::to_string(to) + "/" + std::to_string(body.size()));
            }
            reply.body = body.substr(from, to - from + 1);
            if (n == 1 && c.firstCutAfter >= 0) {
                reply.closeAfterBytes = c.firstCutAfter;
                reply.close = true;
            }
            return reply;
        });
        m_recorder.clear();
        m_task = m_engine.createTask();
        const std::string file = m_dir.file(std::string(c.name) + ".tmp");
        auto p = params(m_server.url("/v.mp4"), file, c.connections);
        MessageRecorder said;
        p.messageCallback = said.callback();
        ASSERT_TRUE(runToEnd(p));
        EXPECT_EQ(m_recorder.count(ConnectionFailed), 0);
        EXPECT_EQ(readFile(file), body);
        EXPECT_EQ(m_recorder.last(TaskEnded)->value3, static_cast<int32_t>(body.size()));
        const auto messages = said.messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], c.message);
    }
    m_server.respondWith({});
}

// A paused download resumed after its signed address expired: the server now forbids it, and
// the resume fails at once with that reason instead of being retried for an hour.
TEST_F(EngineTest, ResumeOfAnExpiredAddressFailsAtOnce) {
    m_engine.setNetworkOptions(20480, 20, 999);
    m_server.serve("/v.mp4", patternBytes(600 * 1024));
    m_server.setBytesPerSecond(300 * 1024);
    const std::string file = m_dir.file("v.tmp");
    ASSERT_TRUE(m_engine.addTask(*m_task, params(m_server.url("/v.mp4"), file, 2)));
    ASSERT_TRUE(eventually([&] { return m_engine.getDoneLength(*m_task) > 100000; }));
    Bytes resume;
    ASSERT_TRUE(m_engine.stopTask(*m_task, resume));
    ASSERT_TRUE(m_recorder.waitForEnd());
    m_server.setBytesPerSecond(0);
    HttpFault expired;
    expired.status = 403;
    m_server.setFault("/v.mp4", expired);
    m_server.clearRequests();
    m_recorder.clear();
    ASSERT_TRUE(m_engine.resumeTask(*m_task, params(m_server.url("/v.mp4"), file, 2), resume));
    ASSERT_TRUE(m_recorder.waitForEnd(5s));
    EXPECT_EQ(m_recorder.count(ConnectionFailed), 1);
    EXPECT_EQ(m_engine.lastFailure(*m_task).kind, FailureKind::HttpError);
    EXPECT_EQ(m_engine.lastFailure(*m_task).text, "HTTP 403");
    EXPECT_EQ(m_server.requestsFor("/v.mp4").size(), 1u);
}

// A server that asks to be left alone for a while (429 with Retry-After) is asked again only
// after that while.
TEST_F(EngineTest, RetryAfterIsHonoured) {
    const std::string body = patternBytes(20000);
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> arrivals;
    m_server.respondWith([&](const HttpRequestRecord&) {
        std::lock_guard lock(mutex);
        arrivals.push_back(std::chrono::steady_clock::now());
        if (arrivals.size() == 1) return HttpReply{.status = 429, .headers = {"Retry-After: 1"}};
        return HttpReply{.body = body};
    });
    ASSERT_TRUE(runToEnd(params(m_server.url("/v.mp4"), m_dir.file("v.tmp"))));
    EXPECT_EQ(readFile(m_dir.file("v.tmp")), body);
    std::lock_guard lock(mutex);
    ASSERT_EQ(arrivals.size(), 2u);
    EXPECT_GE(arrivals[1] - arrivals[0], 1s);
    m_server.respondWith({});
}

// The first answer is awaited for the receive time-out, not longer.
TEST_F(EngineTest, FirstAnswerIsAwaitedForTheReceiveTimeout) {
    const std::string body = patternBytes(20000);
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> arrivals;
    m_server.respondWith([&](const HttpRequestRecord&) {
        std::lock_guard lock(mutex);
        arrivals.push_back(std::chrono::steady_clock::now());
        HttpReply reply;
        reply.hold = arrivals.size() == 1;
        reply.body = body;
        return reply;
    });
    auto p = params(m_server.url("/v.mp4"), m_dir.file("v.tmp"));
    p.sendTimeoutMs = 600;
    p.receiveTimeoutMs = 600;
    ASSERT_TRUE(runToEnd(p));
    EXPECT_EQ(readFile(m_dir.file("v.tmp")), body);
    std::lock_guard lock(mutex);
    ASSERT_EQ(arrivals.size(), 2u);
    const auto waited = arrivals[1] - arrivals[0];
    EXPECT_GE(waited, 600ms);
    EXPECT_LT(waited, 1100ms);  // the send time-out is not added
    m_server.respondWith({});
}

// A finished segment's connection splits another's only a few times: each split ends the
// other's request, which then needs a new TCP connection.
TEST_F(EngineTest, WorkStealingOpensOnlyAFewMoreConnectionsThanAsked) {
    const std::string body = patternBytes(4 * 1024 * 1024);
    m_server.serve("/v.mp4", body);
    // Half of the connections start late, so the others finish first and split theirs.
    HttpFault late;
    late.firstByteDelayMs = 500;
    late.skipResponses = 1;
    late.faultyResponses = 8;
    m_server.setFault("/v.mp4", late);
    m_server.setBytesPerSecond(512 * 1024);
    ASSERT_TRUE(runToEnd(params(m_server.url("/v.mp4"), m_dir.file("v.tmp"), 16)));
    m_server.setBytesPerSecond(0);
    EXPECT_EQ(readFile(m_dir.file("v.tmp")), body);
    EXPECT_GE(m_recorder.count(WritingContinued), 1);  // segments were split
    EXPECT_LE(m_server.connectionCount(), 16 + 4 + 1);
}

}  // namespace
}  // namespace fl::test
