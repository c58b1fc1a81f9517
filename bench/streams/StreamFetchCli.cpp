// Downloads one stream as the program's task does, in a process of its own: through the
// download engine, whose first answer finds the manifest and hands the address to its stream
// download, with a new task's five connections (five pieces at once).
//   stream_fetch MANIFEST_URL OUTPUT.mp4 [connections]
// Exit status 0 when the output was made; otherwise the reason goes to standard error.
// Used by bench_streams to time the engine beside ffmpeg and yt-dlp, each a child process.

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "engine/CurlDownloadEngine.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s MANIFEST_URL OUTPUT.mp4 [connections]\n", argv[0]);
        return 2;
    }
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    bool failed = false;
    fl::EngineParams params;
    params.mode = fl::kModeDownload;
    params.sourceUrl = argv[1];
    params.localFile = argv[2];
    params.connectionCount = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    // Runs on the download's control thread.
    params.eventCallback = [&](int32_t event, int32_t, int32_t, int32_t, int32_t) -> int32_t {
        if (event == fl::ConnectionFailed || event == fl::TaskEnded) {
            std::lock_guard lock(mutex);
            failed = failed || event == fl::ConnectionFailed;
            done = done || event == fl::TaskEnded;
            ended.notify_all();
        }
        return 0;
    };
    fl::CurlDownloadEngine engine(std::string(argv[2]) + ".identity");
    fl::EngineTaskPtr task = engine.createTask();
    if (!engine.addTask(*task, params)) {
        std::fprintf(stderr, "stream_fetch: not started\n");
        return 1;
    }
    std::unique_lock lock(mutex);
    ended.wait(lock, [&] { return done; });
    if (!failed) return 0;
    std::fprintf(stderr, "stream_fetch: %s\n", engine.lastFailure(*task).text.c_str());
    return 1;
}
