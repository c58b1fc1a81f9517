// The page's Referer, Cookie and User-Agent travel with the download: on every request of it
// (across redirects too: EngineFaultTest.cpp), and across a stop and a resume after a restart,
// when the task's parameters no longer carry them.

#include <optional>

#include "EngineTestSupport.h"
#include "libcurl/RequestHeaders.h"

namespace fl::test {
namespace {

// Both tests run a small table of cases. withPageHeaders puts the page's three headers on a copy
// of the parameters, and the in-process server records each request so its headers can be checked.
// The first test makes one answer fail and checks every request of a three-connection download,
// retries included. The second test stops a throttled download after it has some bytes. It then
// resumes the download in a second engine built on the same identity file and checks the headers
// of every request sent after the resume.
constexpr const char* kPage = "http://page.example/watch?v=1";
constexpr const char* kCookie = "sid=abc123; tk=\xC4\xE3";  // GBK bytes pass unchanged
constexpr const char* kAgent = "Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0 Safari/537.36";

// Takes the parameters by value and returns the changed copy, so the caller's own parameters stay
// as they were.
EngineParams withPageHeaders(EngineParams p) {
    p.referer = kPage;
    p.cookie = kCookie;
    p.userAgent = kAgent;
    return p;
}

TEST_F(EngineTest, PageHeadersGoWithEveryRequestOfTheDownload) {
    const std::string body = patternBytes(900 * 1024);
    m_server.serve("/a/v.mp4", body);
    struct Case {
        const char* what;
        bool pageHeaders;
        std::string referer, cookie, agent;
    };
    // Without page headers, each request is expected to carry the file's folder address as
    // Referer, an empty Cookie and the engine's own agent.
    const Case cases[] = {
        {.what = "page headers",
         .pageHeaders = true,
         .referer = kPage,
         .cookie = kCookie,
         .agent = kAgent},
        {.what = "engine defaults",
         .pageHeaders = false,
         .referer = m_server.url("/a"),
         .cookie = "",
         .agent = kEngineUserAgent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpFault busy;  // the first answer is refused: the retry carries them as well
        busy.status = 503;
        busy.faultyResponses = 1;
        m_server.setFault("/a/v.mp4", busy);
        // The fault is set again and the request log cleared on each pass, so every case starts
        // with one refused answer and counts only its own requests.
        m_server.clearRequests();
        m_recorder.clear();
        m_task = m_engine.createTask();
        // Each case writes to its own file, named after the case.
        const std::string file = m_dir.file(std::string("h-") + c.what);
        auto p = params(m_server.url("/a/v.mp4"), file, 3);
        if (c.pageHeaders) p = withPageHeaders(p);
        ASSERT_TRUE(runToEnd(p));
        EXPECT_EQ(readFile(file), body);
        const auto requests = m_server.requestsFor("/a/v.mp4");
        ASSERT_GE(requests.size(), 3u);  // the refused one, the first answer, a helper
        for (const auto& r : requests) {
            // The Range header is printed next to a mismatch to show which request sent the wrong
            // value.
            EXPECT_EQ(r.header("referer"), c.referer) << r.header("range");
            EXPECT_EQ(r.header("cookie"), c.cookie) << r.header("range");
            EXPECT_EQ(r.header("user-agent"), c.agent) << r.header("range");
        }
    }
}

TEST_F(EngineTest, AResumeAfterARestartSendsTheHeadersTheDownloadStartedWith) {
    struct Case {
        const char* what;
        bool resumeParamsCarryHeaders;
        std::string referer, cookie, agent;
    };
    const Case cases[] = {
        // Restored from the task-list file: no headers of its own.
        {.what = "restored task",
         .resumeParamsCarryHeaders = false,
         .referer = kPage,
         .cookie = kCookie,
         .agent = kAgent},
        // Paused and resumed in the same run: the task's own headers win.
        {.what = "own headers",
         .resumeParamsCarryHeaders = true,
         .referer = "http://page.example/other",
         .cookie = "sid=new",
         .agent = "Agent/2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string body = patternBytes(1536 * 1024, 3);
        m_server.serve("/v.mp4", body);
        // At 512 KiB/s the 1.5 MiB body takes about three seconds, so the stop comes after 200000
        // bytes but before the end.
        m_server.setBytesPerSecond(512 * 1024);
        m_recorder.clear();
        m_task = m_engine.createTask();
        const std::string file = m_dir.file(std::string("s-") + c.what);
        ASSERT_TRUE(
            m_engine.addTask(*m_task, withPageHeaders(params(m_server.url("/v.mp4"), file, 2))));
        ASSERT_TRUE(eventually([&] { return m_engine.getDoneLength(*m_task) > 200000; }));
        Bytes resume;
        ASSERT_TRUE(m_engine.stopTask(*m_task, resume));
        ASSERT_TRUE(m_recorder.waitForEnd());
        // The throttle is removed and the log cleared so that only requests sent after the resume
        // are checked, and they end quickly.
        m_server.setBytesPerSecond(0);
        m_server.clearRequests();
        m_recorder.clear();

        // A second engine on the same identity file plays the restart. Its events still reach
        // m_recorder, because params() wires the callback to it.
        CurlDownloadEngine restarted(m_dir.file("identity"));
        restarted.setNetworkOptions(20480, 20, 3);
        EngineTaskPtr task = restarted.createTask();
        // Five connections, not the two the download started with. For the restored task, these
        // parameters carry no headers.
        auto p = params(m_server.url("/v.mp4"), file, 5);
        if (c.resumeParamsCarryHeaders) {
            p.referer = c.referer;
            p.cookie = c.cookie;
            p.userAgent = c.agent;
        }
        ASSERT_TRUE(restarted.resumeTask(*task, p, resume));
        ASSERT_TRUE(m_recorder.waitForEnd());
        EXPECT_EQ(readFile(file), body);
        const auto requests = m_server.requestsFor("/v.mp4");
        ASSERT_FALSE(requests.empty());
        for (const auto& r : requests) {
            EXPECT_EQ(r.header("referer"), c.referer);
            EXPECT_EQ(r.header("cookie"), c.cookie);
            EXPECT_EQ(r.header("user-agent"), c.agent);
        }
        task.reset();
    }
}

}  // namespace
}  // namespace fl::test
