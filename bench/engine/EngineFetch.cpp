// Downloads one address with the engine, as the program would:
//   engine_fetch URL FILE [connections] [bytes per read]
// The program reads 20480 bytes at most per read (its receive buffer and block size); another
// read size shows how much of the engine's cost is the number of reads. Exit status 0 when the
// whole file arrived. Used by engine_bench to time the engine in a
// process of its own, like the peers it is compared with.

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "engine/CurlDownloadEngine.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s URL FILE [connections] [bytes per read]\n", argv[0]);
        return 2;
    }
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    int32_t size = -1, result = -2;
    fl::EngineParams params;
    params.mode = fl::kModeDownload;
    params.sourceUrl = argv[1];
    params.localFile = argv[2];
    params.connectionCount = argc > 3 ? std::atoi(argv[3]) : 1;
    const int32_t readSize = argc > 4 ? std::atoi(argv[4]) : 20480;
    params.blockSize = readSize;
    params.eventCallback = [&](int32_t event, int32_t, int32_t value3, int32_t, int32_t) {
        std::lock_guard lock(mutex);
        if (event == fl::SizeKnown) size = value3;
        if (event == fl::TaskEnded) {
            result = value3;
            done = true;
            ended.notify_all();
        }
        return 1;  // FileExists: replace the old output
    };
    fl::CurlDownloadEngine engine(std::string(argv[2]) + ".identity");
    engine.setNetworkOptions(readSize, 0, 0);
    auto task = engine.createTask();
    if (!engine.addTask(*task, params)) return 1;
    std::unique_lock lock(mutex);
    ended.wait(lock, [&] { return done; });
    return result == size ? 0 : 1;
}
