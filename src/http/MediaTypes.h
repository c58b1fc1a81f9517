#pragma once

// Media types as both the choice of the video request and the engine's check of an answer read
// them: one list of the types that name a stream's playlist or manifest.

#include <string>
#include <string_view>

namespace fl {

// The first media type of a Content-Type or Accept value, lower case, without parameters:
// "Text/HTML; charset=UTF-8" -> "text/html", "application/dash+xml, */*" ->
// "application/dash+xml".
std::string mediaTypeOf(std::string_view headerValue);

enum class StreamManifest { None, HlsPlaylist, DashManifest };

// What a media type (as mediaTypeOf gives it) names: an HLS playlist, a DASH manifest or
// neither.
StreamManifest streamManifestOf(std::string_view mediaType);

}  // namespace fl
