// One tick of 时钟1: the column texts of every task.

#include <QTimer>

#include "MainWindowFixture.h"

namespace fl::test {
namespace {

// Inputs a task gets before one tick, then the four cell texts and the elapsedSeconds expected
// after it.
struct TickCase {
    const char* what;
    // Speed shows in kb/s rounded half up (511 gives 0, 512 gives 1, 250000 gives 244); remaining
    // is the bytes left over the speed, cut to whole seconds: 999999 / 1536 gives 651 s, shown
    // 00:10:51.
    int32_t fileSize, doneLength, speed;
    // Non-empty resume data stops the clock: that case stays at 10 seconds while progress and
    // speed are still written.
    Bytes resumeData;
    // Progress has two rounded decimals and may pass 100%; remaining shows dashes when under a
    // second is left (1 byte at 102400 B/s), when the size is 0, or when more than the size
    // arrived.
    const char16_t *progress, *speedText, *remaining, *elapsed;
    int32_t elapsedAfter;
};

// Cells start as "P", "S", "R", "E" and elapsedSeconds as 10, so an untouched cell shows.
const TickCase kTicks[] = {
    {"one third", 3, 1, 0, "", u"33.33%", u"0 kb/s", u"--:--:--", u"00:00:11", 11},
    {"one half", 2, 1, 511, "", u"50.00%", u"0 kb/s", u"--:--:--", u"00:00:11", 11},
    {"an eighth", 8, 1, 512, "", u"12.50%", u"1 kb/s", u"--:--:--", u"00:00:11", 11},
    {"just begun", 1000000, 1, 1536, "", u"0.00%", u"2 kb/s", u"00:10:51", u"00:00:11", 11},
    {"almost done", 1000000, 999999, 100 * 1024, "", u"100.00%", u"100 kb/s", u"--:--:--",
     u"00:00:11", 11},
    {"58 seconds left", 10000000, 4000000, 100 * 1024, "", u"40.00%", u"100 kb/s", u"00:00:58",
     u"00:00:11", 11},
    {"196 seconds left", 50000000, 1000000, 250000, "", u"2.00%", u"244 kb/s", u"00:03:16",
     u"00:00:11", 11},
    {"size not known yet", 0, 500, 1024, "", u"0.00%", u"1 kb/s", u"--:--:--", u"00:00:11", 11},
    {"more than announced", 100, 150, 1024, "", u"150.00%", u"1 kb/s", u"--:--:--", u"00:00:11",
     11},
    {"resume bytes held", 100, 50, 1024, "x", u"50.00%", u"1 kb/s", u"--:--:--", u"00:00:10", 10},
    {"idle", 100, 0, 1024, "", u"P", u" ", u"R", u"E", 10},
};

TEST_F(MainWindowTest, ATickWritesTheColumnTextsOfEveryTask) {
    // Task i, counted from 1, matches kTicks[i - 1] and table row i - 1.
    for (const TickCase& c : kTicks) addTask({.fileSize = c.fileSize, .active = true});
    for (int i = 1; i <= tasks.length(); ++i) {
        const TickCase& c = kTicks[i - 1];
        DownloadTask& task = tasks.at(i);
        FakeEngineTask& fake = FakeDownloadEngine::fakeOf(*task.engineTask);
        fake.doneLength = c.doneLength;
        fake.speed = c.speed;
        task.resumeData = c.resumeData;
        task.elapsedSeconds = 10;
        list().setCellQText(i - 1, kColumnProgress, QStringLiteral("P"));
        list().setCellQText(i - 1, kColumnSpeed, QStringLiteral("S"));
        list().setCellQText(i - 1, kColumnRemaining, QStringLiteral("R"));
        list().setCellQText(i - 1, kColumnElapsed, QStringLiteral("E"));
    }
    window->refreshProgress();
    for (int i = 1; i <= tasks.length(); ++i) {
        const TickCase& c = kTicks[i - 1];
        SCOPED_TRACE(c.what);
        const int row = i - 1;
        EXPECT_EQ(list().cellText(row, kColumnProgress), QString::fromUtf16(c.progress));
        EXPECT_EQ(list().cellText(row, kColumnSpeed), QString::fromUtf16(c.speedText));
        EXPECT_EQ(list().cellText(row, kColumnRemaining), QString::fromUtf16(c.remaining));
        EXPECT_EQ(list().cellText(row, kColumnElapsed), QString::fromUtf16(c.elapsed));
        EXPECT_EQ(tasks.at(i).elapsedSeconds, c.elapsedAfter);
        EXPECT_EQ(tasks.at(i).doneSize, c.doneLength);
        // The idle task keeps its P cell, so its stored progress text is not compared.
        if (c.doneLength > 0) {
            EXPECT_EQ(gbkQ(tasks.at(i).progressText), QString::fromUtf16(c.progress));
        }
    }
}

TEST_F(MainWindowTest, EachTickTakesTheSpeedSinceThePreviousOne) {
    FakeEngineTask& fake = addTask({.fileSize = 1000, .active = true});
    fake.doneLength = 100;
    fake.speed = 2048;
    window->refreshProgress();
    EXPECT_EQ(list().cellText(0, kColumnSpeed), QStringLiteral("2 kb/s"));
    window->refreshProgress();  // nothing arrived since
    // The fake is not set again, yet the second tick shows 0 kb/s and dashes, and the clock counts
    // both ticks.
    EXPECT_EQ(list().cellText(0, kColumnSpeed), QStringLiteral("0 kb/s"));
    EXPECT_EQ(list().cellText(0, kColumnRemaining), QStringLiteral("--:--:--"));
    EXPECT_EQ(tasks.at(1).elapsedSeconds, 2);
}

TEST_F(MainWindowTest, ElapsedTimeContinuesAfterPauseAndStart) {
    FakeEngineTask& fake = addTask({.fileSize = 1000, .active = true});
    fake.doneLength = 100;
    for (int i = 0; i < 3; ++i) window->refreshProgress();
    clickRow(0);
    window->pauseSelectedTask();
    EXPECT_EQ(list().cellText(0, kColumnElapsed), QStringLiteral("00:00:03"));
    window->refreshProgress();  // paused: idle engine object
    // While paused the task reports no bytes: doneSize falls to 0, speed and remaining blank to
    // one space, and progress keeps 10.00% (100 of 1000).
    EXPECT_EQ(tasks.at(1).doneSize, 0);
    EXPECT_EQ(list().cellText(0, kColumnSpeed), QStringLiteral(" "));
    EXPECT_EQ(list().cellText(0, kColumnRemaining), QStringLiteral(" "));
    EXPECT_EQ(list().cellText(0, kColumnProgress), QStringLiteral("10.00%"));
    window->startSelectedTask();
    window->refreshProgress();
    // One tick after the restart moves the clock from 3 to 4, so time carries across the pause.
    EXPECT_EQ(list().cellText(0, kColumnElapsed), QStringLiteral("00:00:04"));
}

TEST_F(MainWindowTest, TheTimerRunsTheRefresh) {
    FakeEngineTask& fake = addTask({.fileSize = 1000, .active = true});
    fake.doneLength = 500;
    // A 10 ms interval lets the real timer fire well inside the 5 s wait; its tick then shows 500
    // of 1000 as 50.00%.
    window->progressTimer().setInterval(10);
    EXPECT_TRUE(QTest::qWaitFor([&] { return tasks.at(1).elapsedSeconds > 0; }, 5000));
    EXPECT_EQ(list().cellText(0, kColumnProgress), QStringLiteral("50.00%"));
}

}  // namespace
}  // namespace fl::test
