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

#include "libcurl/RequestHeaders.h"

namespace fl::streamfetch {

// Bytes fetched so far (before decryption; with a resume, the kept pieces' bytes count from the
// start) and the total: exact when every piece's size is known, otherwise an estimate from the
// bytes per second of the pieces fetched so far, once one is in (nullopt before). The last
// report, once every piece is in, gives the bytes fetched as the total. Runs on fetchStream's
// thread.
using StreamProgress =
    std::function<void(std::uint64_t fetched, std::optional<std::uint64_t> total)>;

// How far one track file is written: its first `done` pieces of `pieces` (the init piece
// counts as one), `bytes` long. Pieces are written in plan order, so this is all it takes to
// go on after a stop, a failure or a crash: truncate the file to `bytes`, fetch from piece
// `done`.
struct TrackMark {
    std::uint32_t pieces = 0;
    std::uint32_t done = 0;
    std::uint64_t bytes = 0;
    bool operator==(const TrackMark&) const = default;
};

// Every track's mark, each time a piece has been written (and flushed to the system, not yet
// synced). Runs on fetchStream's thread, which writes nothing while it runs.
using StreamMarks = std::function<void(const std::vector<TrackMark>& marks)>;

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
    // The marks of an earlier run (what `marks` last reported): when the plan has as many
    // tracks and pieces and each track file still holds its bytes, the fetch goes on from
    // there; otherwise it starts afresh.
    std::vector<TrackMark> resume = {};
    StreamMarks marks = {};
    // The wait before the first retry of a piece, doubling with each further try up to
    // maxRetryWaitMs.
    int retryWaitMs = 200;
    int maxRetryWaitMs = 60000;
    // Bytes per second each transfer may receive; 0 for no limit.
    std::int64_t speedLimit = 0;
    // A failure keeps the track files (a retry goes on from `resume`); the default removes them.
    bool keepTracksOnFailure = false;
};

enum class StreamOutcome { Done, Refused, Failed, Stopped };

struct StreamFetchResult {
    StreamOutcome outcome = StreamOutcome::Failed;
    std::string reason;  // GBK; empty when Done or Stopped
};

// Refused (the manifest asks for what the plan will not follow) leaves no output and no track
// file, and so does Failed unless keepTracksOnFailure; Stopped leaves the track files and no
// output.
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
