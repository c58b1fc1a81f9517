// The program started as a process: the name marker, the second start's hand-over, and a
// first instance killed outright. Each process gets a folder of its own for the runtime
// lock, the provider installation, the engine's identity counter and the test log
// (FERNLATCH_TEST_LOG, see src/app/TestHooks.h).

#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <memory>

#include "platform/capture/EmbeddedProvider.h"
#include "platform/capture/ProviderInstaller.h"
#include "support/QtTempFolder.h"
#include "support/TestWatchdog.h"
#include "text/GbkLiteral.h"

namespace fl::test {
namespace {

// The program under test, its path supplied at compile time through FERNLATCH_EXE.
const QString kProgram = QStringLiteral(FERNLATCH_EXE);

// Each test gets a fresh root folder; all instances started in one test share its runtime, data,
// state and tmp folders, so they meet the same lock and socket.
class ProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* sub : {"run", "data", "state", "tmp", "bin", "cwd/config", "bare"})
            QDir(qtPath(root)).mkpath(QString::fromLatin1(sub));
        // The runtime folder is restricted to its owner, as XDG runtime folders are expected to
        // be.
        QFile::setPermissions(qtFilePath(root, QStringLiteral("run")), QFileDevice::ReadOwner |
                                                                           QFileDevice::WriteOwner |
                                                                           QFileDevice::ExeOwner);
    }
    void TearDown() override {
        // Kills whatever a test left running, so no child outlives its test.
        for (auto& p : processes) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    QString logFile(int n) const { return qtFilePath(root, QStringLiteral("log%1").arg(n)); }
    // Empty while the program has not yet written its log, so callers can poll it.
    QString log(int n) const {
        QFile f(logFile(n));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Starts instance n of the program (log n) in the given current folder.
    QProcess& start(int n, const QString& program = kProgram, const QString& cwd = {}) {
        auto p = std::make_unique<QProcess>();
        // Starts from the inherited environment, then points every folder the program writes to
        // inside root.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), qtFilePath(root, QStringLiteral("run")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), qtFilePath(root, QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), qtFilePath(root, QStringLiteral("state")));
        env.insert(QStringLiteral("TMPDIR"), qtFilePath(root, QStringLiteral("tmp")));
        env.insert(QStringLiteral("FERNLATCH_TEST_LOG"), logFile(n));
        // The program speaks Chinese whatever the system's language.
        env.insert(QStringLiteral("LANG"), QStringLiteral("C"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        // Leaves LANG and LC_ALL as the only language settings the child receives.
        env.remove(QStringLiteral("LANGUAGE"));
        p->setProcessEnvironment(env);
        // Defaults to root/cwd, whose config subfolder holds the hwnd file and task list the tests
        // inspect.
        p->setWorkingDirectory(cwd.isEmpty() ? qtFilePath(root, QStringLiteral("cwd")) : cwd);
        p->setProgram(program);
        p->start();
        // EXPECT rather than ASSERT, since the function must return a reference; the process is
        // kept either way, so TearDown still stops it.
        EXPECT_TRUE(p->waitForStarted(10000));
        processes.push_back(std::move(p));
        // Each QProcess lives in its own heap block, so this reference stays valid when later
        // starts grow the vector.
        return *processes.back();
    }
    // The handle of instance n once its window shows, or 0.
    QString waitReady(int n) {
        QString handle;
        (void)QTest::qWaitFor(
            [&] {
                // The whole log is reread on each poll; the text after "ready " is the window
                // handle. Returns empty after 20 seconds without such a line.
                for (const QString& line : log(n).split(u'\n'))
                    if (line.startsWith(QStringLiteral("ready "))) handle = line.mid(6);
                return !handle.isEmpty();
            },
            20000);
        return handle;
    }
    bool finishesWithZero(QProcess& p) {
        // True only for an exit within 20 seconds, not crashed or killed, with code 0.
        return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit &&
               p.exitCode() == 0;
    }

    // Members are destroyed in reverse order, so the processes go before root removes their
    // folders; the watchdog stops a test running past 55 seconds.
    TestWatchdog watchdog{std::chrono::seconds(55)};
    TempFolder root;
    std::vector<std::unique_ptr<QProcess>> processes;
};

TEST_F(ProcessTest, OnlyTheNameMarkerInItsFolderLetsTheProgramStart) {
    struct Case {
        const char* what;
        bool marker;
    };
    const Case cases[] = {{.what = "renamed copy without marker", .marker = false},
                          {.what = "renamed copy with marker", .marker = true}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++n;
        // Each case has its own bin folder and log number, so the second never sees the first's
        // marker or log.
        const QString folder = qtFilePath(root, QStringLiteral("bin%1").arg(n));
        QDir().mkpath(folder);
        const QString copy = folder + QStringLiteral("/renamed");
        ASSERT_TRUE(QFile::copy(kProgram, copy));
        if (c.marker) {
            QFile marker(folder + QStringLiteral("/fernlatch"));
            // Opening for writing creates an empty file; only its existence differs between the
            // cases.
            ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        }
        QProcess& p = start(n, copy);
        if (!c.marker) {
            EXPECT_TRUE(finishesWithZero(p));
            // Without the marker the program logs exactly one message-box line and exits with 0
            // without writing the hwnd file.
            EXPECT_EQ(log(n),
                      QStringLiteral("messagebox\t抱歉\t本程序已经被破坏或者被修改名字，"
                                     "请重新下载或尝试更改文件名为'fernlatch'！\t64\t确定\n"));
            EXPECT_FALSE(QFile::exists(qtFilePath(root, QStringLiteral("cwd/config/hwnd"))));
        } else {
            EXPECT_FALSE(waitReady(n).isEmpty());
            // Reaching ready is all this case needs, so the instance is killed at once.
            p.kill();
            p.waitForFinished(5000);
        }
    }
}

TEST_F(ProcessTest, ASecondStartRestoresTheFirstWindowAndEnds) {
    start(1);
    const QString handle = waitReady(1);
    ASSERT_FALSE(handle.isEmpty());
    // The first instance records its window handle in config/hwnd, which must match the handle it
    // logged.
    QFile hwnd(qtFilePath(root, QStringLiteral("cwd/config/hwnd")));
    ASSERT_TRUE(hwnd.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLatin1(hwnd.readAll()), handle);

    QProcess& second = start(2);
    // The second instance hands over and exits with 0 without showing anything of its own.
    EXPECT_TRUE(finishesWithZero(second));
    EXPECT_TRUE(log(2).isEmpty());  // showed nothing
    // The hand-over reaches the first instance as a ShowWindow line for the recorded handle.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return log(1).contains(QStringLiteral("ShowWindow %1 1 normal").arg(handle)); },
        10000))
        << log(1).toStdString();
    // The first instance keeps running after restoring its window.
    EXPECT_EQ(processes[0]->state(), QProcess::Running);
}

TEST_F(ProcessTest, ASecondStartWithoutHandleFileEndsQuietly) {
    // bare has no config folder, so the first instance cannot write its hwnd file there.
    const QString bare = qtFilePath(root, QStringLiteral("bare"));  // no config folder
    start(1, kProgram, bare);
    ASSERT_FALSE(waitReady(1).isEmpty());
    EXPECT_FALSE(QFile::exists(bare + QStringLiteral("/config/hwnd")));
    QProcess& second = start(2, kProgram, bare);
    EXPECT_TRUE(finishesWithZero(second));
    // Gives any stray hand-over time to reach the first instance before its absence is checked.
    QTest::qWait(300);
    EXPECT_FALSE(log(1).contains(QStringLiteral("ShowWindow")));
}

TEST_F(ProcessTest, AFirstInstanceKilledOutrightDoesNotLockOutTheNext) {
    QProcess& first = start(1);
    ASSERT_FALSE(waitReady(1).isEmpty());
    ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
    ASSERT_TRUE(first.waitForFinished(5000));
    start(2);
    EXPECT_FALSE(waitReady(2).isEmpty()) << log(2).toStdString();
}

TEST_F(ProcessTest, AClosedProgramRemovesTheProviderSavesItsListAndEndsWithZero) {
    const QString list = qtFilePath(root, QStringLiteral("cwd/config/edown.ini"));
    {
        QFile f(list);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The list is written in GBK with CR LF line ends: one task and a total of 1.
        f.write(
            "[1]\r\n下载地址=http://127.0.0.1:9/v.mp4\r\n对象信息=77\r\n下载状态=1\r\n"_gbk
            "保存路径=/tmp/\r\n文件名称=旧.mp4\r\n文件大小=100\r\n已下大小=0\r\n"_gbk
            "下载进度=12.00%\r\n已用时间=5\r\n[任务总数]\r\n列表总数=1\r\n"_gbk);
    }
    // Uses the same data folder the program gets as XDG_DATA_HOME, so isInstalled sees what the
    // program does there.
    const ProviderInstaller provider(embeddedProviderModule(),
                                     qtFilePath(root, QStringLiteral("data")).toStdString());
    QProcess& p = start(1);
    ASSERT_FALSE(waitReady(1).isEmpty());
    EXPECT_TRUE(QFile::exists(list));  // kept on disk during the run
    EXPECT_TRUE(provider.isInstalled());
    // The way a session's end closes it; the user's close runs the same handlers.
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    EXPECT_TRUE(finishesWithZero(p));
    // A clean end logs "saved" as its last line.
    EXPECT_TRUE(log(1).endsWith(QStringLiteral("saved\n")));
    EXPECT_FALSE(provider.isInstalled());
    QFile saved(list);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray text = saved.readAll();
    // The saved list still holds the task's file name and the total from the list written above.
    EXPECT_TRUE(text.contains("文件名称=旧.mp4"_gbk)) << text.constData();
    EXPECT_TRUE(text.contains("列表总数=1"_gbk));
}

// A kill leaves the list as the run kept it: a task downloading at the kill comes back
// Paused, and the resume bytes the start took back are still there for the next one.
TEST_F(ProcessTest, AProgramKilledOutrightLosesNoTask) {
    const QString config = qtFilePath(root, QStringLiteral("cwd/config/"));
    {
        QFile f(config + QStringLiteral("edown.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Two tasks, with download states 0 and 4; the resume file is named after task 1's value
        // 77.
        f.write(
            "[1]\r\n下载地址=http://127.0.0.1:9/a.mp4\r\n对象信息=77\r\n下载状态=0\r\n"_gbk
            "保存路径=/tmp/\r\n文件名称=甲.mp4\r\n"_gbk
            "[2]\r\n下载地址=http://127.0.0.1:9/b.mp4\r\n对象信息=78\r\n下载状态=4\r\n"_gbk
            "保存路径=/tmp/\r\n文件名称=乙.mp4\r\n[任务总数]\r\n列表总数=2\r\n"_gbk);
        QFile resume(config + QStringLiteral("77"));
        ASSERT_TRUE(resume.open(QIODevice::WriteOnly));
        resume.write("resume bytes of 77");
    }
    auto listText = [&] {
        QFile f(config + QStringLiteral("edown.ini"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // Two runs in a row: the second loads the list exactly as the killed first run left it.
    for (int n = 1; n <= 2; ++n) {
        QProcess& p = start(n);
        ASSERT_FALSE(waitReady(n).isEmpty()) << log(n).toStdString();
        // The load's list is on disk again at once, the interrupted task Paused.
        EXPECT_TRUE(QTest::qWaitFor([&] { return listText().contains("下载状态=1"_gbk); }, 5000))
            << listText().constData();
        ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
        ASSERT_TRUE(p.waitForFinished(5000));
        const QByteArray text = listText();
        EXPECT_TRUE(text.contains("文件名称=甲.mp4"_gbk)) << text.constData();
        EXPECT_TRUE(text.contains("文件名称=乙.mp4"_gbk));
        EXPECT_TRUE(text.contains("列表总数=2"_gbk));
        // The resume file survives both kills.
        EXPECT_TRUE(QFile::exists(config + QStringLiteral("77")));
    }
}

}  // namespace
}  // namespace fl::test
