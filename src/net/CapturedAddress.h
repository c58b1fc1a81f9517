#pragma once

// Addresses of captured requests: the direct address a request text names, and the place a
// redirect sends the browser to. Texts are bytes (GBK where they hold text); markers are
// found as whole characters. Thread: any; no state.

#include <string>
#include <string_view>

namespace fl {

// The path between "GET " and " HTTP/1.1" (markers in any letter case); empty when either is
// missing.
std::string requestPath(std::string_view requestText);
// The host between "Host: " and "Connection" (any letter case), up to the end of the Host
// line; empty when either marker is missing.
std::string requestHost(std::string_view requestText);

// "https://" for a request that went out inside TLS, "http://" otherwise, + host + path.
std::string directAddressFromRequest(std::string_view requestText, bool overTls = false);

// The address a Location value names, seen from the request at base (scheme + host + path):
// absolute, scheme-relative, absolute-path and relative forms; the fragment dropped.
std::string resolveLocation(std::string_view base, std::string_view location);

// True when both addresses name the same resource: scheme and host in any letter case, a
// default port written or not, an empty path as "/", path and query byte for byte.
bool sameAddress(std::string_view a, std::string_view b);

}  // namespace fl
