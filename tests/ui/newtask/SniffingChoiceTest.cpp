// What the window does with the choice of the video request while it sniffs: a chosen
// request, a video file's or a stream manifest's, becomes a task with its scheme and the
// headers the page's player sent; a page that shows only pieces of a stream ends in editing
// with its message.

#include "ChromiumRequests.h"
#include "SniffingFixture.h"
#include "ui/newtask/NewTaskTexts.h"

namespace fl::test {
namespace {

using namespace chromium;
using SniffingChoice = SniffingFixture;

const std::string kClip = "/vcloud/2f/clip.mp4?sign=ab12";

TEST_F(SniffingChoice, SegmentsWithoutTheirManifestEndInEditingWithItsMessage) {
    struct Case {
        const char* what;
        std::string request;
        std::string answerHead;  // empty: no answer yet
    };
    const Case cases[] = {
        {.what = "an HLS segment by its path",
         .request = fetch("/vcloud/hls/seg-00001.ts"),
         .answerHead = {}},
        {.what = "a DASH segment by its answer",
         .request = fetch("/vcloud/chunk?id=2f&n=1"),
         .answerHead = ok("video/iso.segment")},
    };
    for (const Case& c : cases) {
        startSniffing();
        // The page's own manifest carries no marker.
        feed(11, fetch("/hls/master.m3u8"), true);
        answer(11, ok("application/vnd.apple.mpegurl"));
        feed(12, c.request, true);
        if (!c.answerHead.empty()) answer(12, c.answerHead);
        ASSERT_TRUE(waitForBox()) << c.what;
        ASSERT_EQ(m_boxes.size(), 1u) << c.what;
        EXPECT_EQ(m_boxes[0].text,
                  QStringLiteral("该页面的视频是分段播放的（HLS/DASH），暂时无法保存。"))
            << c.what;
        EXPECT_EQ(m_boxes[0].title, QStringLiteral("提示")) << c.what;
        expectEditing(c.what);
    }
}

TEST_F(SniffingChoice, AStreamsManifestBecomesTheTaskNamedLikeAnyVideo) {
    struct Case {
        const char* what;
        std::string manifest;  // the first marked request, answered by manifestType
        std::string manifestType;
        std::string expectedUrl;
        std::optional<std::string> expectedCookie;
    };
    const Case cases[] = {
        {.what = "an HLS master playlist, its variant and segments after it",
         .manifest = fetch("/vcloud/hls/master.m3u8?token=7c1e"),
         .manifestType = "application/vnd.apple.mpegurl",
         .expectedUrl = "https://" + kCdn + "/vcloud/hls/master.m3u8?token=7c1e",
         .expectedCookie = std::nullopt},
        {.what = "a DASH manifest known by its answer, gated by a cookie",
         .manifest = video("/vcloud/play?id=2f", kCdn, "Cookie: sid=7f\r\n"),
         .manifestType = "application/dash+xml",
         .expectedUrl = "https://" + kCdn + "/vcloud/play?id=2f",
         .expectedCookie = "sid=7f"},
    };
    for (const Case& c : cases) {
        resizeTaskList(m_tasks, 0);
        m_engine.clearCalls();
        startSniffing();
        feed(41, post("/vcloud/playinfo"), true);
        feed(42, c.manifest, true);
        feed(43, fetch("/vcloud/hls/v720/index.m3u8"), true);
        feed(44, fetch("/vcloud/hls/v720/seg-00001.ts"), true);
        answer(41, ok("application/json"));
        answer(43, ok("application/vnd.apple.mpegurl"));
        answer(44, ok("video/mp2t"));
        answer(42, ok(c.manifestType));
        ASSERT_TRUE(waitUntil([&] { return m_tasks.length() > 0; }, kBoxWaitMs)) << c.what;
        ASSERT_EQ(m_tasks.length(), 1) << c.what;
        const DownloadTask& task = m_tasks.at(1);
        EXPECT_EQ(task.url, c.expectedUrl) << c.what;
        EXPECT_EQ(task.fileName, "clip.mp4") << c.what;
        EXPECT_EQ(task.engineParams.referer, kPage) << c.what;
        EXPECT_EQ(task.engineParams.cookie, c.expectedCookie) << c.what;
        EXPECT_EQ(task.engineParams.userAgent, kUserAgent) << c.what;
        EXPECT_EQ(m_engine.countCalls(FakeCall::Add), 1) << c.what;
        EXPECT_TRUE(m_boxes.empty()) << c.what;
        EXPECT_TRUE(waitUntil([&] { return !m_window->isVisible(); }, 2000)) << c.what;
    }
}

TEST_F(SniffingChoice, AnAddressOfAManifestIsTheTaskWhenTheBrowserAbortsItsPage) {
    startSniffing();
    // The browser hands a manifest it cannot show to its downloads: the navigation fails
    // after the answer has been captured.
    feed(51, document("/vcloud/dash/manifest.mpd", kCdn), true);
    answer(51, ok("application/dash+xml"));
    emit browser().navigationFailed(pageUrl(), QStringLiteral("net::ERR_ABORTED"));
    ASSERT_EQ(m_tasks.length(), 1);
    EXPECT_EQ(m_tasks.at(1).url, "https://" + kCdn + "/vcloud/dash/manifest.mpd");
    EXPECT_EQ(m_tasks.at(1).fileName, "clip.mp4");
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_FALSE(interceptor().isIntercepting());
}

TEST_F(SniffingChoice, TheTaskGetsTheAddressSchemeAndThePlayersHeaders) {
    struct Case {
        const char* what;
        bool overTls;
        std::string extraHeaders;
        std::string expectedUrl;
        std::optional<std::string> expectedCookie;
    };
    const Case cases[] = {
        {.what = "inside TLS, gated by cookies",
         .overTls = true,
         .extraHeaders = "Cookie: sid=7f; tk=1\r\nCookie: geo=cn\r\n",
         .expectedUrl = "https://" + kCdn + kClip,
         .expectedCookie = "sid=7f; tk=1; geo=cn"},
        {.what = "plain http, no cookie",
         .overTls = false,
         .extraHeaders = "",
         .expectedUrl = "http://" + kCdn + kClip,
         .expectedCookie = std::nullopt},
    };
    for (const Case& c : cases) {
        resizeTaskList(m_tasks, 0);
        m_engine.clearCalls();
        startSniffing();
        // A preflight and a poster come first, then the video on its own connection.
        feed(21, preflight(kClip), c.overTls);
        feed(22, image("/vcloud/poster.jpg"), c.overTls);
        feed(23, video(kClip, kCdn, c.extraHeaders), c.overTls);
        answer(21, status(204));
        answer(22, ok("image/jpeg"));
        answer(23, partial("video/mp4"));
        ASSERT_TRUE(waitUntil([&] { return m_tasks.length() > 0; }, kBoxWaitMs)) << c.what;
        ASSERT_EQ(m_tasks.length(), 1) << c.what;
        const DownloadTask& task = m_tasks.at(1);
        EXPECT_EQ(task.url, c.expectedUrl) << c.what;
        EXPECT_EQ(task.engineParams.sourceUrl, c.expectedUrl) << c.what;
        EXPECT_EQ(task.engineParams.referer, kPage) << c.what;
        EXPECT_EQ(task.engineParams.cookie, c.expectedCookie) << c.what;
        EXPECT_EQ(task.engineParams.userAgent, kUserAgent) << c.what;
        const auto adds = m_engine.callsOf(FakeCall::Add);
        ASSERT_EQ(adds.size(), 1u) << c.what;
        EXPECT_EQ(adds[0].params.cookie, c.expectedCookie) << c.what;
        EXPECT_EQ(adds[0].params.userAgent, kUserAgent) << c.what;
        EXPECT_FALSE(interceptor().isIntercepting()) << c.what;
        EXPECT_TRUE(m_boxes.empty()) << c.what;
        EXPECT_TRUE(waitUntil([&] { return !m_window->isVisible(); }, 2000)) << c.what;
    }
}

TEST_F(SniffingChoice, AnAnswerBelongsToTheLatestRequestOnItsSocket) {
    NewTaskWindowOptions options;
    // Far beyond the test's wait: the video is taken only once its own answer is seen.
    options.answerWaitMs = 10 * 60 * 1000;
    startSniffing(options);
    // One keep-alive connection: the play-info call, then the video on the same socket.
    feed(31, fetch("/vcloud/api/playinfo?id=2f"), true);
    answer(31, ok("application/json"));
    feed(31, video(kClip), true);
    feed(32, video("/vcloud/other.mp4"), true);
    answer(32, partial("video/mp4"));
    answer(31, partial("video/mp4"));
    ASSERT_TRUE(waitUntil([&] { return m_tasks.length() > 0; }, kBoxWaitMs));
    EXPECT_EQ(m_tasks.at(1).url, "https://" + kCdn + kClip);
}

}  // namespace
}  // namespace fl::test
