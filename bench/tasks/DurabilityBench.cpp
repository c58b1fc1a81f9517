// What keeping the task list on disk during the run costs: two main windows in one process,
// each over the scriptable engine with the same 1,000 tasks (10 downloading, 490 paused with
// 512 resume bytes, 500 finished), the one keeping its list in a folder (snapshots on the GUI
// thread, the keeper's writer thread), the other not (the peer). They take turns in phases of
// once-a-second refresh ticks, the real refreshProgress on the GUI thread, and per phase the
// bench takes the CPU-seconds of the whole process (every thread, the writer's included) and
// the time of each tick (the refresh, the snapshot every third tick, the repaint it causes).
// Goals: durability costs under 2 % of one core and stalls no tick by more than 5 ms.
//
//     bench_durability [seconds per phase] [rounds] [parent folder]   defaults: 15, 2, /tmp
//
// The list and resume files go to a new folder inside the parent folder, removed at the end.
// The engine is the scriptable one so that the figures hold the durability and the refresh
// only; on a shared machine a round's CPU also holds what other programs make this one wait
// for, so compare the phases of one run.

#include <stdlib.h>
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "resources/Resources.h"
#include "text/GbkLiteral.h"
#include "ui/MainWindowShowcase.h"

using namespace fl::gbk_literals;

namespace {

constexpr int kTasks = 1000;
constexpr int kDownloading = 10;
constexpr int32_t kBytesPerTick = 2 << 20;

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A main window over its own scriptable engine, filled with the bench's tasks.
struct Window {
    fl::FakeDownloadEngine engine;
    fl::TaskList tasks{engine};
    fl::MainWindow window{engine, tasks};
    int ticks = 0;  // every third tick takes a snapshot while tasks download

    Window() {
        engine.recordCalls = false;
        window.progressTimer().stop();  // the bench drives the ticks and times them
        const fl::Bytes resume(512, '\x5A');
        for (int i = 0; i < kTasks; ++i) {
            const bool downloading = i % (kTasks / kDownloading) == 0;
            const int32_t state = downloading
                                      ? fl::kStateDownloading
                                      : (i % 2 == 0 ? fl::kStatePaused : fl::kStateFinished);
            fl::bench::addShowcaseTask(
                window, engine,
                {"第"_gbk + std::to_string(i) + "集.mp4"_gbk, state, 500000000,
                 downloading ? 1000 : 0, 0, i, state == fl::kStateFinished ? "100.00%" : "42.17%"});
            fl::DownloadTask& task = tasks.at(tasks.length());
            task.url = "http://v.example.cn/vcloud/2026/12/" + std::to_string(i) +
                       "/0123456789abcdef0123456789abcdef.mp4?auth=key-" + std::to_string(i);
            task.objectId = 100000 + i;
            task.savePath = "/home/user/视频/精彩集锦/"_gbk;
            if (state == fl::kStatePaused) task.resumeData = resume;
        }
        window.show();
    }

    // One refresh tick as the progress timer gives it, with the bytes of one second arrived
    // first; returns the time the GUI thread spent in it, repaint included, in milliseconds.
    double tick() {
        for (fl::FakeEngineTask* t : engine.liveTasks()) {
            if (!t->active) continue;
            t->doneLength += kBytesPerTick;
            t->speed = kBytesPerTick;
        }
        ++ticks;
        QElapsedTimer timer;
        timer.start();
        window.refreshProgress();
        QApplication::processEvents();
        return static_cast<double>(timer.nsecsElapsed()) / 1e6;
    }
};

struct Phase {
    double cpu = 0;
    double wall = 0;
    std::vector<double> snapshotTicks;  // the ticks that take a snapshot when the list is kept
    std::vector<double> otherTicks;
};

// Ticks the window once a second for the given number of seconds, the event loop running in
// between (the keeper writes meanwhile, as in the program).
Phase runPhase(Window& w, int seconds) {
    Phase phase;
    const double cpuStart = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    QEventLoop loop;
    QTimer timer;
    int left = seconds;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        const double ms = w.tick();
        (w.ticks % 3 == 0 ? phase.snapshotTicks : phase.otherTicks).push_back(ms);
        if (--left == 0) loop.quit();
    });
    timer.start(1000);
    loop.exec();
    QEventLoop settle;  // the last tick's write lands inside the phase
    QTimer::singleShot(200, &settle, &QEventLoop::quit);
    settle.exec();
    phase.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    phase.cpu = cpuSeconds() - cpuStart;
    return phase;
}

double quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0
                          : values[static_cast<size_t>(q * static_cast<double>(values.size() - 1))];
}

struct Totals {
    double cpu = 0;
    double wall = 0;
    std::vector<double> snapshotTicks;
    std::vector<double> otherTicks;

    void add(const Phase& p) {
        cpu += p.cpu;
        wall += p.wall;
        snapshotTicks.insert(snapshotTicks.end(), p.snapshotTicks.begin(), p.snapshotTicks.end());
        otherTicks.insert(otherTicks.end(), p.otherTicks.begin(), p.otherTicks.end());
    }
    double percentOfCore() const { return wall > 0 ? 100.0 * cpu / wall : 0; }
    void print(const char* name) const {
        std::printf(
            "  %s: %.3f s cpu over %.1f s = %.2f %% of one core\n"
            "    every third tick (%zu): median %.2f ms, p90 %.2f ms, max %.2f ms\n"
            "    other ticks (%zu):      median %.2f ms, p90 %.2f ms, max %.2f ms\n",
            name, cpu, wall, percentOfCore(), snapshotTicks.size(), quantile(snapshotTicks, 0.5),
            quantile(snapshotTicks, 0.9), quantile(snapshotTicks, 1), otherTicks.size(),
            quantile(otherTicks, 0.5), quantile(otherTicks, 0.9), quantile(otherTicks, 1));
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Whole multiples of three ticks, so that every phase holds the same share of snapshots.
    const int seconds = (argc > 1 ? std::max(3, std::atoi(argv[1])) : 15) / 3 * 3;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
    // A fresh folder of its own inside the one given: only that folder is removed at the end.
    const std::filesystem::path parent = argc > 3 && *argv[3] ? argv[3] : "/tmp";
    std::string folder = (parent / "fl-durability-bench-XXXXXX").string();
    if (!::mkdtemp(folder.data())) {
        std::perror("bench_durability: work folder");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    fl::initResources();

    Totals kept;
    Totals peer;
    int files = 0;
    {
        auto keeping = std::make_unique<Window>();
        auto plain = std::make_unique<Window>();
        keeping->window.keepTasks(fl::StorePaths{folder + "/config"});
        // The resume files of the paused tasks are written once, as their pauses would have
        // written them one by one; the phases measure the steady state that follows.
        // The list file lands after them.
        keeping->window.tasksChanged();
        for (int i = 0; i < 600 && !std::filesystem::exists(folder + "/config/edown.ini"); ++i) {
            QEventLoop wait;
            QTimer::singleShot(100, &wait, &QEventLoop::quit);
            wait.exec();
        }
        std::printf("%d tasks (%d downloading), %d s per phase, %d rounds, folder %s\n", kTasks,
                    kDownloading, seconds, rounds, folder.c_str());
        for (int round = 0; round < rounds; ++round) {
            const Phase on = runPhase(*keeping, seconds);
            const Phase off = runPhase(*plain, seconds);
            std::printf("  round %d: kept %.3f s cpu / %.1f s, peer %.3f s cpu / %.1f s\n",
                        round + 1, on.cpu, on.wall, off.cpu, off.wall);
            std::fflush(stdout);
            kept.add(on);
            peer.add(off);
        }
        for (const auto& entry : std::filesystem::directory_iterator(folder + "/config")) {
            (void)entry;
            ++files;
        }
    }
    kept.print("kept");
    peer.print("peer");
    std::printf(
        "  durability: %.2f %% of one core (goal < 2 %%); a snapshot tick takes %.2f ms more "
        "than the peer's at the median, %.2f ms at p90, %.2f ms at the max (goal: at most "
        "5 ms)\n",
        kept.percentOfCore() - peer.percentOfCore(),
        quantile(kept.snapshotTicks, 0.5) - quantile(peer.snapshotTicks, 0.5),
        quantile(kept.snapshotTicks, 0.9) - quantile(peer.snapshotTicks, 0.9),
        quantile(kept.snapshotTicks, 1) - quantile(peer.snapshotTicks, 1));
    std::printf("  files kept: %d (the list and %d resume files expected)\n", files,
                kTasks / 2 - kDownloading);

    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return files > 0 ? 0 : 1;
}
