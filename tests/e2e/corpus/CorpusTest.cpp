// The corpus table through the whole program: each page's expected outcome, checked on what
// the user would see (a task with its address, its finished file, or a message box).

#include <gtest/gtest.h>

#include <QFile>
#include <chrono>
#include <cstdio>
#include <memory>
#include <ostream>

#include "CorpusCases.h"
#include "CorpusRun.h"
#include "CorpusServer.h"
#include "NetworkIsolation.h"
#include "support/TestWatchdog.h"
#include "tasks/DownloadTask.h"

namespace fl::test {

void PrintTo(const CorpusCase& c, std::ostream* os) { *os << c.name; }

namespace {

// Longest case: the browser's start, the window's 30 s wait on a page without a video, a
// download, and the ends of the window and the engine.
constexpr auto kCaseLimit = std::chrono::seconds(150);

QString describe(const CorpusOutcome& out) {
    QStringList parts;
    if (out.tasksCreated > 0) {
        parts << QStringLiteral("task %1").arg(out.address);
        if (!out.referer.isEmpty()) parts << QStringLiteral("Referer %1").arg(out.referer);
        if (!out.cookie.isEmpty()) parts << QStringLiteral("Cookie %1").arg(out.cookie);
        if (!out.userAgent.isEmpty()) parts << QStringLiteral("User-Agent set");
    }
    for (const TaskAtEnd& task : out.tasks) {
        parts << (task.state == kStateFinished
                      ? QStringLiteral("finished, sha256 %1, %2 pictures, %3 s")
                            .arg(task.finalSha256.left(12))
                            .arg(task.media.videoFrames.size())
                            .arg(task.media.durationS)
                      : QStringLiteral("still in state %1").arg(task.state));
    }
    if (out.tasksCreated > 0 && out.tasks.empty()) parts << QStringLiteral("task removed");
    for (const ShownMessage& m : out.messages)
        parts << QStringLiteral("message \"%1\"").arg(m.text.simplified());
    if (parts.isEmpty()) parts << QStringLiteral("no task and no message");
    parts << QStringLiteral("%1 ms to the outcome, %2 ms in all")
                 .arg(out.clickToOutcomeMs)
                 .arg(out.totalMs);
    return parts.join(QStringLiteral("; "));
}

// The stream's .mp4 against the sample it was cut from: the same pictures (the pieces were
// cut from it without coding again), its sound, and its length.
void checkStreamFile(const MediaFacts& made, const MediaFacts& sample) {
    EXPECT_EQ(made.codecs, "h264\naac\n");
    EXPECT_NEAR(made.durationS, sample.durationS, 0.2);
    EXPECT_FALSE(made.videoFrames.empty());
    EXPECT_TRUE(made.videoFrames == sample.videoFrames)
        << made.videoFrames.size() << " pictures, not the sample's " << sample.videoFrames.size();
}

void checkOutcome(const CorpusCase& c, const QString& address, const CorpusOutcome& out,
                  const MediaFacts& sample) {
    // Whatever the page: a finished task holds the page's video and nothing else. A stream's
    // file is made anew from its pieces, so its bytes are not the sample's.
    for (const TaskAtEnd& task : out.tasks) {
        if (task.state != kStateFinished || c.expect == Expect::Stream) continue;
        EXPECT_TRUE(c.expect == Expect::Video && task.finalSha256 == QLatin1String(c.sha256))
            << "a Finished task with the wrong bytes: " << task.address.toStdString();
    }
    // The window's refusal of a page that shows only pieces of a stream.
    bool piecesRefused = false;
    for (const ShownMessage& m : out.messages)
        piecesRefused = piecesRefused || m.text.contains(QStringLiteral("分段播放"));
    switch (c.expect) {
        case Expect::Video:
            EXPECT_EQ(out.tasksCreated, 1);
            EXPECT_EQ(out.address.toStdString(), address.toStdString());
            ASSERT_EQ(out.tasks.size(), 1u) << "the task left the list";
            EXPECT_EQ(out.tasks[0].state, kStateFinished);
            EXPECT_EQ(out.tasks[0].finalSha256.toStdString(), c.sha256);
            EXPECT_FALSE(out.tasks[0].partLeft);
            EXPECT_TRUE(out.messages.empty());
            break;
        case Expect::Stream:
            EXPECT_EQ(out.tasksCreated, 1);
            EXPECT_EQ(out.address.toStdString(), address.toStdString());
            EXPECT_FALSE(piecesRefused);
            EXPECT_TRUE(out.messages.empty());
            ASSERT_EQ(out.tasks.size(), 1u) << "the task left the list";
            EXPECT_EQ(out.tasks[0].state, kStateFinished);
            EXPECT_FALSE(out.tasks[0].partLeft);
            // Neither the track files nor the control record stay beside the .mp4.
            EXPECT_EQ(out.filesLeft, QStringList{out.tasks[0].fileName})
                << out.filesLeft.join(u' ').toStdString();
            checkStreamFile(out.tasks[0].media, sample);
            break;
        case Expect::Message:
            EXPECT_EQ(out.tasksCreated, 0);
            EXPECT_TRUE(out.filesLeft.isEmpty()) << out.filesLeft.join(u' ').toStdString();
            ASSERT_EQ(out.messages.size(), 1u);
            EXPECT_FALSE(piecesRefused) << out.messages.front().text.toStdString();
            break;
    }
}

void printDiagnosis(const CorpusCase& c, const CorpusOutcome& out) {
    std::printf("[corpus] %s: requests the window still held:\n", c.name);
    for (const QString& line : out.captured) std::printf("    %s\n", qPrintable(line));
    std::printf("[corpus] %s: what the server answered:\n", c.name);
    for (const QString& line : out.served) std::printf("    %s\n", qPrintable(line));
    std::fflush(stdout);
}

class Corpus : public ::testing::TestWithParam<CorpusCase> {
  protected:
    static void SetUpTestSuite() {
        if (!networkIsolated()) return;
        s_playersInstalled =
            QFile::exists(QStringLiteral(FL_CORPUS_PLAYERS "/node_modules/.installed-from-lock"));
        s_sample = mediaFacts(QStringLiteral(FL_SAMPLE_VIDEO));
        s_server = std::make_unique<CorpusServer>(
            CorpusServerPaths{QStringLiteral(FL_PYTHON), QStringLiteral(FL_CORPUS_SERVER),
                              QStringLiteral(FL_SAMPLE_VIDEO), QStringLiteral(FL_CORPUS_PLAYERS)});
        if (!s_server->start()) return;
        // The capture proxy and the engine check the corpus's certificates against this
        // authority, as they check real sites against the system's.
        qputenv("SSL_CERT_FILE", s_server->authorityFile().toUtf8());
    }
    static void TearDownTestSuite() { s_server.reset(); }

