#pragma once

// One complete HTTP exchange on libcurl, kept out of WinInet.cpp so that the handle logic
// does not see curl. Runs on the calling thread and blocks until the response has arrived.

#include <cstdint>
#include <string>
#include <vector>

namespace fl::wininet {

struct HttpExchange {
    bool secure = false;
    std::string host;
    std::uint16_t port = 0;  // 0: the scheme's default
    std::string verb = "GET";
    std::string path = "/";  // already safe for the request line
    std::string httpVersion = "HTTP/1.1";
    std::string agent;
    std::vector<std::string> headerLines;  // caller's lines, in order, none empty
    std::string acceptLine;                // "Accept: ..." from the accept types, or empty
    bool hasBody = false;
    std::string body;
    std::string httpProxy;   // "host:port" serving http requests, or empty: direct
    std::string httpsProxy;  // likewise for https (reached through a CONNECT tunnel)
    bool useCookieStore = true;
    bool followRedirects = true;
    bool allowRedirectToHttps = false;
    bool allowRedirectToHttp = false;
    std::uint32_t connectTimeoutMs = 0;
    std::uint32_t receiveTimeoutMs = 0;
};

struct HttpResponse {
    bool received = false;    // a complete header block arrived
    std::uint32_t error = 0;  // why nothing was received, or why the body ended early
    std::string rawHeaders;   // status line and header lines of the final response, CR LF ended,
                              // then an empty line
    std::string body;
};

HttpResponse performHttpExchange(const HttpExchange& exchange);

void setTrustedCaFile(const std::string& path);
void setHostOverride(const std::string& host, std::uint16_t port, std::uint16_t loopbackPort);
void clearCookieStore();

}  // namespace fl::wininet
