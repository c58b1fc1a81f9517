#pragma once

// One .mp4 from the fetched tracks of a stream, by stream copy (no re-encoding). Each input is
// a local file holding one track's pieces concatenated as fetched (and decrypted): MPEG-TS, or
// fragmented MP4 (init then media segments). Blocking; runs on the caller's thread and touches
// nothing else, so a worker thread may call it for one task while another calls it for another.

#include <atomic>
#include <string>

namespace fl::remux {

// Paths are GBK texts, like every path of the program.
struct RemuxRequest {
    std::string videoPath;   // the video track, or video and audio muxed together
    std::string audioPath;   // the separate audio track; empty when there is none
    std::string outputPath;  // written anew; what this call wrote is removed on failure
    bool faststart = true;   // the index (moov) before the media, for playing while reading
    // Set from another thread: the copy ends at the next packet, as a failure that removes
    // what it wrote (stopped set, no reason). The final move of the index is not cut short.
    const std::atomic<bool>* stop = nullptr;
};

struct RemuxResult {
    bool ok = false;
    std::string reason;  // GBK; a short phrase and libavformat's words when not ok
    bool stopped = false;
};

RemuxResult remuxToMp4(const RemuxRequest& request);

}  // namespace fl::remux
