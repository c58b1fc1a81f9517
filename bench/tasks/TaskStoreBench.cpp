// Saves and restores a list of 10,000 tasks (a third running, a third paused with resume
// bytes, a third finished) through the real files in a temporary folder, and prints the time
// of each half. Goal: both together well under 0.5 s.
//
//     bench_task_store [tasks] [folder]     defaults: 10000, the system's temporary folder
//
// Creating the ~6,700 resume files dominates; its cost depends on the file system and on
// what else is writing to it, so run it also on a tmpfs (/dev/shm) to see the program's own
// share.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "fakes/FakeDownloadEngine.h"
#include "tasks/TaskStore.h"
#include "text/GbkLiteral.h"

using namespace fl::gbk_literals;

namespace {

class CountingView : public fl::TaskListView {
  public:
    void appendRestoredRow(const fl::DownloadTask&) override { ++m_rows; }
    void appendCreatedRow(const fl::DownloadTask&) override { ++m_rows; }
    int rows() const { return m_rows; }

  private:
    int m_rows = 0;
};

// Wall time and the CPU time (user + system) of this process: on a shared machine the wall
// time also holds the waits for the disk and for the other programs.
struct Clock {
    std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
    double cpu = cpuSeconds();

    static double cpuSeconds() {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        auto seconds = [](const timeval& t) {
            return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6;
        };
        return seconds(usage.ru_utime) + seconds(usage.ru_stime);
    }
    double wallSince() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    }
    double cpuSince() const { return cpuSeconds() - cpu; }
};

// The floor the store cannot go below: the same number of resume files of the same size
// created, then read and deleted with bare system calls, and nothing else.
void bareFileTraffic(const std::string& folder, int files, size_t size, double& writeSeconds,
                     double& readSeconds) {
    const std::string bytes(size, 'x');
    std::string buffer(size + 1, '\0');
    Clock write;
    for (int i = 0; i < files; ++i) {
        int fd =
            ::open((folder + "/" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd >= 0 && ::write(fd, bytes.data(), bytes.size()) < 0) std::perror("write");
        if (fd >= 0) ::close(fd);
    }
    writeSeconds = write.wallSince();
    Clock read;
    for (int i = 0; i < files; ++i) {
        const std::string path = folder + "/" + std::to_string(i);
        int fd = ::open(path.c_str(), O_RDONLY);
        if (fd >= 0 && ::read(fd, buffer.data(), buffer.size()) < 0) std::perror("read");
        if (fd >= 0) ::close(fd);
        ::unlink(path.c_str());
    }
    readSeconds = read.wallSince();
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const std::filesystem::path base =
        argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::temp_directory_path();
    std::string folder = (base / "fl-bench-XXXXXX").string();
    if (!::mkdtemp(folder.data())) return 1;
    const fl::StorePaths paths{folder + "/config"};
    const fl::Bytes resume(512, '\x5A');

    fl::FakeDownloadEngine engine;
    engine.recordCalls = false;
    double saveWall = 0;
    double saveCpu = 0;
    {
        fl::TaskList list(engine);
        fl::resizeTaskList(list, count);
        for (int i = 1; i <= count; ++i) {
            fl::DownloadTask& task = list.at(i);
            task.url = "http://v.example.cn/vcloud/2026/12/" + std::to_string(i) +
                       "/0123456789abcdef0123456789abcdef.mp4?auth=key-" + std::to_string(i);
            task.objectId = 100000 + i;
            task.state = (i % 3 == 0) ? fl::kStateFinished
                                      : (i % 3 == 1 ? fl::kStateDownloading : fl::kStatePaused);
            task.savePath = "/home/user/视频/精彩集锦/"_gbk;
            task.fileName = "第"_gbk + std::to_string(i) + "集.mp4"_gbk;
            task.fileSize = 50000000 + i;
            task.progressText = "42.17%";
            task.elapsedSeconds = i;
            auto& fake = fl::FakeDownloadEngine::fakeOf(*task.engineTask);
            if (task.state == fl::kStateDownloading) {
                fake.active = true;
                fake.stopResumeBytes = resume;
            } else if (task.state == fl::kStatePaused) {
                task.resumeData = resume;
            }
        }
        const Clock clock;
        fl::saveTaskList(list, paths);
        saveWall = clock.wallSince();
        saveCpu = clock.cpuSince();
    }

    fl::TaskList restored(engine);
    CountingView view;
    const Clock clock;
    fl::loadTaskList(
        restored, view, [](int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }, paths);
    const double loadWall = clock.wallSince();
    const double loadCpu = clock.cpuSince();

    std::printf("folder %s\n", base.c_str());
    std::printf("tasks %d, rows restored %d\n", count, view.rows());
    std::printf("  save  %.3f s wall  %.3f s cpu\n", saveWall, saveCpu);
    std::printf("  load  %.3f s wall  %.3f s cpu\n", loadWall, loadCpu);
    std::printf("  both  %.3f s wall  %.3f s cpu  (goal: well under 0.5 s)\n", saveWall + loadWall,
                saveCpu + loadCpu);
    double bareWrite = 0;
    double bareRead = 0;
    bareFileTraffic(folder, count - count / 3, resume.size(), bareWrite, bareRead);
    std::printf(
        "  bare resume-file traffic (floor): write %.3f s, read+delete %.3f s; "
        "store/floor %.1fx\n",
        bareWrite, bareRead, (saveWall + loadWall) / (bareWrite + bareRead));

    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return restored.length() == count ? 0 : 1;
}
