// The judgement of a download's first answer: its Content-Type and first bytes against what a
// video file can be. No socket: the engine's use of it is tested in EngineContentTest.cpp.

#include <gtest/gtest.h>

#include <string>

#include "engine/ContentCheck.h"
#include "text/GbkLiteral.h"

namespace fl {
namespace {

using K = ContentKind;

// Each case pairs a Content-Type with the first bytes of the answer. A leading playlist, manifest,
// HTML or JSON opening outranks the type, except under an image type. Otherwise the type decides.
// Empty or generic types with binary openings stay Video.
TEST(ContentCheck, TypeAndFirstBytesTellWhatTheServerSent) {
    struct Case {
        const char* type;
        std::string bytes;
        ContentKind expected;
    };
    // The explicit length is needed because the literal holds NUL bytes: 4 + 8 + 4 = 16 bytes. The
    // const char* constructor would stop at the first NUL and give an empty string.
    const std::string mp4(
        "\0\0\0\x20"
        "ftypisom\0\0\x02\0",
        16);
    // " Text/HTML " shows that the type is trimmed and compared without regard to case.
    // "image/png" with HTML bytes stays Image, while "video/mp4" with the same bytes becomes Page.
    // So bytes override only some types. "Not found" under text/plain stays Text, because plain
    // text without a playlist opening keeps the type's kind.
    const Case cases[] = {
        // Video containers and types that say nothing pass.
        {.type = "video/mp4", .bytes = mp4, .expected = K::Video},
        {.type = "application/octet-stream", .bytes = "\x47\x40\x00\x10", .expected = K::Video},
        {.type = "", .bytes = "", .expected = K::Video},
        {.type = "video/MP2T", .bytes = "\x47", .expected = K::Video},
        {.type = "binary/octet-stream", .bytes = "FLV\x01\x05", .expected = K::Video},
        {.type = "", .bytes = "\x1A\x45\xDF\xA3", .expected = K::Video},
        // By type.
        {.type = "text/html; charset=utf-8", .bytes = mp4, .expected = K::Page},
        {.type = " Text/HTML ", .bytes = "", .expected = K::Page},
        {.type = "application/xhtml+xml", .bytes = "", .expected = K::Page},
        {.type = "text/plain", .bytes = "", .expected = K::Text},
        {.type = "text/css", .bytes = "", .expected = K::Stylesheet},
        {.type = "application/javascript", .bytes = "", .expected = K::Script},
        {.type = "text/javascript;charset=UTF-8", .bytes = "", .expected = K::Script},
        {.type = "application/json", .bytes = "", .expected = K::Json},
        {.type = "application/problem+json", .bytes = "", .expected = K::Json},
        {.type = "image/jpeg", .bytes = "", .expected = K::Image},
        {.type = "image/png", .bytes = "<!DOCTYPE html>", .expected = K::Image},
        {.type = "application/xml", .bytes = "", .expected = K::Xml},
        // Playlists and manifests served as text or XML are streams by their bytes.
        {.type = "text/plain", .bytes = "#EXTM3U\n#EXT-X-VERSION:3\n", .expected = K::HlsPlaylist},
        {.type = "application/xml",
         .bytes = "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash\">",
         .expected = K::DashManifest},
        {.type = "text/xml", .bytes = "<MPD type=\"static\">", .expected = K::DashManifest},
        {.type = "text/plain", .bytes = "Not found", .expected = K::Text},
        {.type = "application/vnd.apple.mpegurl", .bytes = "", .expected = K::HlsPlaylist},
        {.type = "application/x-mpegURL", .bytes = "", .expected = K::HlsPlaylist},
        {.type = "audio/mpegurl", .bytes = "", .expected = K::HlsPlaylist},
        {.type = "audio/x-mpegurl", .bytes = "", .expected = K::HlsPlaylist},
        {.type = "application/dash+xml", .bytes = "", .expected = K::DashManifest},
        // The types the choice of the video request also takes for streams.
        {.type = "application/mpegurl", .bytes = "", .expected = K::HlsPlaylist},
        {.type = "video/vnd.mpeg.dash.mpd", .bytes = "", .expected = K::DashManifest},
        // By the first bytes, whatever the type says.
        {.type = "video/mp4", .bytes = "#EXTM3U\n#EXT-X-VERSION:3\n", .expected = K::HlsPlaylist},
        {.type = "", .bytes = "\r\n  #EXTM3U\n", .expected = K::HlsPlaylist},
        {.type = "application/octet-stream",
         .bytes = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MPD xmlns=\"urn:mpeg:dash\">",
         .expected = K::DashManifest},
        {.type = "",
         .bytes = "<?xml version='1.0'?><!-- made by a packager --><MPD>",
         .expected = K::DashManifest},
        {.type = "",
         .bytes = "<?xml version=\"1.0\"?><Error><Code>AccessDenied</Code>",
         .expected = K::Xml},
        {.type = "video/mp4", .bytes = "<!DOCTYPE html><html><head>", .expected = K::Page},
        {.type = "", .bytes = " \t\n<!doctype HTML>\n", .expected = K::Page},
        {.type = "", .bytes = "<HTML><HEAD>", .expected = K::Page},
        {.type = "", .bytes = "\xEF\xBB\xBF<!DOCTYPE html>", .expected = K::Page},
        {.type = "video/mp4", .bytes = "{\"code\":403,\"msg\":\"denied\"}", .expected = K::Json},
        {.type = "", .bytes = "\n[ {\"a\": 1} ]", .expected = K::Json},
        {.type = "", .bytes = "{ }", .expected = K::Json},
        {.type = "", .bytes = "[]", .expected = K::Json},
        // Near misses stay a video: too little to tell, or bytes no text format starts with.
        {.type = "", .bytes = "{", .expected = K::Video},
        {.type = "", .bytes = std::string("{\x01\x02", 3), .expected = K::Video},
        {.type = "", .bytes = std::string("[\0\0", 3), .expected = K::Video},
        {.type = "", .bytes = "#EXTM", .expected = K::Video},
        {.type = "", .bytes = "<htm", .expected = K::Video},
        {.type = "", .bytes = "x<html>", .expected = K::Video},
    };
    // The trace labels a failing case with its type and at most 24 bytes of its opening. substr
    // returns the whole string when it is shorter than that.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " | " + c.bytes.substr(0, 24));
        // Only the kind of the verdict is compared here; the failure and text that follow from it
        // are checked in the next test.
        EXPECT_EQ(judgeContent(c.type, c.bytes).kind, c.expected);
    }
}

// Verdicts are built by hand, without judgeContent, to pin the mapping from a kind alone. Only
// Video reports no failure. HLS and DASH are Stream failures, and every other listed kind is
// NotVideo.
TEST(ContentCheck, EachKindNamesItsFailureAndWhatCame) {
    struct Case {
        ContentKind kind;
        FailureKind failure;
        const char* text;
    };
    // HLS and DASH are plain ASCII, so their texts need no _gbk conversion, unlike the Chinese
    // labels.
    const Case cases[] = {
        {.kind = K::Video, .failure = FailureKind::None, .text = ""},
        {.kind = K::Page, .failure = FailureKind::NotVideo, .text = "网页"_gbk},
        {.kind = K::Text, .failure = FailureKind::NotVideo, .text = "文本"_gbk},
        {.kind = K::Image, .failure = FailureKind::NotVideo, .text = "图片"_gbk},
        {.kind = K::Json, .failure = FailureKind::NotVideo, .text = "JSON 数据"_gbk},
        {.kind = K::Script, .failure = FailureKind::NotVideo, .text = "脚本"_gbk},
        {.kind = K::Stylesheet, .failure = FailureKind::NotVideo, .text = "样式表"_gbk},
        {.kind = K::Xml, .failure = FailureKind::NotVideo, .text = "XML 文档"_gbk},
        {.kind = K::HlsPlaylist, .failure = FailureKind::Stream, .text = "HLS"},
        {.kind = K::DashManifest, .failure = FailureKind::Stream, .text = "DASH"},
    };
    for (const Case& c : cases) {
        // A default verdict with only the kind set shows that isVideo, failure and text depend on
        // nothing else in it.
        ContentVerdict verdict;
        verdict.kind = c.kind;
        EXPECT_EQ(verdict.isVideo(), c.kind == K::Video);
        EXPECT_EQ(verdict.failure(), c.failure);
        EXPECT_EQ(verdict.text(), c.text);  // GBK, as the engine's texts are
    }
}

}  // namespace
}  // namespace fl
