/*
 * Tests the update check in three ways. judgeVersionResponse is checked on raw header and body
 * bytes and must sort them into up to date, new version or failed. checkForNewVersion is run end
 * to end against a local HTTP server, while SeamRecorder intercepts the message box and the shell
 * open. versionFileAddress is checked with and without an override. The update-server override set
 * by setUpdateServerForTesting is shared state: every test that sets it clears it again with an
 * empty value, so later tests see the default address.
 */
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

// One 200 header block, reused as the headers of cases whose bodies have different lengths.
constexpr char kOk[] = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n";

// The status decides failure first. After that, only a body that is exactly "2.0" up to any zero
// byte is up to date; anything else means a new version. When headers hold several responses, the
// last one counts.
TEST(VersionCheckTest, JudgesTheResponseByStatusThenByExactBody) {
    struct Case {
        const char* what;
        std::string headers;
        Bytes body;
        VersionCheckOutcome outcome;
    };
    // 5000 spaces with no status line at all, judged Failed.
    const std::string blanks(5000, ' ');
    const Case cases[] = {
        {.what = "same version",
         .headers = kOk,
         .body = "2.0",
         .outcome = VersionCheckOutcome::UpToDate},
        {.what = "zero byte ends the text",
         .headers = kOk,
         .body = std::string("2.0\0junk", 8),
         .outcome = VersionCheckOutcome::UpToDate},
        {.what = "HTTP/1.0 answer",
         .headers = "HTTP/1.0 200 OK\r\n\r\n",
         .body = "2.0",
         .outcome = VersionCheckOutcome::UpToDate},
        {.what = "last response after a redirect counts",
         .headers = "HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\nHTTP/1.1 200 OK\r\n\r\n",
         .body = "2.0",
         .outcome = VersionCheckOutcome::UpToDate},
        {.what = "newer version",
         .headers = kOk,
         .body = "2.1",
         .outcome = VersionCheckOutcome::NewVersion},
        {.what = "longer version",
         .headers = kOk,
         .body = "2.0.1",
         .outcome = VersionCheckOutcome::NewVersion},
        {.what = "line break",
         .headers = kOk,
         .body = "2.0\r\n",
         .outcome = VersionCheckOutcome::NewVersion},
        {.what = "byte-order mark",
         .headers = kOk,
         .body = "\xEF\xBB\xBF"
                 "2.0",
         .outcome = VersionCheckOutcome::NewVersion},
        {.what = "leading space",
         .headers = kOk,
         .body = " 2.0",
         .outcome = VersionCheckOutcome::NewVersion},
        {.what = "empty file",
         .headers = kOk,
         .body = "",
         .outcome = VersionCheckOutcome::NewVersion},
        {.what = "nothing received",
         .headers = blanks,
         .body = "",
         .outcome = VersionCheckOutcome::Failed},
        {.what = "no headers at all",
         .headers = "",
         .body = "2.0",
         .outcome = VersionCheckOutcome::Failed},
        {.what = "not found",
         .headers = "HTTP/1.1 404 Not Found\r\n\r\n",
         .body = "2.0",
         .outcome = VersionCheckOutcome::Failed},
        {.what = "server error",
         .headers = "HTTP/1.1 500 Internal Server Error\r\n\r\n",
         .body = "",
         .outcome = VersionCheckOutcome::Failed},
        {.what = "redirect not followed to the end",
         .headers = "HTTP/1.1 301 Moved\r\n\r\n",
         .body = "2.0",
         .outcome = VersionCheckOutcome::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SCOPED_TRACE tags any failure with the case name.
        EXPECT_EQ(judgeVersionResponse(c.body, c.headers), c.outcome);
    }
}

// Finds the wait window among the top-level widgets; null once it has been destroyed.
UpdateCheckWindow* liveUpdateCheckWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<UpdateCheckWindow*>(widget)) return window;
    return nullptr;
}

