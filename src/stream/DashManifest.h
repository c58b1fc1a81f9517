#pragma once

// DASH manifests (MPD): the video representation of highest bandwidth and the best audio,
// planned from SegmentTemplate (by number or by time), SegmentList or SegmentBase. Only static
// single-period manifests are planned; a dynamic (live) or protected one is refused.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stream/StreamPlan.h"

namespace fl::stream {

StreamPlan planDash(std::string_view mpdText, std::string_view mpdUrl);

// "PT1H2M3.5S", "P1DT0.5S": seconds, or nullopt for anything else (years and months too:
// their length is not fixed).
std::optional<double> parseIsoDuration(std::string_view text);

// Fills a SegmentTemplate: $RepresentationID$, $Bandwidth$, $Number$, $Time$, each with an
// optional %0Nd width, and $$. Nullopt for an unknown identifier or an unclosed one.
struct TemplateValues {
    std::string_view representationId;
    std::uint64_t bandwidth = 0;
    std::uint64_t number = 0;
    std::uint64_t time = 0;
};
std::optional<std::string> fillTemplate(std::string_view pattern, const TemplateValues& values);

// The media pieces a segment index (sidx box) lists, for a SegmentBase track fetched in pieces:
// indexBytes are the bytes of the track's indexRange, which starts at indexOffset in the file
// at uri. Nullopt for anything but one whole sidx of media references (a hierarchical index,
// a truncated box, ranges past the stream limit).
std::optional<std::vector<Piece>> piecesFromSidx(std::string_view indexBytes,
                                                 std::uint64_t indexOffset, std::string_view uri);

}  // namespace fl::stream
