// A download that fails because of what the server sent (no video, a stream the engine
// refuses) is told to the user once the failure has been applied, never while the engine
// thread that reported it still waits; every failure keeps its task, whose row's tooltip says
// why.

#include <QString>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "MainWindowFixture.h"
#include "platform/gui/Dialogs.h"
#include "text/GbkLiteral.h"

namespace fl::test {
namespace {

struct ShownBox {
    QString text;
    QString title;
    int style = 0;
};

class FailureNoticeTest : public MainWindowTest {
  protected:
    void SetUp() override {
        setMessageBoxHandler(
            [this](QWidget*, const QString& text, const QString& title, int style) {
                if (onShow) onShow();
                shown.push_back({text, title, style});
                return 1;
            });
    }
    void TearDown() override { setMessageBoxHandler({}); }

    std::vector<ShownBox> shown;
    std::function<void()> onShow;
};

TEST_F(FailureNoticeTest, WhatTheServerSentIsToldOnceTheFailureIsApplied) {
    struct Case {
        const char* what;
        EngineFailure failure;
        QString expected;  // empty: no message
        QString toolTip;
    };
    const Case cases[] = {
        {"page",
         {FailureKind::NotVideo, "网页"_gbk},
         QStringLiteral(u"“片名.mp4”下载的不是视频文件（服务器送来的是网页），已停止。"),
         QStringLiteral(u"下载失败：网页")},
        {"image",
         {FailureKind::NotVideo, "图片"_gbk},
         QStringLiteral(u"“片名.mp4”下载的不是视频文件（服务器送来的是图片），已停止。"),
         QStringLiteral(u"下载失败：图片")},
        {"live stream",
         {FailureKind::Stream, "直播流"_gbk},
         QStringLiteral(u"“片名.mp4”下载失败：直播流。"),
         QStringLiteral(u"下载失败：直播流")},
        {"protected stream",
         {FailureKind::Stream, "受版权保护 (DRM)"_gbk},
         QStringLiteral(u"“片名.mp4”下载失败：受版权保护 (DRM)。"),
         QStringLiteral(u"下载失败：受版权保护 (DRM)")},
        {"stream refused for no reason given",
         {FailureKind::Stream, ""},
         QStringLiteral(u"“片名.mp4”下载失败：无法保存该视频流。"),
         QStringLiteral(u"下载失败：无法保存该视频流")},
        {"network",
         {FailureKind::Network, "连接超时"_gbk},
         QString(),
         QStringLiteral(u"下载失败：连接超时")},
        {"error status",
         {FailureKind::HttpError, "HTTP 403"},
         QString(),
         QStringLiteral(u"下载失败：HTTP 403")},
        // Without the engine's text, a phrase for the kind.
        {"error status of no text",
         {FailureKind::HttpError, ""},
         QString(),
         QStringLiteral(u"下载失败：服务器拒绝了请求")},
        {"local file of no text",
         {FailureKind::LocalFile, ""},
         QString(),
         QStringLiteral(u"下载失败：无法写入本地文件")},
        {"other of no text",
         {FailureKind::Other, ""},
         QString(),
         QStringLiteral(u"下载失败：下载未能完成")},
        {"no reason", {FailureKind::None, ""}, QString(), QStringLiteral(u"下载失败")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shown.clear();
        resizeTaskList(tasks, 0);
        list().setRowCount(0);
        FakeEngineTask& fake =
            addTask({.state = kStateDownloading, .fileName = "片名.mp4"_gbk, .active = true});
        fake.failure = c.failure;
        engine.fireEvent(fake, ConnectionFailed);
        ASSERT_EQ(tasks.length(), 1);  // kept as any failed task
        EXPECT_EQ(tasks.at(1).state, kStateFailed);
        // The name cell shows the name above the reason.
        for (int column = 0; column < TaskTableView::kColumns; ++column) {
            const QString want =
                column == kColumnName ? QStringLiteral(u"片名.mp4\n") + c.toolTip : c.toolTip;
            EXPECT_EQ(list().cellToolTip(0, column), want) << "column " << column;
        }
        EXPECT_TRUE(shown.empty());  // not from inside the event
        processEvents();
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(shown.empty());
            continue;
        }
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, c.expected);
        EXPECT_EQ(shown[0].title, QStringLiteral(u"提示"));
        EXPECT_EQ(shown[0].style, kMessageBoxInformation);
    }
}

TEST_F(FailureNoticeTest, TheNoticeWaitsUntilTheEngineThreadIsLetGo) {
    FakeEngineTask& fake =
        addTask({.state = kStateDownloading, .fileName = "片名.mp4"_gbk, .active = true});
    fake.failure = {FailureKind::NotVideo, "网页"_gbk};
    std::atomic<bool> released{false};
    bool releasedWhenShown = false;
    // Shown inside the engine thread's blocking call, the box would wait here for a thread
    // that waits for it; the bound turns that into a failed expectation instead of a hang.
    onShow = [&] {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!released && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        releasedWhenShown = released;
    };
    std::thread engineThread([&] {
        engine.fireEvent(fake, ConnectionFailed);
        released = true;
    });
    while (shown.empty()) processEvents();
    engineThread.join();
    EXPECT_TRUE(releasedWhenShown);
    ASSERT_EQ(tasks.length(), 1);
    EXPECT_EQ(tasks.at(1).state, kStateFailed);
}

}  // namespace
}  // namespace fl::test
