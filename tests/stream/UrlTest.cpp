// resolveUrl: the reference resolution the manifests' addresses go through.

#include <gtest/gtest.h>

#include "stream/Url.h"

namespace fl::stream {
namespace {

// One row of the table: the address of the manifest, a reference as written inside it, and the
// absolute address resolveUrl must return for the pair.
struct UrlCase {
    const char* base;
    const char* reference;
    const char* expected;
};

// Relative references replace the base's last segment, and a query-only reference keeps the path.
// Dot segments are removed, and surplus ".." stop at the root: "../../../g" from /b/c/ gives /g.
// An empty reference keeps the whole base, query included. An absolute reference is still
// normalised, and a base with no path gets "/". Whitespace and a trailing CR around the reference
// are trimmed, but an inner space is kept.
TEST(ResolveUrl, ResolvesReferencesAgainstTheDocumentAddress) {
    const UrlCase cases[] = {
        {.base = "http://a/b/c/d;p?q", .reference = "g", .expected = "http://a/b/c/g"},
        {.base = "http://a/b/c/d;p?q", .reference = "./g", .expected = "http://a/b/c/g"},
        {.base = "http://a/b/c/d;p?q", .reference = "g/", .expected = "http://a/b/c/g/"},
        {.base = "http://a/b/c/d;p?q", .reference = "/g", .expected = "http://a/g"},
        {.base = "http://a/b/c/d;p?q", .reference = "//g", .expected = "http://g"},
        {.base = "http://a/b/c/d;p?q", .reference = "?y", .expected = "http://a/b/c/d;p?y"},
        {.base = "http://a/b/c/d;p?q", .reference = "g?y#s", .expected = "http://a/b/c/g?y#s"},
        {.base = "http://a/b/c/d;p?q", .reference = "", .expected = "http://a/b/c/d;p?q"},
        {.base = "http://a/b/c/d;p?q", .reference = "..", .expected = "http://a/b/"},
        {.base = "http://a/b/c/d;p?q", .reference = "../g", .expected = "http://a/b/g"},
        {.base = "http://a/b/c/d;p?q", .reference = "../../../g", .expected = "http://a/g"},
        {.base = "http://a/b/c/d;p?q", .reference = "g;x=1/../y", .expected = "http://a/b/c/y"},
        {.base = "http://a/b/c/d;p?q",
         .reference = "https://cdn/x/./y.ts",
         .expected = "https://cdn/x/y.ts"},
        {.base = "http://a", .reference = "seg.ts", .expected = "http://a/seg.ts"},
        {.base = "https://h:8443/live/master.m3u8?token=1",
         .reference = "v1/index.m3u8",
         .expected = "https://h:8443/live/v1/index.m3u8"},
        {.base = "file:///tmp/x/stream.mpd",
         .reference = "video/init.mp4",
         .expected = "file:///tmp/x/video/init.mp4"},
        {.base = "http://a/b/", .reference = "  seg 1.ts \r", .expected = "http://a/b/seg 1.ts"},
    };
    for (const UrlCase& c : cases) {
        // The base and reference go into the failure message so that a failing row can be told
        // apart from the others.
        EXPECT_EQ(resolveUrl(c.base, c.reference), c.expected) << c.base << " + " << c.reference;
    }
}

}  // namespace
}  // namespace fl::stream
