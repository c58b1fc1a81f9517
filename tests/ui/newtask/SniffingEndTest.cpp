// How the window's sniffing ends without a video: a page that cannot be opened, a page that
// shows no video after its load, a page that never finishes loading. Each ends in editing
// with a plain message, so the user can correct the address.

#include "ChromiumRequests.h"
#include "SniffingFixture.h"
#include "ui/newtask/NewTaskTexts.h"

namespace fl::test {
namespace {

using SniffingEnd = SniffingFixture;

TEST_F(SniffingEnd, APageThatCannotBeOpenedEndsInEditing) {
    struct Case {
        QString error;
        QString words;  // the reason in plain words, before the browser's own
    };
    const Case cases[] = {
        {.error = QStringLiteral("net::ERR_NAME_NOT_RESOLVED"),
         .words = QStringLiteral("找不到该网站")},
        {.error = QStringLiteral("net::ERR_CONNECTION_REFUSED"),
         .words = QStringLiteral("网站拒绝连接")},
        {.error = QStringLiteral("net::ERR_CONNECTION_RESET"),
         .words = QStringLiteral("与网站的连接中断")},
        {.error = QStringLiteral("net::ERR_CERT_AUTHORITY_INVALID"),
         .words = QStringLiteral("网站的安全证书无法验证")},
        {.error = QStringLiteral("net::ERR_UNKNOWN_THING"),
         .words = QStringLiteral("网页无法加载")},
        {.error = QStringLiteral("HTTP 404"), .words = QStringLiteral("网页不存在")},
        {.error = QStringLiteral("HTTP 502"), .words = QStringLiteral("无法连接到该网站")},
        {.error = QStringLiteral("HTTP 500"), .words = QStringLiteral("网站回答了错误")},
    };
    for (const auto& [error, words] : cases) {
        const std::string what = error.toStdString();
        startSniffing();
        // About another address (the neutral page, an earlier page): not this page's fate.
        emit browser().navigationFailed(QStringLiteral("about:blank"),
                                        QStringLiteral("net::ERR_ABORTED"));
        QCoreApplication::processEvents();
        EXPECT_TRUE(m_boxes.empty()) << what;
        EXPECT_TRUE(interceptor().isIntercepting()) << what;

        emit browser().navigationFailed(pageUrl(), error);
        ASSERT_EQ(m_boxes.size(), 1u) << what;
        EXPECT_EQ(m_boxes[0].text,
                  QStringLiteral("无法打开该网页：%1（%2），请检查视频网址。").arg(words, error))
            << what;
        EXPECT_EQ(m_boxes[0].title, QStringLiteral("提示")) << what;
        expectEditing(what.c_str());
    }
}

TEST_F(SniffingEnd, NoVideoRequestAfterTheLoadEndsInEditing) {
    NewTaskWindowOptions options;
    options.playbackDelayMs = 100;
    options.pressDelayMs = 100;
    options.noVideoTimeoutMs = 1500;
    // The real page loads; its player is nudged (play, then press) and nothing comes.
    startSniffing(options);
    ASSERT_TRUE(waitForBox());
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text,
              QStringLiteral("页面加载后 2 秒内没有发现视频，请确认网址是视频播放页。"));
    EXPECT_FALSE(control<QTimer>(u"时钟_懒播放")->isActive());
    EXPECT_FALSE(control<QTimer>(u"时钟_超时")->isActive());
    expectEditing("no video");

    // Editing goes on: a second try of the corrected address sniffs again.
    button(u"按钮1")->click();
    EXPECT_TRUE(interceptor().isIntercepting());
    EXPECT_EQ(message(), QStringLiteral("分析视频地址中.."));
}

TEST_F(SniffingEnd, AVideoRequestAwaitingItsAnswerHoldsTheTimeOut) {
    NewTaskWindowOptions options;
    options.noVideoTimeoutMs = 200;
    options.answerWaitMs = 3000;
    startSniffing(options);
    emit browser().loaded(pageUrl());
    feed(41, chromium::video("/vcloud/2f/clip.mp4"), true);
    // No answer ever comes: after the wait the media element's request is taken.
    ASSERT_TRUE(waitUntil([&] { return m_tasks.length() > 0; }, kBoxWaitMs));
    EXPECT_EQ(m_tasks.at(1).url, "https://" + chromium::kCdn + "/vcloud/2f/clip.mp4");
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(SniffingEnd, APageThatNeverFinishesLoadingEndsInEditing) {
    // Takes the connection and the request, and never answers.
    HttpTestServer silent([](const HttpRequestRecord&) { return HttpReply{.hold = true}; });
    ASSERT_TRUE(silent.listening());
    NewTaskWindowOptions options;
    options.pageLoadTimeoutMs = 1500;
    startSniffing(options, QStringLiteral("http://127.0.0.1:%1/v/hero").arg(silent.port()));
    ASSERT_TRUE(waitForBox());
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, QStringLiteral("网页长时间没有加载完成，请检查视频网址和网络。"));
    expectEditing("never loads");
}

}  // namespace
}  // namespace fl::test
