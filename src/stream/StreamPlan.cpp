#include "stream/StreamPlan.h"

#include "text/GbkLiteral.h"

namespace fl::stream {

namespace reason {
const char* const kLive = "直播流"_gbk;
const char* const kDrm = "受版权保护 (DRM)"_gbk;
const char* const kUnreadable = "清单无法识别"_gbk;
const char* const kTooLarge = "超过 2 GB"_gbk;
const char* const kNoMedia = "清单中没有视频"_gbk;
const char* const kUnsupported = "不支持的清单"_gbk;
}  // namespace reason

std::optional<std::uint64_t> knownBytes(const Track& track) {
    std::uint64_t sum = 0;
    if (track.init) {
        if (!track.init->range) return std::nullopt;
        sum += track.init->range->length;
    }
    for (const Piece& piece : track.media) {
        if (!piece.range) return std::nullopt;
        // The parsers refuse a length of kMaxStreamBytes or more, so the sum cannot wrap.
        sum += piece.range->length;
        if (sum >= kMaxStreamBytes) return sum;
    }
    return sum;
}

void finishPlan(StreamPlan& plan) {
    if (!plan.ok()) {
        plan.tracks.clear();
        return;
    }
    std::uint64_t total = 0;
    for (Track& track : plan.tracks) {
        track.expectedBytes = knownBytes(track);
        if (track.expectedBytes) total += *track.expectedBytes;
    }
    if (total >= kMaxStreamBytes) {
        plan.tracks.clear();
        plan.refusal = reason::kTooLarge;
    }
}

}  // namespace fl::stream
