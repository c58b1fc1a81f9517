// Single instance and the completion sound.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <chrono>

#include "platform/system/CompletionSound.h"
#include "platform/system/SingleInstance.h"
#include "resources/Resources.h"
#include "support/QtTempFolder.h"
#include "support/TestWatchdog.h"

namespace fl::test {
namespace {

// The probe never calls create, so it only looks. What it sees follows the life of first, which
// the inner block bounds.
TEST(SingleInstance, ExistsExactlyWhileItsHolderLives) {
    TestWatchdog watchdog(std::chrono::seconds(20));
    const QString name = QStringLiteral("instance-test");
    SingleInstance probe(name);
    EXPECT_FALSE(probe.exists());
    {
        SingleInstance first(name);
        ASSERT_TRUE(first.create());
        EXPECT_TRUE(probe.exists());
        SingleInstance second(name);
        // While first lives, a second holder of the same name is refused, and isCreated stays
        // false after the refusal.
        EXPECT_FALSE(second.create());
        EXPECT_FALSE(second.isCreated());
    }
    EXPECT_FALSE(probe.exists());

    // Files left by a holder that died (the process tests kill one with SIGKILL) are no
    // instance: the lock went with the process.
    for (const QString& leftover :
         {QStringLiteral("/instance-test.lock"), QStringLiteral("/instance-test")}) {
        // Both a lock file and a bare-name file are written into the runtime folder. exists must
        // still say false and create must still succeed, so stale files alone never count as a
        // live holder.
        QFile f(SingleInstance::runtimeDirectory() + leftover);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_FALSE(probe.exists());
    SingleInstance next(name);
    EXPECT_TRUE(next.create());
}

TEST(SingleInstance, DeliversShowRequestsToTheFirstInstance) {
    TestWatchdog watchdog(std::chrono::seconds(20));
    const QString name = QStringLiteral("show-test");
    // With no created instance of that name, the request reports false instead of succeeding
    // silently.
    EXPECT_FALSE(SingleInstance::requestShowWindow(name, 5, kShowNormal, 300));
    SingleInstance first(name);
    ASSERT_TRUE(first.create());
    QSignalSpy spy(&first, &SingleInstance::showWindowRequested);
    // 4294967301 is 2^32 + 5, so the value only arrives intact if it travels wider than 32 bits.
    EXPECT_TRUE(SingleInstance::requestShowWindow(name, 4294967301ull, kShowNormal));
    // The request is delivered through the event loop, so the spy waits up to 5 seconds for the
    // signal instead of checking at once.
    ASSERT_TRUE(spy.wait(5000));
    EXPECT_EQ(spy[0][0].toULongLong(), 4294967301ull);
    EXPECT_EQ(spy[0][1].toInt(), kShowNormal);
}

TEST(CompletionSound, PlayingWithoutASoundDeviceNeitherBlocksNorFails) {
    TestWatchdog watchdog(std::chrono::seconds(20));
    // Registers the built-in resources so the ":/sound/done.wav" path can resolve.
    initResources();
    ASSERT_TRUE(QFile::exists(QStringLiteral(":/sound/done.wav")));
    CompletionSound sound;
    QElapsedTimer timer;
    timer.start();
    // Two plays back to back and one more after 200 ms must all return within 3 seconds and each
    // be counted, even where there is no sound device to play on.
    sound.play();
    sound.play();
    QTest::qWait(200);
    sound.play();
    EXPECT_LT(timer.elapsed(), 3000);
    EXPECT_EQ(sound.playCount(), 3);
    // A resource that does not exist still has each play counted, rather than failing or stopping
    // the count.
    CompletionSound missing(QUrl(QStringLiteral("qrc:/sound/none.wav")));
    missing.play();
    QTest::qWait(50);
    missing.play();
    EXPECT_EQ(missing.playCount(), 2);
}

}  // namespace
}  // namespace fl::test
