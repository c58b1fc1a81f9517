#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <string>

#include "WindowProbe.h"
#include "platform/gui/Dialogs.h"
#include "support/HttpTestServer.h"
#include "support/TestWatchdog.h"
#include "ui/about/ProjectSite.h"
#include "ui/about/UpdateCheckWindow.h"
#include "ui/about/VersionCheck.h"

namespace fl {
namespace {

using test::makeMainWindow;
using test::SeamRecorder;

constexpr char kOk[] = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n";

TEST(VersionCheckTest, JudgesTheResponseByStatusThenByExactBody) {
    struct Case {
        const char* what;
        std::string headers;
        Bytes body;
        VersionCheckOutcome outcome;
    };
    const std::string blanks(5000, ' ');
    const Case cases[] = {
        {"same version", kOk, "2.0", VersionCheckOutcome::UpToDate},
        {"zero byte ends the text", kOk, std::string("2.0\0junk", 8),
         VersionCheckOutcome::UpToDate},
        {"HTTP/1.0 answer", "HTTP/1.0 200 OK\r\n\r\n", "2.0", VersionCheckOutcome::UpToDate},
        {"last response after a redirect counts",
         "HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\nHTTP/1.1 200 OK\r\n\r\n", "2.0",
         VersionCheckOutcome::UpToDate},
        {"newer version", kOk, "2.1", VersionCheckOutcome::NewVersion},
        {"longer version", kOk, "2.0.1", VersionCheckOutcome::NewVersion},
        {"line break", kOk, "2.0\r\n", VersionCheckOutcome::NewVersion},
        {"byte-order mark", kOk,
         "\xEF\xBB\xBF"
         "2.0",
         VersionCheckOutcome::NewVersion},
        {"leading space", kOk, " 2.0", VersionCheckOutcome::NewVersion},
        {"empty file", kOk, "", VersionCheckOutcome::NewVersion},
        {"nothing received", blanks, "", VersionCheckOutcome::Failed},
        {"no headers at all", "", "2.0", VersionCheckOutcome::Failed},
        {"not found", "HTTP/1.1 404 Not Found\r\n\r\n", "2.0", VersionCheckOutcome::Failed},
        {"server error", "HTTP/1.1 500 Internal Server Error\r\n\r\n", "",
         VersionCheckOutcome::Failed},
        {"redirect not followed to the end", "HTTP/1.1 301 Moved\r\n\r\n", "2.0",
         VersionCheckOutcome::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(judgeVersionResponse(c.body, c.headers), c.outcome);
    }
}

UpdateCheckWindow* liveUpdateCheckWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<UpdateCheckWindow*>(widget)) return window;
    return nullptr;
}

TEST(VersionCheckTest, TellsTheOutcomeOfTheCheckAgainstTheServer) {
    enum class Serve { Body, NotFound, ClosedPort };
    struct Case {
        const char* what;
        Serve serve;
        const char* body;
        const char16_t* message;
        bool opensProjectPage;
    };
    const Case cases[] = {
        {"same version", Serve::Body, "2.0", u"当前版本为最新！", false},
        {"newer version", Serve::Body, "2.1", u"发现新版本，点击确认进入官网", true},
        {"line break", Serve::Body, "2.0\r\n", u"发现新版本，点击确认进入官网", true},
        {"not found", Serve::NotFound, "", u"检查更新失败，请检查网络连接后重试！", false},
        {"nobody listens", Serve::ClosedPort, "", u"检查更新失败，请检查网络连接后重试！", false},
    };
    test::TestWatchdog watchdog(std::chrono::seconds(30), "version check");
    auto mainWindow = makeMainWindow(50, 50);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::HttpTestServer server;
        ASSERT_TRUE(server.listening());
        if (c.serve == Serve::Body) server.serve("/tarnwick/wel.txt", c.body, "text/plain");
        setUpdateServerForTesting(c.serve == Serve::ClosedPort
                                      ? "http://127.0.0.1:" + std::to_string(test::closedPort())
                                      : server.url(""));

        SeamRecorder seams;
        bool waitWindowShownDuringBox = false;
        bool waitWindowPainted = false;
        QPoint waitWindowAt;
        int openedDuringBox = -1;
        bool waitWindowAliveAtOpen = false;
        seams.onMessageBox = [&] {
            if (UpdateCheckWindow* window = liveUpdateCheckWindow()) {
                waitWindowShownDuringBox = window->isVisible();
                waitWindowPainted = window->wasPainted();
                waitWindowAt = window->frameGeometry().topLeft();
            }
            openedDuringBox = static_cast<int>(seams.opened.size());
        };
        seams.onOpen = [&] { waitWindowAliveAtOpen = liveUpdateCheckWindow() != nullptr; };

        checkForNewVersion(mainWindow.get());
        setUpdateServerForTesting({});

        ASSERT_EQ(seams.boxes.size(), 1u);
        EXPECT_EQ(seams.boxes[0].text, QString::fromUtf16(c.message));
        EXPECT_EQ(seams.boxes[0].title, QStringLiteral("提示"));
        EXPECT_EQ(seams.boxes[0].style, kMessageBoxInformation);
        EXPECT_EQ(seams.boxes[0].owner, mainWindow.get());
        EXPECT_TRUE(waitWindowShownDuringBox);
        EXPECT_TRUE(waitWindowPainted);
        EXPECT_EQ(waitWindowAt, QPoint(175, 137));  // 50 + 125.5 and 50 + 87
        EXPECT_EQ(openedDuringBox, 0);
        if (c.opensProjectPage) {
            EXPECT_EQ(seams.opened,
                      QStringList{QStringLiteral("http://www.quillmoor-soft.test/quillmoor")});
            EXPECT_TRUE(waitWindowAliveAtOpen);
        } else {
            EXPECT_TRUE(seams.opened.isEmpty());
        }
        EXPECT_EQ(liveUpdateCheckWindow(), nullptr);
        if (c.serve != Serve::ClosedPort) {
            const auto requests = server.requestsFor("/tarnwick/wel.txt");
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].method, "GET");
        }
    }
}

TEST(VersionCheckTest, FetchesTheVersionFileFromTheProjectSite) {
    EXPECT_EQ(versionFileAddress(), "http://www.quillmoor-soft.test/tarnwick/wel.txt");
    setUpdateServerForTesting("http://127.0.0.1:8");
    EXPECT_EQ(versionFileAddress(), "http://127.0.0.1:8/tarnwick/wel.txt");
    setUpdateServerForTesting({});
    EXPECT_EQ(versionFileAddress(), "http://www.quillmoor-soft.test/tarnwick/wel.txt");
}

}  // namespace
}  // namespace fl
