/*
 * Table-driven unit tests for the URL and header-text helpers. Each case table runs in a loop, and
 * SCOPED_TRACE or streamed text names the failing case. The tables pin down host, port and path
 * splitting; value extraction after a colon; the User-Agent fallback; cookie-name lookups; 1-based
 * exact search; and duplicate-free joining. The last table covers cookie merging, where both
 * strings passed in are rewritten.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/FetchHelpers.h"

namespace fl {
namespace {

// The identity expected whenever the header text holds no User-Agent line with a non-blank value;
// it must match the helper's default byte for byte.
constexpr const char* kDefaultIdentity = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

// The host is lowercased while the path keeps its case, query and fragment. http and a missing
// scheme give port 80 and https gives 443. A missing path becomes "/". An empty port gives 0 while
// the host-with-port keeps the colon, and 99999 passes through with no range check. An empty
// address gives "", 80 and "/".
TEST(UrlParts, HostPortAndPathOfAddresses) {
    struct Case {
        const char* address;
        const char* host;
        const char* hostWithPort;
        int port;
        const char* path;
    };
    const Case cases[] = {
        {.address = "host1/wel.txt",
         .host = "host1",
         .hostWithPort = "host1",
         .port = 80,
         .path = "/wel.txt"},
        {.address = "HTTPS://Host1.Test:8443/A?b=1",
         .host = "host1.test",
         .hostWithPort = "host1.test:8443",
         .port = 8443,
         .path = "/A?b=1"},
        {.address = "http://Example.COM",
         .host = "example.com",
         .hostWithPort = "example.com",
         .port = 80,
         .path = "/"},
        {.address = "https://example.com/x",
         .host = "example.com",
         .hostWithPort = "example.com",
         .port = 443,
         .path = "/x"},
        {.address = "http://a.b/Path/To?Q=1#Frag",
         .host = "a.b",
         .hostWithPort = "a.b",
         .port = 80,
         .path = "/Path/To?Q=1#Frag"},
        // An empty port is 0, the default port of the scheme when connecting.
        {.address = "http://h:/x", .host = "h", .hostWithPort = "h:", .port = 0, .path = "/x"},
        {.address = "http://h:99999/",
         .host = "h",
         .hostWithPort = "h:99999",
         .port = 99999,
         .path = "/"},
        // A host that also occurs in the scheme is found after it.
        {.address = "http://t/p", .host = "t", .hostWithPort = "t", .port = 80, .path = "/p"},
        {.address = "https://s/path",
         .host = "s",
         .hostWithPort = "s",
         .port = 443,
         .path = "/path"},
        // Only a scheme at the start counts, not one inside the query.
        {.address = "host1/x?to=http://other/y",
         .host = "host1",
         .hostWithPort = "host1",
         .port = 80,
         .path = "/x?to=http://other/y"},
        {.address = "", .host = "", .hostWithPort = "", .port = 80, .path = "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(urlHost(c.address), c.host);
        // Passing true keeps the port text, exactly as written, after the host.
        EXPECT_EQ(urlHost(c.address, true), c.hostWithPort);
        EXPECT_EQ(urlPort(c.address), c.port);
        EXPECT_EQ(urlPath(c.address), c.path);
    }
}

// The value is the text after the first colon, with spaces and the two-byte sequence trimmed at
// both ends. A tab is not trimmed, so "k:\tv" keeps it. Text with no colon gives "".
TEST(FetchHelpers, ValueAfterColon) {
    struct Case {
        const char* text;
        const char* value;
    };
    const Case cases[] = {
        {.text = "User-Agent:  X ", .value = "X"}, {.text = "no colon", .value = ""},
        {.text = "a:b:c", .value = "b:c"},         {.text = "k:\xA1\xA1v\xA1\xA1", .value = "v"},
        {.text = "k:\tv", .value = "\tv"},
    };
    for (const Case& c : cases) EXPECT_EQ(valueAfterColon(c.text), c.value) << c.text;
}

// The name is matched regardless of case on any line, and the value is trimmed. A blank value or a
// missing line falls back to the default. The last line, with no CR LF after it, is still read on
// its own.
TEST(FetchHelpers, BrowserIdentityFromHeaderText) {
    struct Case {
        const char* headers;
        const char* identity;
    };
    const Case cases[] = {
        {.headers = "", .identity = kDefaultIdentity},
        {.headers = "Accept: x", .identity = kDefaultIdentity},
        {.headers = "user-agent: X\r\nAccept: y", .identity = "X"},
        {.headers = "Accept: y\r\nUSER-AGENT:  Bot/2 \r\nX-A: 1", .identity = "Bot/2"},
        // The last line: its own value, not the text after the first colon of the whole text.
        {.headers = "Accept: y\r\nUser-Agent: Last/1", .identity = "Last/1"},
        {.headers = "User-Agent: Only", .identity = "Only"},
        {.headers = "User-Agent:   \r\nAccept: y", .identity = kDefaultIdentity},
        {.headers = "Accept: y\r\nUser-Agent:", .identity = kDefaultIdentity},
    };
    for (const Case& c : cases) EXPECT_EQ(browserIdentity(c.headers), c.identity) << c.headers;
}

// cookieName is the trimmed text before the first '=', or the whole item when there is no '='.
// hasCookieName needs an exact, case-sensitive match of a whole name: "b" matches neither "Bb" nor
// "ab", and an empty list finds nothing.
TEST(FetchHelpers, CookieNames) {
    struct Case {
        const char* item;
        const char* name;
    };
    const Case cases[] = {{.item = " sid = 1", .name = "sid"},
                          {.item = "flag", .name = "flag"},
                          {.item = "a=b=c", .name = "a"},
                          {.item = "", .name = ""}};
    for (const Case& c : cases) EXPECT_EQ(cookieName(c.item), c.name) << c.item;

    const std::vector<std::string> items = {"a=1", "Bb=2", "ab=3"};
    EXPECT_TRUE(hasCookieName(items, "Bb"));
    EXPECT_FALSE(hasCookieName(items, "bb"));
    EXPECT_FALSE(hasCookieName(items, "b"));
    EXPECT_FALSE(hasCookieName({}, ""));
}

// findItem returns the 1-based index of the first exact, case-sensitive match, or -1 when nothing
// matches, including for an empty list.
TEST(FetchHelpers, FindItemIsExactAndOneBased) {
    const std::vector<std::string> items = {"a", "b", "a"};
    EXPECT_EQ(findItem(items, "a"), 1);
    EXPECT_EQ(findItem(items, "b"), 2);
    EXPECT_EQ(findItem(items, "A"), -1);
    EXPECT_EQ(findItem({}, ""), -1);
}

// The text is split at the separator and only the first occurrence of each piece is kept, with
// case mattering. For "a;;a;", the pieces are "a", "", "a", "", the kept ones are "a" and "", and
// they join back as "a;".
TEST(FetchHelpers, JoinDistinctKeepsFirstOccurrences) {
    struct Case {
        const char* text;
        const char* separator;
        const char* joined;
    };
    const Case cases[] = {
        {.text = "a; b; a; c", .separator = "; ", .joined = "a; b; c"},
        {.text = "", .separator = "; ", .joined = ""},
        {.text = "a;;a;", .separator = ";", .joined = "a;"},  // the empty inner piece is kept once
        {.text = "A; a", .separator = "; ", .joined = "A; a"},
    };
    for (const Case& c : cases) EXPECT_EQ(joinDistinct(c.text, c.separator), c.joined) << c.text;
}

// Both strings are taken by reference. The return value equals the new cookies string. New cookies
// come first, followed by old ones whose names do not appear among the new. A "deleted" value
// removes that name entirely, and duplicate old names keep only the first. Spaces inside values
// and empty items are dropped. newCookies comes back joined by ";" with no space.
TEST(FetchHelpers, MergeCookies) {
    struct Case {
        const char* cookies;
        const char* newCookies;
        const char* merged;
        const char* newAfter;
    };
    const Case cases[] = {
        {.cookies = "sid=1; lang=en",
         .newCookies = "sid=2; lang=deleted",
         .merged = "sid=2",
         .newAfter = "sid=2;lang=deleted"},
        {.cookies = "a=1", .newCookies = "b=2", .merged = "b=2; a=1", .newAfter = "b=2"},
        {.cookies = "", .newCookies = "a=1; a=2", .merged = "a=1; a=2", .newAfter = "a=1;a=2"},
        {.cookies = "a=1; a=9; c=3", .newCookies = "", .merged = "a=1; c=3", .newAfter = ""},
        {.cookies = "a=1", .newCookies = "a=1", .merged = "a=1", .newAfter = "a=1"},
        {.cookies = "a=1;;b=2", .newCookies = "", .merged = "a=1; b=2", .newAfter = ""},
        {.cookies = "s=hello world; t=\xA1\xA1x",
         .newCookies = "",
         .merged = "s=helloworld; t=x",
         .newAfter = ""},
        {.cookies = "", .newCookies = "", .merged = "", .newAfter = ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cookies) + " + " + c.newCookies);
        // Copies, because mergeCookies rewrites both arguments in place.
        std::string cookies = c.cookies;
        std::string newCookies = c.newCookies;
        EXPECT_EQ(mergeCookies(cookies, newCookies), c.merged);
        EXPECT_EQ(cookies, c.merged);
        EXPECT_EQ(newCookies, c.newAfter);
    }
}

}  // namespace
}  // namespace fl
