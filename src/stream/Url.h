#pragma once

// Reference resolution of URLs (RFC 3986, section 5.2), as manifests need it: a segment,
// key or BaseURL is relative to the address of the document that names it.

#include <string>
#include <string_view>

namespace fl::stream {

// The absolute form of reference against base; base must be absolute ("scheme:...").
// An absolute reference is returned with its dot segments removed.
std::string resolveUrl(std::string_view base, std::string_view reference);

}  // namespace fl::stream
