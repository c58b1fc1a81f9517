#pragma once

// The program's general HTTP client routine: one blocking request (GET, POST or HEAD), the
// response body back, and on request the raw response headers and the cookies it set.

#include <string>

#include "text/Text.h"

namespace fl {

// method: 0 GET, 1 POST, 2 HEAD, anything else GET. Passing cookies (even an empty text) turns
// the process-wide cookie store off for this request and merges the response's cookies into
// *cookies afterwards. Blocks the calling thread until the body has been read.
Bytes fetchPage(const std::string& address, int method = 0, const std::string& postText = {},
                std::string* cookies = nullptr, std::string* returnedCookies = nullptr,
                const std::string& headers = {}, std::string* returnedHeaders = nullptr,
                bool noRedirect = false, const Bytes& postBytes = {},
                const std::string& proxy = {});

}  // namespace fl
