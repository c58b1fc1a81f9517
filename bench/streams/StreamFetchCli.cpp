// Fetches one stream as the engine's stream mode does, in a process of its own:
//   stream_fetch MANIFEST_URL OUTPUT.mp4 [transfers]
// Exit status 0 when the output was made; otherwise the reason goes to standard error.
// Used by bench_streams to time fetchStream beside ffmpeg and yt-dlp, each a child process.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "streamfetch/StreamFetch.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s MANIFEST_URL OUTPUT.mp4 [transfers]\n", argv[0]);
        return 2;
    }
    // Fields set one by one: the ones not named here keep the defaults the engine starts from.
    fl::streamfetch::StreamFetchRequest request;
    request.manifestUrl = argv[1];
    request.outputPath = argv[2];
    request.headers.userAgent = fl::kEngineUserAgent;
    if (argc > 3) request.transfers = std::max(1, std::atoi(argv[3]));
    const auto result = fl::streamfetch::fetchStream(request);
    if (result.outcome == fl::streamfetch::StreamOutcome::Done) return 0;
    std::fprintf(stderr, "stream_fetch: %s\n",
                 result.reason.empty() ? "stopped" : result.reason.c_str());
    return 1;
}
