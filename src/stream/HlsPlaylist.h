#pragma once

// HLS playlists: the master playlist's variants and audio renditions, the media playlist's
// segments, and the plan that downloads the variant of highest bandwidth with its audio.
// Pure functions over the playlist text; every address is resolved against the playlist's own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stream/StreamPlan.h"

namespace fl::stream {

struct HlsVariant {
    std::uint64_t bandwidth = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string codecs;
    std::string uri;  // absolute
    std::string audioGroup;
};

struct HlsRendition {
    std::string groupId;
    std::string name;
    std::string language;
    bool isDefault = false;
    std::string uri;  // absolute; empty when the audio is inside the variant
};

struct HlsMaster {
    std::vector<HlsVariant> variants;
    std::vector<HlsRendition> audio;
    std::string refusal;  // GBK; empty when readable
};

struct HlsMedia {
    std::vector<Piece> segments;  // in playing order; each carries its key
    // The init section (EXT-X-MAP) in force at each segment, by index into inits; -1 for none.
    std::vector<Piece> inits;
    std::vector<int> initOfSegment;
    std::uint64_t mediaSequence = 0;
    bool endList = false;
    std::string refusal;  // GBK; empty when the playlist can be downloaded
};

// True when the text is a master playlist (it names variants), false for a media playlist.
bool isHlsMaster(std::string_view text);

HlsMaster parseHlsMaster(std::string_view text, std::string_view playlistUrl);
HlsMedia parseHlsMedia(std::string_view text, std::string_view playlistUrl);

// The variant of highest bandwidth (the larger picture on a tie) and, when its audio group
// names a rendition with its own playlist, that rendition (the default one first).
struct HlsChoice {
    std::optional<HlsVariant> variant;
    std::optional<HlsRendition> audio;
};
HlsChoice chooseHlsVariant(const HlsMaster& master);

// The plan of one media playlist (a muxed or video track) and, optionally, the media playlist
// of the separate audio.
StreamPlan planHls(const HlsMedia& video, const HlsMedia* audio = nullptr);

}  // namespace fl::stream
