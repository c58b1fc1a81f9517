/*
 * Classifies captured traffic. parseCapturedRequest turns a raw request text into a
 * CapturedRequestHead. judgeRequest then guesses what the request fetches from its method,
 * Sec-Fetch-Dest, Accept and path extension. judgeAnswer reads a response head's status and
 * Content-Type. Both judges share the manifest and segment tests and the media-type list, so a
 * request and its answer are sorted by the same rules.
 */
#include "net/MediaRequestRules.h"

#include <algorithm>
#include <array>

#include "http/HttpHead.h"
#include "http/MediaTypes.h"
#include "net/CapturedAddress.h"
#include "text/Text.h"

namespace fl {
namespace {

// Only the first of repeated fields counts; a field that is present but empty still gives an empty
// string rather than nothing.
std::optional<std::string> firstValue(const HttpHead& head, std::string_view name) {
    const std::vector<std::string_view> values = head.values(name);
    if (values.empty()) return std::nullopt;
    return std::string(values.front());
}

template <std::size_t N>
bool isOneOf(std::string_view text, const std::array<std::string_view, N>& set) {
    return std::find(set.begin(), set.end(), text) != set.end();
}

bool isManifestType(std::string_view type) {
    return streamManifestOf(type) != StreamManifest::None;
}
// The one type that names a piece of a stream rather than a whole file.
bool isSegmentType(std::string_view type) { return type == "video/iso.segment"; }
constexpr std::array<std::string_view, 4> kByteStreamTypes = {
    "application/octet-stream", "binary/octet-stream", "application/mp4", "application/x-mp4"};

constexpr std::array<std::string_view, 3> kManifestExtensions = {"m3u8", "m3u", "mpd"};
constexpr std::array<std::string_view, 2> kSegmentExtensions = {"ts", "m4s"};
constexpr std::array<std::string_view, 8> kAudioExtensions = {"m4a",  "mp3", "aac",  "opus",
                                                              "flac", "wav", "weba", "oga"};
constexpr std::array<std::string_view, 23> kOtherExtensions = {
    "jpg", "jpeg", "png",  "gif", "webp", "avif", "bmp", "svg", "ico", "js",   "mjs",  "css",
    "htm", "html", "json", "xml", "vtt",  "srt",  "ass", "ttf", "otf", "woff", "woff2"};

bool isMediaType(std::string_view type) {
    return startsWith(type, "video/") || isOneOf(type, kByteStreamTypes);
}

// The extension of the path's last segment in lower case, without query and fragment.
std::string pathExtension(std::string_view address) {
    const size_t schemeEnd = address.find("://");
    std::string_view rest =
        schemeEnd == std::string_view::npos ? address : address.substr(schemeEnd + 3);
    rest = rest.substr(0, rest.find_first_of("?#"));
    const size_t slash = rest.rfind('/');
    if (slash == std::string_view::npos) return {};
    const std::string_view segment = rest.substr(slash + 1);
    const size_t dot = segment.rfind('.');
    if (dot == std::string_view::npos) return {};
    return asciiLower(segment.substr(dot + 1));
}

}  // namespace

CapturedRequestHead parseCapturedRequest(std::string_view requestText, bool overTls) {
    CapturedRequestHead request;
    const std::optional<HttpHead> head = HttpHead::parse(requestText);
    if (!head) return request;
    const std::string_view line = head->startLine;
    // The start line must have a method before its first space and a last word that begins with
    // "HTTP/". The request target itself is taken later from requestPath, not from this line.
    const size_t firstSpace = line.find(' ');
    const size_t lastSpace = line.rfind(' ');
    if (firstSpace == std::string_view::npos || firstSpace == 0 || lastSpace == firstSpace ||
        !startsWith(line.substr(lastSpace + 1), "HTTP/"))
        return request;
    request.method = std::string(line.substr(0, firstSpace));

    const std::string path = requestPath(requestText);
    request.address = directAddressFromRequest(requestText, overTls);
    // valid needs both a Host line and a path that begins with "/"; the method is checked
    // separately, in judgeRequest.
    request.valid = !requestHost(requestText).empty() && startsWith(path, "/");

    request.referer = firstValue(*head, "Referer");
    request.userAgent = firstValue(*head, "User-Agent");
    // Several Cookie fields are joined into one value with "; ", in their order.
    for (std::string_view cookie : head->values("Cookie")) {
        if (!request.cookie) {
            request.cookie = std::string(cookie);
        } else {
            *request.cookie += "; ";
            *request.cookie += cookie;
        }
    }
    if (const auto dest = firstValue(*head, "Sec-Fetch-Dest"))
        request.fetchDest = asciiLower(*dest);
    if (const auto accept = firstValue(*head, "Accept")) request.accept = mediaTypeOf(*accept);
    if (const auto with = firstValue(*head, "X-Requested-With"))
        request.xhrMarked = equalsIgnoreCase(*with, "XMLHttpRequest");
    return request;
}

RequestLook judgeRequest(const CapturedRequestHead& request) {
    // A preflight (OPTIONS), a play-info call (POST) or a probe (HEAD) carries no video.
    if (!request.valid || request.method != "GET") return RequestLook::NotMedia;

    // What the browser fetches for: a media element, a script's fetch/XHR, or not sent.
    const std::string& dest = request.fetchDest;
    const std::string& accept = request.accept;
    // The page itself; a browser without Sec-Fetch says so by wanting HTML first.
    if (dest == "document" || (dest.empty() && accept == "text/html")) return RequestLook::Document;
    if (dest == "audio") return RequestLook::AudioOnly;
    // Any other declared destination is not media; "video", "empty" and an absent value go on to
    // the Accept check.
    if (!dest.empty() && dest != "video" && dest != "empty") return RequestLook::NotMedia;

    // A missing or wildcard Accept says nothing, so the path alone decides. "video/mp4" also
    // passes this check and still reaches the extension test.
    if (!accept.empty() && accept != "*/*") {
        if (isManifestType(accept)) return RequestLook::Manifest;
        if (isSegmentType(accept)) return RequestLook::Segment;
        if (startsWith(accept, "audio/")) return RequestLook::AudioOnly;
        // text/html, image/*, text/css, application/json and the like.
        if (!isMediaType(accept)) return RequestLook::NotMedia;
    }

    const std::string extension = pathExtension(request.address);
    if (isOneOf(extension, kManifestExtensions)) return RequestLook::Manifest;
    if (isOneOf(extension, kSegmentExtensions)) return RequestLook::Segment;
    if (isOneOf(extension, kAudioExtensions)) return RequestLook::AudioOnly;
    if (isOneOf(extension, kOtherExtensions)) return RequestLook::NotMedia;
    return RequestLook::Media;
}

AnswerJudgement judgeAnswer(std::string_view responseHead) {
    const std::optional<HttpHead> head = HttpHead::parse(responseHead);
    if (!head) return {};
    const int status = head->statusCode();
    // An interim 1xx answer, and a start line that is no status line (status -1), both give the
    // default-constructed judgement.
    if (status < 200) return {};
    if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
        const std::optional<std::string> location = firstValue(*head, "Location");
        if (location && !location->empty()) return {AnswerLook::Redirect, *location};
        // A redirect without a usable Location cannot be followed, so it counts as rejected.
        return {AnswerLook::Rejected, {}};
    }
    if (status != 200 && status != 203 && status != 206 && status != 304)
        return {AnswerLook::Rejected, {}};

    const std::optional<std::string> contentType = firstValue(*head, "Content-Type");
    // Without a type the request's own look has already decided.
    if (!contentType) return {AnswerLook::Media, {}};
    const std::string type = mediaTypeOf(*contentType);
    // A Content-Type such as "; charset=x" reduces to an empty type and is treated like a missing
    // one.
    if (type.empty()) return {AnswerLook::Media, {}};
    if (isManifestType(type)) return {AnswerLook::Manifest, {}};
    if (isSegmentType(type)) return {AnswerLook::Segment, {}};
    if (isMediaType(type)) return {AnswerLook::Media, {}};
    const bool textual = type == "text/plain" || type == "application/xml" || type == "text/xml";
    // The third field is true only for text/plain, application/xml and text/xml, for example
    // "text/xml; charset=utf-8"; text/html and every other non-media type are rejected with it
    // false.
    return {AnswerLook::Rejected, {}, textual};
}

}  // namespace fl
