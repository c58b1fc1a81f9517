#pragma once

// The request headers every HTTP(S) request of a download carries, from its parameters. The
// page's own Referer, Cookie and User-Agent (as the hidden browser sent them) replace the
// engine's defaults; gated videos answer only to them. Pure, so it is tested without a socket.

#include <optional>
#include <string>

#include "tasks/EngineParams.h"

namespace fl {

// The engine's own User-Agent, used when the parameters carry none.
constexpr const char* kEngineUserAgent = "Mozilla/5.0 (compatible; Fernlatch/2.0)";

struct RequestHeaders {
    std::string userAgent;  // never empty
    std::string referer;    // empty: no Referer header
    // "Cookie: ..." handed to libcurl as a custom header, which libcurl sends only to the
    // host, port and scheme of the first request, never on to another host after a redirect.
    // Empty: no Cookie header.
    std::string cookieLine;
};

// A text holding CR, LF or NUL would split or cut the request head: it counts as absent, so
// the default applies (the engine's User-Agent, the address's Referer, no Cookie).
RequestHeaders requestHeadersFor(const EngineParams& params);

// The address up to, not including, its last "/" (the whole address when that "/" belongs to
// "scheme://").
std::string defaultReferer(const std::string& url);

}  // namespace fl