// Each case gets a fresh server and points the update address at it, or at a port nobody listens
// on. The wait window must be visible, painted and placed while the box is up. The project page
// may open only after the box, only for a new version, and the wait window must be gone at the
// end.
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
        {.what = "same version",
         .serve = Serve::Body,
         .body = "2.0",
         .message = u"当前版本为最新！",
         .opensProjectPage = false},
        {.what = "newer version",
         .serve = Serve::Body,
         .body = "2.1",
         .message = u"发现新版本，点击确认进入官网",
         .opensProjectPage = true},
        {.what = "line break",
         .serve = Serve::Body,
         .body = "2.0\r\n",
         .message = u"发现新版本，点击确认进入官网",
         .opensProjectPage = true},
        {.what = "not found",
         .serve = Serve::NotFound,
         .body = "",
         .message = u"检查更新失败，请检查网络连接后重试！",
         .opensProjectPage = false},
        {.what = "nobody listens",
         .serve = Serve::ClosedPort,
         .body = "",
         .message = u"检查更新失败，请检查网络连接后重试！",
         .opensProjectPage = false},
    };
    // Fails the test after 30 s, so a check that never returns cannot hang the run.
    test::TestWatchdog watchdog(std::chrono::seconds(30), "version check");
    // Main window at 50, 50 with the default 459 x 264 size.
    auto mainWindow = makeMainWindow(50, 50);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::HttpTestServer server;
        ASSERT_TRUE(server.listening());
        // Only Body cases publish the file; a NotFound case leaves the path unserved.
        if (c.serve == Serve::Body) server.serve("/tarnwick/wel.txt", c.body, "text/plain");
        setUpdateServerForTesting(c.serve == Serve::ClosedPort
                                      ? "http://127.0.0.1:" + std::to_string(test::closedPort())
                                      : server.url(""));

        // Created per case: its destructor at the end of the loop body clears both handlers.
        SeamRecorder seams;
        bool waitWindowShownDuringBox = false;
        bool waitWindowPainted = false;
        QPoint waitWindowAt;
        int openedDuringBox = -1;
        bool waitWindowAliveAtOpen = false;
        // Runs inside the recorded box call, so it sees the wait window as it is while the box
        // would be open.
        seams.onMessageBox = [&] {
            if (UpdateCheckWindow* window = liveUpdateCheckWindow()) {
                waitWindowShownDuringBox = window->isVisible();
                waitWindowPainted = window->wasPainted();
                waitWindowAt = window->frameGeometry().topLeft();
            }
            // Counts addresses opened before the box. It must be 0: the page opens only after the
            // box returns.
            openedDuringBox = static_cast<int>(seams.opened.size());
        };
        seams.onOpen = [&] { waitWindowAliveAtOpen = liveUpdateCheckWindow() != nullptr; };

        checkForNewVersion(mainWindow.get());
        // Cleared before the ASSERT below, because a failing ASSERT leaves the test at once and
        // would otherwise keep the override set for later tests.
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
        // The wait window is destroyed before checkForNewVersion returns.
        EXPECT_EQ(liveUpdateCheckWindow(), nullptr);
        // A ClosedPort case never contacts the server, so it has no request to check.
        if (c.serve != Serve::ClosedPort) {
            const auto requests = server.requestsFor("/tarnwick/wel.txt");
            // Exactly one GET per check, so the file is not fetched twice.
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].method, "GET");
        }
    }
}

TEST(VersionCheckTest, FetchesTheVersionFileFromTheProjectSite) {
    // The override replaces only the scheme, host and port; the path is appended. An empty
    // override restores the default.
    EXPECT_EQ(versionFileAddress(), "http://www.quillmoor-soft.test/tarnwick/wel.txt");
    setUpdateServerForTesting("http://127.0.0.1:8");
    EXPECT_EQ(versionFileAddress(), "http://127.0.0.1:8/tarnwick/wel.txt");
    setUpdateServerForTesting({});
    EXPECT_EQ(versionFileAddress(), "http://www.quillmoor-soft.test/tarnwick/wel.txt");
}

}  // namespace
}  // namespace fl
