/*
 * Tests a running HiddenBrowser against a local RecordingHttpServer fixture that serves a page
 * with an image, a second page and the image itself. Tests that only navigate reuse
 * sharedBrowser(); tests that start, stop, kill or misconfigure a browser build their own. Process
 * cleanup is checked through liveMembersOfGroup, which counts the live members of the browser's
 * process group from /proc, and profile cleanup through the folder found by profileDirOf while the
 * browser runs.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QUrl>
#include <QUrlQuery>
#include <array>

#include "BrowserTestSupport.h"
#include "NetworkIsolation.h"
#include "platform/browser/HiddenBrowser.h"
#include "support/QtTempFolder.h"

namespace fl {
namespace {

using test::kLoadTimeoutMs;
using test::profileDirOf;
using test::sharedBrowser;
using test::startAndWaitReady;
using test::waitUntil;

// Processes of the group (dead ones waiting to be reaped do not count).
int liveMembersOfGroup(qint64 group) {
    // Scans every numeric /proc entry; a process that exits between the listing and the open is
    // skipped by the failed open.
    int count = 0;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool numeric = false;
        entry.toLongLong(&numeric);
        if (!numeric) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        QByteArray text = stat.readAll();
        // After the name in parentheses: state, parent, group.
        QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // Zombie (Z) and dead (X) processes are skipped so only running ones count; taking the
        // last ')' keeps a name holding ')' or spaces from shifting the fields.
        if (fields.size() > 2 && fields[0] != "Z" && fields[0] != "X" &&
            fields[2].toLongLong() == group)
            ++count;
    }
    return count;
}

class HiddenBrowserTest : public testing::Test {
  protected:
    // page.html pulls /pixel.png, so a request for the image shows the page was parsed, not just
    // fetched.
    void SetUp() override {
        ASSERT_TRUE(test::networkIsolated()) << "a browser test needs a private network namespace: "
                                             << test::networkIsolationError();
        test::servePage(m_server, "/page.html",
                        {"text/html", "<!doctype html><title>p</title><img src=\"/pixel.png\">"});
        test::servePage(m_server, "/second.html", {"text/html", "<!doctype html><title>s</title>"});
        test::servePage(m_server, "/pixel.png", {"image/png", QByteArray(64, 'x')});
    }

    QString address(const char* path) const {
        return QString::fromLatin1(test::originOf(m_server) + path);
    }

    test::HttpTestServer m_server;
};

// Runs on the shared browser; the startup time is printed for information only, and a load timeout
// prints the request lines the server saw.
TEST_F(HiddenBrowserTest, NavigationLoadsThePageAndItsSubresources) {
    HiddenBrowser& browser = sharedBrowser();
    ASSERT_TRUE(browser.isReady());
    EXPECT_GT(browser.pid(), 0);
    EXPECT_GE(browser.startupMilliseconds(), 0);
    std::printf("browser ready %lld ms after launch\n",
                static_cast<long long>(browser.startupMilliseconds()));
    QSignalSpy loaded(&browser, &HiddenBrowser::loaded);
    browser.navigate(address("/page.html"));
    ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }, kLoadTimeoutMs))
        << test::requestLinesOf(m_server).join('\n').constData();
    EXPECT_EQ(loaded.first().first().toString(), address("/page.html"));
    EXPECT_TRUE(test::receivedPath(m_server, "/page.html"));
    EXPECT_TRUE(test::receivedPath(m_server, "/pixel.png"));
}

// A browser of its own, because setAddress() must come before ready. Only page.html requests
// pixel.png, so the image request shows the last address loaded, and the first one must never
// reach the server.
TEST_F(HiddenBrowserTest, AddressSetBeforeReadyIsLoadedOnceReadyAndLastOneWins) {
    HiddenBrowser browser;
    QSignalSpy loaded(&browser, &HiddenBrowser::loaded);
    ASSERT_TRUE(browser.start());
    browser.setAddress(address("/second.html"));
    browser.setAddress(address("/page.html"));
    ASSERT_TRUE(
        waitUntil([&] { return test::receivedPath(m_server, "/pixel.png"); }, kLoadTimeoutMs));
    EXPECT_FALSE(test::receivedPath(m_server, "/second.html"));
}

TEST_F(HiddenBrowserTest, SecondAddressReplacesTheFirstPage) {
    HiddenBrowser& browser = sharedBrowser();
    ASSERT_TRUE(browser.isReady());
    QSignalSpy loaded(&browser, &HiddenBrowser::loaded);
    browser.setAddress(address("/page.html"));
    // The loaded count accumulates, so 1 and then 2 mark each page in turn.
    ASSERT_TRUE(waitUntil([&] { return loaded.count() == 1; }, kLoadTimeoutMs));
    browser.setAddress(address("/second.html"));
    ASSERT_TRUE(waitUntil([&] { return loaded.count() == 2; }, kLoadTimeoutMs));
    EXPECT_EQ(loaded.at(1).first().toString(), address("/second.html"));
    EXPECT_TRUE(test::receivedPath(m_server, "/second.html"));
}

TEST_F(HiddenBrowserTest, WithAProxyEveryRequestGoesThroughIt) {
    // A second server acts as the proxy and serves the same paths, so the page and its image load
    // only if the requests go through it.
    test::HttpTestServer proxy;
    test::servePage(proxy, "/page.html", {"text/html", "<!doctype html><img src=\"/pixel.png\">"});
    test::servePage(proxy, "/pixel.png", {"image/png", QByteArray(64, 'x')});
    HiddenBrowser browser;
    ASSERT_TRUE(startAndWaitReady(browser, proxy.port()));
    browser.navigate(address("/page.html"));
    ASSERT_TRUE(waitUntil([&] { return test::receivedPath(proxy, "/pixel.png"); }, kLoadTimeoutMs));
    // Loopback addresses too: the proxy sees them in absolute form, the server nothing.
    EXPECT_TRUE(test::requestLinesOf(proxy).contains("GET " + test::originOf(m_server) +
                                                     "/page.html HTTP/1.1"));
    EXPECT_TRUE(test::requestLinesOf(m_server).isEmpty());
    // The browser sends nothing of its own (updates, time queries), also a moment later.
    waitUntil([] { return false; }, 1000);
    for (const QByteArray& line : test::requestLinesOf(proxy))
        EXPECT_TRUE(line.startsWith("GET " + test::originOf(m_server) + "/")) << line.constData();
}

TEST_F(HiddenBrowserTest, SampleServicePagePlayerFetchesItsVideo) {
    QProcess service;
    // The service's first stdout line is taken as the page address, whose file_uuid query item
    // names the video to look for.
    service.start(QStringLiteral(FL_PYTHON),
                  {QStringLiteral(FL_SAMPLE_SERVICE), QStringLiteral("0")});
    ASSERT_TRUE(service.waitForStarted(10000));
    ASSERT_TRUE(waitUntil([&] { return service.canReadLine(); }, 10000));
    QString page = QString::fromLatin1(service.readLine().trimmed());
    ASSERT_TRUE(page.contains(QLatin1String("/v/hero/index.html?file_uuid=")));
    QString uuid = QUrlQuery(QUrl(page)).queryItemValue(QStringLiteral("file_uuid"));

    HiddenBrowser& browser = sharedBrowser();
    ASSERT_TRUE(browser.isReady());
    QElapsedTimer clock;
    clock.start();
    browser.setAddress(page);
    // The request log line ends with the status: the whole file or a range of it.
    const QRegularExpression videoRequest(
        QStringLiteral("\"GET /vcloud/hero/%1\\.mp4\\?sign=[0-9a-f]+ HTTP/1.1\" 20[06]").arg(uuid));
    QByteArray log;
    // Standard error is appended on each poll because a log line can span reads; status 200 or 206
    // both count as fetched.
    bool fetched = waitUntil(
        [&] {
            log += service.readAllStandardError();
            return videoRequest.match(QString::fromLatin1(log)).hasMatch();
        },
        kLoadTimeoutMs);
    std::printf("video requested %lld ms after the page address was set\n",
                static_cast<long long>(clock.elapsed()));
    // Killed before the result is checked, so the service does not outlive a failing test.
    service.kill();
    service.waitForFinished(5000);
    EXPECT_TRUE(fetched) << log.constData();
}

TEST_F(HiddenBrowserTest, UnreachableAddressReportsANavigationFailure) {
    // The error must name a refused connection while failed stays silent and the browser keeps
    // running: one bad page does not end the browser.
    const quint16 closedPort = test::closedPort();
    HiddenBrowser& browser = sharedBrowser();
    ASSERT_TRUE(browser.isReady());
    QSignalSpy navigationFailed(&browser, &HiddenBrowser::navigationFailed);
    QSignalSpy failed(&browser, &HiddenBrowser::failed);
    QString url = QStringLiteral("http://127.0.0.1:%1/page.html").arg(closedPort);
    browser.navigate(url);
    ASSERT_TRUE(waitUntil([&] { return navigationFailed.count() > 0; }, kLoadTimeoutMs));
    EXPECT_EQ(navigationFailed.first().at(0).toString(), url);
    EXPECT_TRUE(navigationFailed.first().at(1).toString().contains(QLatin1String("REFUSED")));
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_TRUE(browser.isRunning());
}

TEST_F(HiddenBrowserTest, StopOrDestructionLeavesNoProcessAndNoProfile) {
    // Same checks for stop() and for destruction; pid and profile are taken while it runs, since
    // pid() is -1 after stop().
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "stopped");
        auto browser = std::make_unique<HiddenBrowser>();
        ASSERT_TRUE(startAndWaitReady(*browser));
        qint64 pid = browser->pid();
        QString profile = profileDirOf(pid);
        ASSERT_FALSE(profile.isEmpty());
        ASSERT_TRUE(QDir(profile).exists());
        // Its zygotes and utility processes are up by the time it answers.
        EXPECT_GT(liveMembersOfGroup(pid), 1);
        QSignalSpy failed(browser.get(), &HiddenBrowser::failed);
        if (destroy) {
            browser.reset();
        } else {
            browser->stop();
            EXPECT_FALSE(browser->isRunning());
            EXPECT_EQ(browser->pid(), -1);
        }
        // The group id is the browser's pid, so this waits up to 2 s for every process in that
        // group to exit.
        EXPECT_TRUE(waitUntil([&] { return liveMembersOfGroup(pid) == 0; }, 2000));
        EXPECT_FALSE(QDir(profile).exists());
        // Delivers queued signals before failed is checked; after reset() the browser is gone, so
        // only the stop() path checks that a requested stop emits no failure.
        QCoreApplication::processEvents();
        if (browser) {
            EXPECT_TRUE(failed.isEmpty());
        }
    }
}

TEST_F(HiddenBrowserTest, KilledBrowserIsReportedAndCleanedUp) {
    HiddenBrowser browser;
    ASSERT_TRUE(startAndWaitReady(browser));
    qint64 pid = browser.pid();
    QString profile = profileDirOf(pid);
    QSignalSpy failed(&browser, &HiddenBrowser::failed);
    // SIGKILL goes to the main process only; the browser must notice by itself, emit failed with a
    // non-empty message and stop running.
    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
    ASSERT_TRUE(waitUntil([&] { return failed.count() > 0; }, 5000));
    EXPECT_FALSE(failed.first().first().toString().isEmpty());
    EXPECT_FALSE(browser.isRunning());
    // The group has been sent SIGKILL; its members take a moment to die.
    EXPECT_TRUE(waitUntil([&] { return liveMembersOfGroup(pid) == 0; }, 2000));
    EXPECT_FALSE(QDir(profile).exists());
    // Asking a dead browser for a page is an error too, never a silent wait.
    browser.setAddress(address("/page.html"));
    EXPECT_TRUE(waitUntil([&] { return failed.count() == 2; }, 1000));
}

TEST_F(HiddenBrowserTest, BrokenBrowserProgramsFailPromptly) {
    test::TempFolder dir;
    QString silent = test::qtFilePath(dir, QStringLiteral("silent"));
    QString notExecutable = test::qtFilePath(dir, QStringLiteral("plain"));
    // Both files get the same script, but only silent is made executable (0700), so plain cannot
    // be launched while silent starts and never answers.
    for (const QString& path : {silent, notExecutable}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexec sleep 30\n");
    }
    ASSERT_EQ(chmod(QFile::encodeName(silent).constData(), 0700), 0);

    struct Case {
        const char* name;
        QString binary;
        bool launches;
    };
    // Missing and non-executable binaries make start() return false; /bin/false and the silent
    // script launch and then fail, by exiting or by outlasting the 1000 ms answer timeout. Each
    // case must emit failed once within 3 s and never ready.
    const std::array<Case, 4> cases{{
        {"missing", test::qtFilePath(dir, QStringLiteral("no-such-browser")), false},
        {"not executable", notExecutable, false},
        {"exits at once", QStringLiteral("/bin/false"), true},
        {"never answers", silent, true},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HiddenBrowser browser;
        browser.setBinaryPath(c.binary);
        browser.setAnswerTimeout(1000);
        QSignalSpy failed(&browser, &HiddenBrowser::failed);
        QSignalSpy ready(&browser, &HiddenBrowser::ready);
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(browser.start(), c.launches);
        qint64 pid = browser.pid();
        ASSERT_TRUE(waitUntil([&] { return failed.count() > 0; }, 5000));
        EXPECT_LT(clock.elapsed(), 3000);
        EXPECT_EQ(failed.count(), 1);
        EXPECT_TRUE(ready.isEmpty());
        EXPECT_FALSE(browser.isRunning());
        // Only a launched case has a process group, whose members must all be gone.
        if (c.launches) {
            EXPECT_EQ(liveMembersOfGroup(pid), 0);
        }
    }
}

}  // namespace
}  // namespace fl
