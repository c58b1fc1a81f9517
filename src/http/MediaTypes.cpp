/*
 * Reduces a Content-Type or Accept value to a bare lower-case media type, then sorts that type
 * into an HLS playlist, a DASH manifest or neither by exact match against two fixed lists.
 * streamManifestOf expects the form that mediaTypeOf produces, so a type that still has parameters
 * or capitals matches nothing.
 */
#include "http/MediaTypes.h"

#include <algorithm>
#include <array>

namespace fl {
namespace {

constexpr std::array<std::string_view, 5> kHlsTypes = {
    "application/vnd.apple.mpegurl", "application/x-mpegurl", "application/mpegurl",
    "audio/mpegurl", "audio/x-mpegurl"};
constexpr std::array<std::string_view, 2> kDashTypes = {"application/dash+xml",
                                                        "video/vnd.mpeg.dash.mpd"};

template <std::size_t N>
bool isOneOf(std::string_view text, const std::array<std::string_view, N>& set) {
    return std::find(set.begin(), set.end(), text) != set.end();
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

}  // namespace

std::string mediaTypeOf(std::string_view headerValue) {
    // The comma cut comes first, so "a/b;q=1, c/d" keeps "a/b;q=1" and the semicolon cut then
    // leaves "a/b"; a value that starts with a comma gives an empty type.
    headerValue = headerValue.substr(0, headerValue.find(','));
    headerValue = headerValue.substr(0, headerValue.find(';'));
    while (!headerValue.empty() && isBlank(headerValue.front())) headerValue.remove_prefix(1);
    while (!headerValue.empty() && isBlank(headerValue.back())) headerValue.remove_suffix(1);
    std::string type(headerValue);
    for (char& c : type) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return type;
}

StreamManifest streamManifestOf(std::string_view mediaType) {
    if (isOneOf(mediaType, kHlsTypes)) return StreamManifest::HlsPlaylist;
    if (isOneOf(mediaType, kDashTypes)) return StreamManifest::DashManifest;
    return StreamManifest::None;
}

}  // namespace fl
