#pragma once

// One stream (HLS or DASH) fetched over libcurl and made into one .mp4: the manifest (and an
// HLS master's chosen media playlists, a DASH file's segment index) read into a plan, the
// pieces fetched several at once, decrypted, written in plan order into one track file per
// track beside the output, and the tracks remuxed into the output by stream copy.
//
// Thread: fetchStream blocks on the caller's thread (a worker thread of the task) and makes no
// thread of its own; the progress callback runs on that thread. StreamFetchRequest::stop may be
// set from any other thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/RequestHeaders.h"

namespace fl::streamfetch {

// Bytes fetched so far (before decryption) and the total the plan knows (nullopt while it
// does not know every piece's size). Runs on fetchStream's thread.
using StreamProgress =
    std::function<void(std::uint64_t fetched, std::optional<std::uint64_t> total)>;

struct StreamFetchRequest {
    std::string manifestUrl;
    RequestHeaders headers;  // sent with every request: manifest, playlists, keys and pieces
    // GBK. The track files are written beside it (trackPartPath) and removed once the remux
    // has made it.
    std::string outputPath;
    int connectTimeoutMs = 20000;
    // A transfer that receives nothing for this long counts as a transient failure.
    int receiveTimeoutMs = 20000;
    int transfers = 4;  // pieces fetched at once
    int retries = 3;    // further tries of a piece after a transient failure (5xx, reset, time-out)
    StreamProgress progress = {};
    // Set from another thread: fetchStream returns promptly with Stopped, leaving the track
    // files as far as they were written.
    const std::atomic<bool>* stop = nullptr;
};

enum class StreamOutcome { Done, Refused, Failed, Stopped };

struct StreamFetchResult {
    StreamOutcome outcome = StreamOutcome::Failed;
    std::string reason;  // GBK; empty when Done or Stopped
};

// Refused (the manifest asks for what the plan will not follow) and Failed leave no output and
// no track file; Stopped leaves the track files and no output.
StreamFetchResult fetchStream(const StreamFetchRequest& request);

// "<output>.v.part" for the first track (video, or video and audio muxed), "<output>.a.part"
// for the separate audio.
std::string trackPartPath(const std::string& outputPath, std::size_t track);

namespace reason {
extern const char* const kManifestUnreachable;
extern const char* const kPieceUnreachable;
extern const char* const kKeyUnreachable;
extern const char* const kBadKey;
extern const char* const kWriteFailed;
}  // namespace reason

}  // namespace fl::streamfetch
