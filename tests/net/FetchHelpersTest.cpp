#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/FetchHelpers.h"

namespace fl {
namespace {

constexpr const char* kDefaultIdentity = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

TEST(UrlParts, HostPortAndPathOfAddresses) {
    struct Case {
        const char* address;
        const char* host;
        const char* hostWithPort;
        int port;
        const char* path;
    };
    const Case cases[] = {
        {"host1/wel.txt", "host1", "host1", 80, "/wel.txt"},
        {"HTTPS://Host1.Test:8443/A?b=1", "host1.test", "host1.test:8443", 8443, "/A?b=1"},
        {"http://Example.COM", "example.com", "example.com", 80, "/"},
        {"https://example.com/x", "example.com", "example.com", 443, "/x"},
        {"http://a.b/Path/To?Q=1#Frag", "a.b", "a.b", 80, "/Path/To?Q=1#Frag"},
        // An empty port is 0, the default port of the scheme when connecting.
        {"http://h:/x", "h", "h:", 0, "/x"},
        {"http://h:99999/", "h", "h:99999", 99999, "/"},
        // A host that also occurs in the scheme is found after it.
        {"http://t/p", "t", "t", 80, "/p"},
        {"https://s/path", "s", "s", 443, "/path"},
        // Only a scheme at the start counts, not one inside the query.
        {"host1/x?to=http://other/y", "host1", "host1", 80, "/x?to=http://other/y"},
        {"", "", "", 80, "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(urlHost(c.address), c.host);
        EXPECT_EQ(urlHost(c.address, true), c.hostWithPort);
        EXPECT_EQ(urlPort(c.address), c.port);
        EXPECT_EQ(urlPath(c.address), c.path);
    }
}

TEST(FetchHelpers, ValueAfterColon) {
    struct Case {
        const char* text;
        const char* value;
    };
    const Case cases[] = {
        {"User-Agent:  X ", "X"},     {"no colon", ""}, {"a:b:c", "b:c"},
        {"k:\xA1\xA1v\xA1\xA1", "v"}, {"k:\tv", "\tv"},
    };
    for (const Case& c : cases) EXPECT_EQ(valueAfterColon(c.text), c.value) << c.text;
}

TEST(FetchHelpers, BrowserIdentityFromHeaderText) {
    struct Case {
        const char* headers;
        const char* identity;
    };
    const Case cases[] = {
        {"", kDefaultIdentity},
        {"Accept: x", kDefaultIdentity},
        {"user-agent: X\r\nAccept: y", "X"},
        {"Accept: y\r\nUSER-AGENT:  Bot/2 \r\nX-A: 1", "Bot/2"},
        // The last line: its own value, not the text after the first colon of the whole text.
        {"Accept: y\r\nUser-Agent: Last/1", "Last/1"},
        {"User-Agent: Only", "Only"},
        {"User-Agent:   \r\nAccept: y", kDefaultIdentity},
        {"Accept: y\r\nUser-Agent:", kDefaultIdentity},
    };
    for (const Case& c : cases) EXPECT_EQ(browserIdentity(c.headers), c.identity) << c.headers;
}

TEST(FetchHelpers, CookieNames) {
    struct Case {
        const char* item;
        const char* name;
    };
    const Case cases[] = {{" sid = 1", "sid"}, {"flag", "flag"}, {"a=b=c", "a"}, {"", ""}};
    for (const Case& c : cases) EXPECT_EQ(cookieName(c.item), c.name) << c.item;

    const std::vector<std::string> items = {"a=1", "Bb=2", "ab=3"};
    EXPECT_TRUE(hasCookieName(items, "Bb"));
    EXPECT_FALSE(hasCookieName(items, "bb"));
    EXPECT_FALSE(hasCookieName(items, "b"));
    EXPECT_FALSE(hasCookieName({}, ""));
}

TEST(FetchHelpers, FindItemIsExactAndOneBased) {
    const std::vector<std::string> items = {"a", "b", "a"};
    EXPECT_EQ(findItem(items, "a"), 1);
    EXPECT_EQ(findItem(items, "b"), 2);
    EXPECT_EQ(findItem(items, "A"), -1);
    EXPECT_EQ(findItem({}, ""), -1);
}

TEST(FetchHelpers, JoinDistinctKeepsFirstOccurrences) {
    struct Case {
        const char* text;
        const char* separator;
        const char* joined;
    };
    const Case cases[] = {
        {"a; b; a; c", "; ", "a; b; c"},
        {"", "; ", ""},
        {"a;;a;", ";", "a;"},  // the empty inner piece is kept once
        {"A; a", "; ", "A; a"},
    };
    for (const Case& c : cases) EXPECT_EQ(joinDistinct(c.text, c.separator), c.joined) << c.text;
}

TEST(FetchHelpers, MergeCookies) {
    struct Case {
        const char* cookies;
        const char* newCookies;
        const char* merged;
        const char* newAfter;
    };
    const Case cases[] = {
        {"sid=1; lang=en", "sid=2; lang=deleted", "sid=2", "sid=2;lang=deleted"},
        {"a=1", "b=2", "b=2; a=1", "b=2"},
        {"", "a=1; a=2", "a=1; a=2", "a=1;a=2"},
        {"a=1; a=9; c=3", "", "a=1; c=3", ""},
        {"a=1", "a=1", "a=1", "a=1"},
        {"a=1;;b=2", "", "a=1; b=2", ""},
        {"s=hello world; t=\xA1\xA1x", "", "s=helloworld; t=x", ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cookies) + " + " + c.newCookies);
        std::string cookies = c.cookies;
        std::string newCookies = c.newCookies;
        EXPECT_EQ(mergeCookies(cookies, newCookies), c.merged);
        EXPECT_EQ(cookies, c.merged);
        EXPECT_EQ(newCookies, c.newAfter);
    }
}

}  // namespace
}  // namespace fl
