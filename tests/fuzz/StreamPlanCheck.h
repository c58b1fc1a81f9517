#pragma once

// What every plan of the manifest parsers holds, whatever the input: a refusal or tracks,
// never both; absolute addresses; a known size below the stream limit.

#include <string_view>

#include "FuzzSupport.h"
#include "stream/StreamPlan.h"

namespace fl::fuzz {

inline bool isAbsolute(std::string_view uri) {
    const auto colon = uri.find(':');
    return colon != std::string_view::npos && colon > 0 &&
           uri.substr(0, colon).find('/') == std::string_view::npos;
}

inline void checkPlan(const stream::StreamPlan& plan) {
    FUZZ_CHECK(plan.ok() != plan.tracks.empty());
    std::uint64_t total = 0;
    for (const stream::Track& track : plan.tracks) {
        FUZZ_CHECK(!track.media.empty());
        FUZZ_CHECK(track.media.size() <= stream::kMaxPieces + stream::kMaxPieces);
        if (track.init) FUZZ_CHECK(isAbsolute(track.init->uri));
        for (const stream::Piece& piece : track.media) {
            FUZZ_CHECK(isAbsolute(piece.uri));
            if (piece.key) FUZZ_CHECK(isAbsolute(piece.key->keyUri));
        }
        FUZZ_CHECK(track.expectedBytes == stream::knownBytes(track));
        total += track.expectedBytes.value_or(0);
    }
    FUZZ_CHECK(total < stream::kMaxStreamBytes);
}

}  // namespace fl::fuzz
