/*
 * Tests how ProxyRequest::fromHead turns a parsed request head into what the proxy relays. For a
 * request it accepts, it yields a kind (Forward or Tunnel), the upstream host and port, an
 * origin-form head for Forward, and a closeAfter decision. For a request it refuses, it yields a
 * nonzero errorStatus. HttpHead parsing and the search for a head's end are tested here as well,
 * since fromHead works on their output.
 */
#include <gtest/gtest.h>

#include <string>

#include "http/HttpHead.h"
#include "platform/capture/ProxyRequest.h"

namespace fl {
namespace {

// A head that fails to parse is recorded as a test failure, and a default ProxyRequest is returned
// so the case's own checks still run and name the case.
ProxyRequest fromText(const std::string& text) {
    auto head = HttpHead::parse(text);
    EXPECT_TRUE(head.has_value()) << text;
    return head ? ProxyRequest::fromHead(*head) : ProxyRequest{};
}

struct RewriteCase {
    const char* what;
    const char* in;
    const char* upstream;
    const char* host;
    int port;
};

// Each case pairs an absolute-form request with the exact head a direct connection would send.
TEST(ProxyRequest, RewritesAbsoluteFormToWhatADirectConnectionSends) {
    // Traced rules: a missing or empty port means 80, and a missing path becomes "/". The fragment
    // is removed. Proxy-Connection, matched without regard to case, is renamed Connection with its
    // value bytes kept, or dropped when a Connection header exists. Proxy-Authorization is
    // removed, a missing Host is added from the authority, bare LF becomes CRLF, and OPTIONS with
    // no path becomes "*".
    const RewriteCase cases[] = {
        {.what = "browser request",
         .in = "GET http://video.test:8080/v/a.mp4?k=1 HTTP/1.1\r\nHost: video.test:8080\r\n"
               "Proxy-Connection: keep-alive\r\nUser-Agent: UA\r\nAccept: */*\r\n\r\n",
         .upstream =
             "GET /v/a.mp4?k=1 HTTP/1.1\r\nHost: video.test:8080\r\nConnection: keep-alive\r\n"
             "User-Agent: UA\r\nAccept: */*\r\n\r\n",
         .host = "video.test",
         .port = 8080},
        {.what = "value bytes kept",
         .in = "GET http://h/ HTTP/1.1\r\nHost: h\r\nproxy-connection:  Keep-Alive\r\n\r\n",
         .upstream = "GET / HTTP/1.1\r\nHost: h\r\nConnection:  Keep-Alive\r\n\r\n",
         .host = "h",
         .port = 80},
        {.what = "empty path",
         .in = "GET http://h HTTP/1.1\r\nHost: h\r\n\r\n",
         .upstream = "GET / HTTP/1.1\r\nHost: h\r\n\r\n",
         .host = "h",
         .port = 80},
        {.what = "query without path",
         .in = "GET http://h?q=1 HTTP/1.1\r\nHost: h\r\n\r\n",
         .upstream = "GET /?q=1 HTTP/1.1\r\nHost: h\r\n\r\n",
         .host = "h",
         .port = 80},
        {.what = "fragment never sent",
         .in = "GET http://h/p#top HTTP/1.1\r\nHost: h\r\n\r\n",
         .upstream = "GET /p HTTP/1.1\r\nHost: h\r\n\r\n",
         .host = "h",
         .port = 80},
        {.what = "scheme in capitals, empty port",
         .in = "GET HTTP://h:/p HTTP/1.1\r\nHost: h\r\n\r\n",
         .upstream = "GET /p HTTP/1.1\r\nHost: h\r\n\r\n",
         .host = "h",
         .port = 80},
        {.what = "IPv6 literal",
         .in = "GET http://[::1]:81/ HTTP/1.1\r\nHost: [::1]:81\r\n\r\n",
         .upstream = "GET / HTTP/1.1\r\nHost: [::1]:81\r\n\r\n",
         .host = "::1",
         .port = 81},
        {.what = "Connection present: Proxy-Connection dropped",
         .in = "GET http://h/ HTTP/1.1\r\nProxy-Connection: keep-alive\r\nHost: h\r\nConnection: "
               "close\r\n\r\n",
         .upstream = "GET / HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n",
         .host = "h",
         .port = 80},
        {.what = "proxy credentials never leave",
         .in = "GET http://h/ HTTP/1.1\r\nHost: h\r\n"
               "Proxy-Authorization: Basic eDp5\r\nCookie: a=b\r\n\r\n",
         .upstream = "GET / HTTP/1.1\r\nHost: h\r\nCookie: a=b\r\n\r\n",
         .host = "h",
         .port = 80},
        {.what = "missing Host added",
         .in = "GET http://h:81/x HTTP/1.1\r\nAccept: */*\r\n\r\n",
         .upstream = "GET /x HTTP/1.1\r\nHost: h:81\r\nAccept: */*\r\n\r\n",
         .host = "h",
         .port = 81},
        {.what = "bare LF line ends",
         .in = "GET http://h/x HTTP/1.1\nHost: h\n\n",
         .upstream = "GET /x HTTP/1.1\r\nHost: h\r\n\r\n",
         .host = "h",
         .port = 80},
        {.what = "OPTIONS of the server",
         .in = "OPTIONS http://h HTTP/1.1\r\nHost: h\r\n\r\n",
         .upstream = "OPTIONS * HTTP/1.1\r\nHost: h\r\n\r\n",
         .host = "h",
         .port = 80},
    };
    // For the IPv6 case, host loses its brackets ("::1"), but the Host header keeps them.
    for (const auto& c : cases) {
        ProxyRequest r = fromText(c.in);
        EXPECT_EQ(r.errorStatus, 0) << c.what;
        EXPECT_EQ(r.kind, ProxyRequest::Kind::Forward) << c.what;
        EXPECT_EQ(r.upstreamHead, c.upstream) << c.what;
        EXPECT_EQ(r.host, c.host) << c.what;
        EXPECT_EQ(r.port, c.port) << c.what;
    }
}

// A CONNECT target in host:port form becomes a Tunnel to that host and port.
TEST(ProxyRequest, ConnectNamesTheTunnelsEnd) {
    ProxyRequest r = fromText("CONNECT video.test:443 HTTP/1.1\r\nHost: video.test:443\r\n\r\n");
    EXPECT_EQ(r.errorStatus, 0);
    EXPECT_EQ(r.kind, ProxyRequest::Kind::Tunnel);
    EXPECT_EQ(r.host, "video.test");
    EXPECT_EQ(r.port, 443);
}

struct RefusalCase {
    const char* what;
    const char* in;
    int status;
};

// 501 marks schemes that are not relayed: ftp, and https in absolute form. 400 marks malformed or
// ambiguous heads, such as user information, a port outside 1 to 65535 or not a number, both
// Content-Length and Transfer-Encoding, unequal lengths, a coding without chunked, or a bare CR.
TEST(ProxyRequest, RefusesWhatItCannotRelaySafely) {
    const RefusalCase cases[] = {
        {.what = "origin form", .in = "GET /x HTTP/1.1\r\nHost: h\r\n\r\n", .status = 400},
        {.what = "other scheme", .in = "GET ftp://h/x HTTP/1.1\r\nHost: h\r\n\r\n", .status = 501},
        {.what = "https in absolute form",
         .in = "GET https://h/x HTTP/1.1\r\nHost: h\r\n\r\n",
         .status = 501},
        {.what = "user information",
         .in = "GET http://u@h/x HTTP/1.1\r\nHost: h\r\n\r\n",
         .status = 400},
        {.what = "empty host", .in = "GET http:///x HTTP/1.1\r\n\r\n", .status = 400},
        {.what = "port zero", .in = "GET http://h:0/ HTTP/1.1\r\n\r\n", .status = 400},
        {.what = "port too large", .in = "GET http://h:65536/ HTTP/1.1\r\n\r\n", .status = 400},
        {.what = "port not a number", .in = "GET http://h:8a/ HTTP/1.1\r\n\r\n", .status = 400},
        {.what = "CONNECT without port", .in = "CONNECT h HTTP/1.1\r\n\r\n", .status = 400},
        {.what = "unknown version", .in = "GET http://h/ HTTP/2.0\r\n\r\n", .status = 400},
        {.what = "extra blank in line", .in = "GET http://h/ x HTTP/1.1\r\n\r\n", .status = 400},
        {.what = "two framings",
         .in = "POST http://h/ HTTP/1.1\r\nContent-Length: 3\r\n"
               "Transfer-Encoding: chunked\r\n\r\n",
         .status = 400},
        {.what = "unequal lengths",
         .in = "POST http://h/ HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n",
         .status = 400},
        {.what = "negative length",
         .in = "POST http://h/ HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
         .status = 400},
        {.what = "coding without chunked",
         .in = "POST http://h/ HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n",
         .status = 400},
        {.what = "bare CR in a header line",
         .in = "GET http://h/ HTTP/1.1\r\nX-A: 1\rX-B: 2\r\n\r\n",
         .status = 400},
        {.what = "bare CR in the request line",
         .in = "GET http://h/\r HTTP/1.1\r\n\r\n",
         .status = 400},
    };
    for (const auto& c : cases) EXPECT_EQ(fromText(c.in).errorStatus, c.status) << c.what;
}

// The connection closes when Proxy-Connection or Connection says close (in any case) or the
// version is HTTP/1.0. HTTP/1.0 with keep-alive stays open.
TEST(ProxyRequest, ClosesWhenTheClientAsks) {
    struct Case {
        const char* in;
        bool close;
    } const cases[] = {
        {"GET http://h/ HTTP/1.1\r\n\r\n", false},
        {"GET http://h/ HTTP/1.1\r\nProxy-Connection: close\r\n\r\n", true},
        {"GET http://h/ HTTP/1.1\r\nConnection: Close\r\n\r\n", true},
        {"GET http://h/ HTTP/1.0\r\n\r\n", true},
        {"GET http://h/ HTTP/1.0\r\nProxy-Connection: keep-alive\r\n\r\n", false},
    };
    for (const auto& c : cases) EXPECT_EQ(fromText(c.in).closeAfter, c.close) << c.in;
}

// Rejected heads: empty text, a line with no colon, an empty name, a name with a blank in it, and
// a folded continuation line that starts with a blank.
TEST(HttpHead, RejectsLinesThatAreNoHeaderFields) {
    const char* bad[] = {
        "",
        "GET http://h/ HTTP/1.1\r\nNoColon\r\n\r\n",
        "GET http://h/ HTTP/1.1\r\n: empty name\r\n\r\n",
        "GET http://h/ HTTP/1.1\r\nBad Name: x\r\n\r\n",
        "GET http://h/ HTTP/1.1\r\nA: 1\r\n folded\r\n\r\n",
    };
    for (const char* text : bad) EXPECT_FALSE(HttpHead::parse(text).has_value()) << text;
}

// Returns the offset just past the blank line. With CRLF, 16 + 6 + 2 gives 24; with bare LF, 15 +
// 5 + 1 gives 21. It returns nothing while no blank line has arrived.
TEST(HttpHead, FindsTheEndOfAHead) {
    EXPECT_EQ(findHeadEnd("GET / HTTP/1.1\r\nA: b\r\n\r\nbody"), 24u);
    EXPECT_EQ(findHeadEnd("GET / HTTP/1.1\nA: b\n\nbody"), 21u);
    EXPECT_FALSE(findHeadEnd("GET / HTTP/1.1\r\nA: b\r\n").has_value());
}

}  // namespace
}  // namespace fl
