/*
 * Decides what the first answer of an HTTP download holds, from its Content-Type and then its
 * first body bytes. kindByType maps the media type to a kind and treats any type that none of its
 * tests match as Video. judgeContent then reads the bytes in two cases: for a Video type the bytes
 * decide outright, while for a text or XML type they can only turn it into a playlist or manifest.
 * ContentVerdict turns the kind into a failure kind and a GBK label.
 */
#include "engine/ContentCheck.h"

#include "http/MediaTypes.h"
#include "text/GbkLiteral.h"
#include "text/Text.h"

namespace fl {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

std::string_view skipBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    return text;
}

// Only the text is lowered, so every prefix passed in must already be lowercase, as "#extm3u" and
// "<mpd" are.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && asciiLower(text.substr(0, prefix.size())) == prefix;
}

// Order decides: the manifest types and the exact types are tested before the text/ and image/
// prefixes, which would otherwise claim them.
ContentKind kindByType(std::string_view contentType) {
    const std::string type = mediaTypeOf(contentType);
    switch (streamManifestOf(type)) {
        case StreamManifest::HlsPlaylist:
            return ContentKind::HlsPlaylist;
        case StreamManifest::DashManifest:
            return ContentKind::DashManifest;
        case StreamManifest::None:
            break;
    }
    if (type == "text/html" || type == "application/xhtml+xml") return ContentKind::Page;
    // A substring test, so both text/javascript and application/x-javascript become Script, ahead
    // of the text/ prefix test.
    if (type.find("javascript") != std::string::npos ||
        type.find("ecmascript") != std::string::npos) {
        return ContentKind::Script;
    }
    if (type == "text/css") return ContentKind::Stylesheet;
    if (type == "application/json" || endsWith(type, "+json")) return ContentKind::Json;
    if (type == "application/xml") return ContentKind::Xml;
    if (startsWith(type, "text/")) return ContentKind::Text;
    if (startsWith(type, "image/")) return ContentKind::Image;
    return ContentKind::Video;
}

// '{' then '"' or '}'; '[' then a value or ']'. A lone bracket is too little to call JSON.
bool looksLikeJson(std::string_view text) {
    // "[1,2]" leaves "1,2]", a digit, so it is JSON; "{" alone leaves nothing and "{a" starts with
    // a letter, so neither is.
    if (text.empty() || (text.front() != '{' && text.front() != '[')) return false;
    const char open = text.front();
    const std::string_view rest = skipBlanks(text.substr(1));
    if (rest.empty()) return false;
    const char c = rest.front();
    if (open == '{') return c == '"' || c == '}';
    return c == '{' || c == '[' || c == '"' || c == ']' || c == '-' || (c >= '0' && c <= '9') ||
           c == 't' || c == 'f' || c == 'n';
}

ContentKind kindByBytes(std::string_view bytes) {
    // A UTF-8 byte order mark: raw bytes, not a GBK text (in GBK its last byte would be a lead
    // byte of the next character), so no character-wise startsWith here.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    bytes = skipBlanks(bytes);
    if (startsWithNoCase(bytes, "#extm3u")) return ContentKind::HlsPlaylist;
    if (startsWithNoCase(bytes, "<mpd")) return ContentKind::DashManifest;
    // An XML declaration counts as DASH only if "<MPD" appears somewhere in the sample; otherwise
    // it is plain Xml.
    if (startsWithNoCase(bytes, "<?xml")) {
        return containsText(bytes, "<MPD", true) ? ContentKind::DashManifest : ContentKind::Xml;
    }
    if (startsWithNoCase(bytes, "<!doctype html") || startsWithNoCase(bytes, "<html")) {
        return ContentKind::Page;
    }
    if (looksLikeJson(bytes)) return ContentKind::Json;
    // Bytes matching none of the markers are taken as media.
    return ContentKind::Video;
}

}  // namespace

FailureKind ContentVerdict::failure() const {
    switch (kind) {
        case ContentKind::Video:
            return FailureKind::None;
        case ContentKind::HlsPlaylist:
        case ContentKind::DashManifest:
            return FailureKind::Stream;
        // Covers every kind from Page to Xml.
        default:
            return FailureKind::NotVideo;
    }
}

std::string ContentVerdict::text() const {
    switch (kind) {
        case ContentKind::Video:
            return {};
        case ContentKind::Page:
            return "网页"_gbk;
        case ContentKind::Text:
            return "文本"_gbk;
        case ContentKind::Image:
            return "图片"_gbk;
        case ContentKind::Json:
            return "JSON 数据"_gbk;
        case ContentKind::Script:
            return "脚本"_gbk;
        case ContentKind::Stylesheet:
            return "样式表"_gbk;
        case ContentKind::Xml:
            return "XML 文档"_gbk;
        case ContentKind::HlsPlaylist:
            return "HLS";
        case ContentKind::DashManifest:
            return "DASH";
    }
    return {};
}

// A "text/plain" body starting "#EXTM3U" becomes HlsPlaylist, but a "text/plain" body starting
// "<html" stays Text, because only a stream can override a text type.
ContentVerdict judgeContent(std::string_view contentType, std::string_view firstBytes) {
    ContentVerdict verdict;
    verdict.kind = kindByType(contentType);
    if (verdict.isVideo()) {
        verdict.kind = kindByBytes(firstBytes);
    } else if (verdict.mayBeStream()) {
        const ContentKind bytes = kindByBytes(firstBytes);
        if (bytes == ContentKind::HlsPlaylist || bytes == ContentKind::DashManifest) {
            verdict.kind = bytes;
        }
    }
    return verdict;
}

}  // namespace fl
