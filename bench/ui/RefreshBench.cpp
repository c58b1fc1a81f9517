// refreshProgress with 1,000 tasks over the scriptable engine (time per tick, goal < 5 ms),
// and the idle CPU of the real program running offscreen with an empty list:
//   ui_main_bench [path/to/fernlatch] [idle seconds]

#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "MainWindowShowcase.h"
#include "resources/Resources.h"

namespace {

// Fills 1,000 rows through addShowcaseTask and times 60 refresh ticks run back to back. No timer
// paces them, so each figure is the GUI thread's work alone.
void benchRefresh() {
    fl::FakeDownloadEngine engine;
    fl::TaskList tasks(engine);
    fl::MainWindow window(engine, tasks);
    window.show();
    for (int i = 0; i < 1000; ++i) {
        // Three in four transfer, the rest are paused or finished.
        const bool active = i % 4 != 3;
        // Active tasks get a doneLength of at least 1000, which addShowcaseTask turns into a
        // transferring engine object. The 250 paused ones (i = 3, 7, 11, ...) get 0 and stay idle.
        fl::bench::addShowcaseTask(
            window, engine,
            {"task" + std::to_string(i) + ".mp4", active ? fl::kStateDownloading : fl::kStatePaused,
             100000000, active ? 1000 + i * 997 : 0, 150000, 7, "1.00%"});
    }
    std::vector<double> ms;
    for (int tick = 0; tick < 60; ++tick) {
        // Only objects marked active advance, by 150,000 bytes a tick, so the refresh finds new
        // progress on those 750 rows every time.
        for (fl::FakeEngineTask* t : engine.liveTasks()) {
            if (t->active) {
                t->doneLength += 150000;
                t->speed = 150000;
            }
        }
        const auto start = std::chrono::steady_clock::now();
        window.refreshProgress();
        QApplication::processEvents();  // the repaint the tick causes
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    // With 60 sorted samples, the median is ms[30], p90 is ms[54] and the max is the last one.
    std::sort(ms.begin(), ms.end());
    std::printf(
        "refreshProgress, 1000 tasks (750 transferring): median %.2f ms, p90 %.2f ms, "
        "max %.2f ms per tick (goal < 5 ms)\n",
        ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back());
}

double cpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray text = stat.readAll();
    // Fields after the command name in parentheses; utime and stime are fields 14 and 15.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // Skipping ") " after the last ')' makes field 3 (the state) index 0, so field n sits at n −
    // 3: utime at 11, stime at 12. Using lastIndexOf copes with a ')' inside the command name.
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();
    // Both counts are in clock ticks, and dividing by the ticks per second gives seconds: 250
    // ticks at 100 per second is 2.5 s.
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

void benchIdle(const QString& program, int seconds) {
    if (!QFile::exists(program)) {
        std::printf("idle CPU: %s not found, skipped\n", qPrintable(program));
        return;
    }
    QTemporaryDir dir;
    for (const char* sub : {"run", "data", "state", "tmp", "cwd/config"})
        QDir(dir.path()).mkpath(QString::fromLatin1(sub));
    QProcess p;
    // The XDG folders, TMPDIR and the working directory all point into the temporary folder, which
    // is removed when dir goes out of scope, so the child starts with none of the user's files.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), dir.filePath(QStringLiteral("state")));
    env.insert(QStringLiteral("TMPDIR"), dir.filePath(QStringLiteral("tmp")));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir.filePath(QStringLiteral("cwd")));
    p.start(QFileInfo(program).absoluteFilePath(), {});
    if (!p.waitForStarted(10000)) {
        std::printf("idle CPU: %s did not start, skipped\n", qPrintable(program));
        return;
    }
    QThread::sleep(2);  // start-up is not idle time
    // Only the difference of the two readings counts: 0.05 s over 10 s prints 0.50 % of one core.
    const double before = cpuSeconds(p.processId());
    QThread::sleep(static_cast<unsigned long>(seconds));
    const double after = cpuSeconds(p.processId());
    p.kill();
    p.waitForFinished(5000);
    std::printf("idle CPU of the running program: %.3f s over %d s (%.2f%% of one core)\n",
                after - before, seconds, 100.0 * (after - before) / seconds);
}

}  // namespace

int main(int argc, char** argv) {
    // Set before QApplication is built, so no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    fl::initResources();
    benchRefresh();
    const QString program =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(FERNLATCH_EXE);
    benchIdle(program, argc > 2 ? std::atoi(argv[2]) : 10);
    return 0;
}
