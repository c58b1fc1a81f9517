#pragma once

// The corpus: real kinds of video pages, each with what the program must make of it. Pages
// and addresses name the corpus server's hosts as {{A}} (http://127.0.0.1), {{AS}}
// (https://127.0.0.1), {{B}} (http://127.0.0.2), {{BS}} (https://127.0.0.2), {{C}}
// (http://localhost) and {{REFUSED}} (a port where nothing listens), each on a port of its own.

#include <span>

namespace fl::test {

// The sample video (scripts/sample-service/sample.mp4), which the server serves as every MP4.
inline constexpr char kSampleVideoSha256[] =
    "400228b3e706f18eba9e01549d90011a0edc00e2bef6753630d12eee3d45d051";

enum class Expect {
    // One task for exactly `address`, finished, its file holding the bytes of `sha256`.
    Video,
    // The page plays HLS or DASH: one task for exactly `address`, the stream's first manifest
    // (its master playlist, or its .mpd), no message from the window, and the task finished in
    // one .mp4 alone in the folder with the sample's pictures, its sound and its length.
    Stream,
    // The page cannot be loaded or shows no video: a message, no task.
    Message,
};

struct CorpusCase {
    const char* name;  // also the downloaded file's name
    const char* page;
    Expect expect;
    const char* address;  // Video and Stream only
    const char* sha256;   // Video only
    const char* shows;
};

std::span<const CorpusCase> corpusCases();

const char* expectName(Expect expect);

}  // namespace fl::test
