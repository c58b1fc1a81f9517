/*
 * Each given text passes through usable first; after that an empty User-Agent or Cookie counts as
 * none, while an empty Referer is kept as given and so means no Referer header.
 */
#include "libcurl/RequestHeaders.h"

namespace fl {
namespace {

// The text, unless it is absent or could not travel in one header line.
std::optional<std::string> usable(const std::optional<std::string>& text) {
    // The needle is built with an explicit length of 3, because a plain "\r\n\0" literal would
    // stop at the NUL and never search for it.
    if (!text || text->find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
        return std::nullopt;
    }
    return text;
}

}  // namespace

std::string defaultReferer(const std::string& url) {
    size_t scheme = url.find("://");
    size_t slash = url.rfind('/');
    if (slash == std::string::npos || (scheme != std::string::npos && slash <= scheme + 2)) {
        return url;
    }
    return url.substr(0, slash);
}

RequestHeaders requestHeadersFor(const EngineParams& params) {
    RequestHeaders headers;
    const auto userAgent = usable(params.userAgent);
    headers.userAgent = userAgent && !userAgent->empty() ? *userAgent : kEngineUserAgent;
    const auto referer = usable(params.referer);
    headers.referer = referer ? *referer : defaultReferer(params.sourceUrl);
    const auto cookie = usable(params.cookie);
    if (cookie && !cookie->empty()) headers.cookieLine = "Cookie: " + *cookie;
    return headers;
}

}  // namespace fl
