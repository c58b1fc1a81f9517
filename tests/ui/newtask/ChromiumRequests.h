#pragma once

// Request texts as the hidden Chromium sends them through the capture proxy (HTTP/1.1 form,
// Host first and Connection next), one builder per kind of request a video page makes, and
// the answer heads that come back.

#include <cstdint>
#include <string>
#include <string_view>

namespace fl::test::chromium {

inline const std::string kUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "HeadlessChrome/156.0.0.0 Safari/537.36";
// kSite is the page's own host, used by document, post, iframe, manifest and worker requests; kCdn
// is the host of media and subresource requests.
inline const std::string kSite = "www.lumenreel.test";
inline const std::string kCdn = "v3-cdn.lumenreel.test";
inline const std::string kPage = "https://www.lumenreel.test/v/hero/index.html?file_uuid=0123abcd";
inline const std::string kVcloudPage = "https://www.lumenreel.test/vcloud/page";
inline const std::string kHtmlAccept =
    "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,"
    "*/*;q=0.8,application/signed-exchange;v=b3;q=0.7";
inline const std::string kImageAccept =
    "image/avif,image/webp,image/apng,image/svg+xml,image/*,*/*;q=0.8";

// Ages of a row against the wait for its answer.
constexpr int64_t kWaitMs = 3000;
// kYoungMs falls inside kWaitMs and kOldMs past it, so rows built with these ages land on either
// side of the wait.
constexpr int64_t kYoungMs = 100;
constexpr int64_t kOldMs = 5000;

// For GET, /a, host h and the lines X: 1, it yields the request line, Host: h, Connection:
// keep-alive, X: 1 and an empty line, each ending in CRLF; the body is appended as is.
inline std::string request(std::string_view method, std::string_view target, std::string_view host,
                           std::string_view lines, std::string_view body = {}) {
    return std::string(method) + " " + std::string(target) +
           " HTTP/1.1\r\nHost: " + std::string(host) + "\r\nConnection: keep-alive\r\n" +
           std::string(lines) + "\r\n" + std::string(body);
}

// The header lines after Connection, in Chromium's order. An empty referer is not sent.
inline std::string lines(std::string_view accept, std::string_view mode, std::string_view dest,
                         std::string_view referer = kPage, std::string_view extra = {}) {
    std::string out = "sec-ch-ua-platform: \"Linux\"\r\nUser-Agent: " + kUserAgent +
                      "\r\nsec-ch-ua: \"Not:A-Brand\";v=\"8\", \"Chromium\";v=\"156\"\r\n"
                      "sec-ch-ua-mobile: ?0\r\nAccept: " +
                      std::string(accept) +
                      "\r\nSec-Fetch-Site: same-site\r\nSec-Fetch-Mode: " + std::string(mode) +
                      "\r\nSec-Fetch-Dest: " + std::string(dest) + "\r\n";
    if (!referer.empty()) out += "Referer: " + std::string(referer) + "\r\n";
    return out + "Accept-Encoding: gzip, deflate, br\r\nAccept-Language: en-US,en;q=0.9\r\n" +
           std::string(extra);
}

// Origin line added by the cors-mode builders fetch, preflight, post, head and font.
inline const std::string kCors = "Origin: https://www.lumenreel.test\r\n";

// <video src>: what a media element asks for.
inline std::string video(std::string_view target, std::string_view host = kCdn,
                         std::string_view extra = {}, std::string_view referer = kPage) {
    // The Range line always comes first in extra, so the caller's lines follow it; an empty
    // referer drops the Referer line.
    return request(
        "GET", target, host,
        lines("*/*", "no-cors", "video", referer, "Range: bytes=0-\r\n" + std::string(extra)));
}
inline std::string audio(std::string_view target) {
    return request("GET", target, kCdn,
                   lines("*/*", "no-cors", "audio", kPage, "Range: bytes=0-\r\n"));
}
// fetch()/XMLHttpRequest of a script (an MSE player, a play-info call).
inline std::string fetch(std::string_view target, std::string_view host = kCdn) {
    return request("GET", target, host, lines("*/*", "cors", "empty", kPage, kCors));
}
// Preflight of a ranged GET: asks leave to send the Range header before the real request.
inline std::string preflight(std::string_view target) {
    return request("OPTIONS", target, kCdn,
                   lines("*/*", "cors", "empty", kPage,
                         kCors + "Access-Control-Request-Method: GET\r\n"
                                 "Access-Control-Request-Headers: range\r\n"));
}
inline std::string post(std::string_view target) {
    // Content-Length follows the body: these 12 bytes give Content-Length: 12.
    const std::string body = "{\"vid\":\"2f\"}";
    return request("POST", target, kSite,
                   lines("application/json, text/plain, */*", "cors", "empty", kPage,
                         kCors + "Content-Type: application/json\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n"),
                   body);
}
inline std::string head(std::string_view target) {
    return request("HEAD", target, kCdn, lines("*/*", "cors", "empty", kPage, kCors));
}
inline std::string document(std::string_view target, std::string_view host = kSite) {
    // Upgrade-Insecure-Requests goes before the lines() block, so it sits right after Connection;
    // the empty referer leaves out Referer.
    return request("GET", target, host,
                   "Upgrade-Insecure-Requests: 1\r\n" +
                       lines(kHtmlAccept, "navigate", "document", {}, "Sec-Fetch-User: ?1\r\n"));
}
inline std::string iframe(std::string_view target) {
    return request("GET", target, kSite, lines(kHtmlAccept, "navigate", "iframe"));
}
inline std::string image(std::string_view target, std::string_view host = kCdn,
                         std::string_view referer = kPage) {
    return request("GET", target, host, lines(kImageAccept, "no-cors", "image", referer));
}
inline std::string script(std::string_view target) {
    return request("GET", target, kCdn, lines("*/*", "no-cors", "script"));
}
inline std::string style(std::string_view target) {
    return request("GET", target, kCdn, lines("text/css,*/*;q=0.1", "no-cors", "style"));
}
inline std::string font(std::string_view target) {
    return request("GET", target, kCdn, lines("*/*", "cors", "font", kPage, kCors));
}
inline std::string webManifest(std::string_view target) {
    return request("GET", target, kSite, lines("*/*", "cors", "manifest"));
}
inline std::string worker(std::string_view target) {
    return request("GET", target, kSite, lines("*/*", "same-origin", "worker"));
}
// A page on plain http sends no Sec-Fetch headers: only Accept tells the kind.
inline std::string noSecFetch(std::string_view target, std::string_view accept,
                              std::string_view extra = {}) {
    return request("GET", target, kCdn,
                   "User-Agent: " + kUserAgent + "\r\nAccept: " + std::string(accept) +
                       "\r\nReferer: " + kPage +
                       "\r\nAccept-Encoding: gzip, deflate\r\nAccept-Language: en-US\r\n" +
                       std::string(extra));
}

// Answer heads. An empty type sends no Content-Type.
inline std::string ok(std::string_view type) {
    std::string out = "HTTP/1.1 200 OK\r\n";
    if (!type.empty()) out += "Content-Type: " + std::string(type) + "\r\n";
    // Content-Length is always 4096, but no body bytes follow the head.
    return out + "Content-Length: 4096\r\n\r\n";
}
inline std::string partial(std::string_view type) {
    // Content-Range 0-4095 covers 4096 bytes, matching both Content-Length and the full size.
    return "HTTP/1.1 206 Partial Content\r\nContent-Type: " + std::string(type) +
           "\r\nContent-Range: bytes 0-4095/4096\r\nContent-Length: 4096\r\n\r\n";
}
inline std::string status(int code) {
    // The reason phrase stays Refused whatever the code; status(404) gives a 404 Refused line with
    // an empty body.
    return "HTTP/1.1 " + std::to_string(code) + " Refused\r\nContent-Length: 0\r\n\r\n";
}
inline std::string redirect(int code, std::string_view location) {
    return "HTTP/1.1 " + std::to_string(code) + " Moved\r\nLocation: " + std::string(location) +
           "\r\nContent-Length: 0\r\n\r\n";
}

}  // namespace fl::test::chromium