    static std::unique_ptr<CorpusServer> s_server;
    static bool s_playersInstalled;
    static MediaFacts s_sample;
};

std::unique_ptr<CorpusServer> Corpus::s_server;
bool Corpus::s_playersInstalled = false;
MediaFacts Corpus::s_sample;

TEST_P(Corpus, Page) {
    const CorpusCase& c = GetParam();
    TestWatchdog watchdog(kCaseLimit, c.name);
    ASSERT_TRUE(networkIsolated()) << "the corpus starts a browser: it needs a private network "
                                      "namespace: "
                                   << networkIsolationError();
    ASSERT_TRUE(s_server) << "no corpus server";
    ASSERT_TRUE(s_server->videoSha256().size() > 0) << s_server->error().toStdString();
    ASSERT_TRUE(s_playersInstalled) << "the players from npm are missing: run "
                                       "scripts/install-deps.sh (npm ci in " FL_CORPUS_PLAYERS ")";
    ASSERT_EQ(s_server->videoSha256().toStdString(), kSampleVideoSha256);

    const QString page = s_server->expand(QString::fromLatin1(c.page));
    const CorpusOutcome out = runCorpusPage(*s_server, page, QString::fromLatin1(c.name));
    const QString address = s_server->expand(QString::fromLatin1(c.address));
    std::printf("[corpus] %-22s page %s, expected: %s %s\n", c.name, qPrintable(page),
                expectName(c.expect), qPrintable(address));
    std::printf("[corpus] %-22s got: %s\n", c.name, qPrintable(describe(out)));
    std::fflush(stdout);

    ASSERT_FALSE(s_sample.videoFrames.empty()) << "ffmpeg could not read the sample video";
    checkOutcome(c, address, out, s_sample);
    if (HasFailure()) printDiagnosis(c, out);
}

INSTANTIATE_TEST_SUITE_P(Pages, Corpus,
                         ::testing::ValuesIn(corpusCases().begin(), corpusCases().end()),
                         [](const ::testing::TestParamInfo<CorpusCase>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

}  // namespace
}  // namespace fl::test
