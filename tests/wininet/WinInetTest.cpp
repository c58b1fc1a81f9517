/*
 * Exercises the WinINet layer's handle functions against local test servers: handle and argument
 * errors, failed sends, raw header formatting, body reads, request-line and header sanitizing, the
 * cookie store, redirects to https and proxy lists. Each test runs under a watchdog and starts by
 * ending the browser session, so cookies from earlier tests cannot leak in. Handles opens the
 * three-level handle chain in one step, and fixed builds a responder whose reply never depends on
 * the request.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/HttpTestServer.h"
#include "support/TestWatchdog.h"
#include "wininet/WinInet.h"

namespace fl::wininet {
namespace {

using test::HttpReply;
using test::HttpRequestRecord;
using test::httpResponse;
using test::HttpTestServer;

// Watchdog limit per test; the slowest case waits about one second on a silent server.
constexpr auto kLimit = std::chrono::seconds(30);

// Answers every request with these exact bytes, then closes the connection.
test::HttpResponder fixed(std::string response) {
    // Captured by value, so the responder keeps its own copy of the bytes for every request.
    return [response = std::move(response)](const HttpRequestRecord&) {
        return HttpReply::bytes(response, true);
    };
}

// Internet, connection and request handles, closed in reverse order.
struct Handles {
    HINTERNET internet = nullptr;
    HINTERNET connection = nullptr;
    HINTERNET request = nullptr;

    // Every handle is opened even if an earlier one failed, so a failure shows as a null member; a
    // nonzero receiveTimeoutMs is set before the children are opened.
    Handles(const std::string& host, INTERNET_PORT port, const char* path = "/", DWORD flags = 0,
            const char* verb = "GET", DWORD accessType = INTERNET_OPEN_TYPE_DIRECT,
            const char* proxy = "", DWORD receiveTimeoutMs = 0) {
        internet = InternetOpenA("Agent/1", accessType, proxy, "", 0);
        // Children take the Internet handle's time-outs when they are opened.
        if (receiveTimeoutMs != 0) {
            InternetSetOptionA(internet, INTERNET_OPTION_RECEIVE_TIMEOUT, &receiveTimeoutMs,
                               sizeof receiveTimeoutMs);
        }
        connection =
            InternetConnectA(internet, host.c_str(), port, "", "", INTERNET_SERVICE_HTTP, 0, 0);
        request = HttpOpenRequestA(connection, verb, path, "HTTP/1.1", "", nullptr, flags, 0);
    }
    // Closed request first, then connection, then Internet.
    ~Handles() {
        InternetCloseHandle(request);
        InternetCloseHandle(connection);
        InternetCloseHandle(internet);
    }
    // Headers and data go with explicit lengths, so embedded line breaks reach the layer
    // unchanged.
    bool send(const std::string& headers = {}, const std::string& data = {}) {
        return HttpSendRequestA(request, headers.c_str(), static_cast<DWORD>(headers.size()),
                                data.data(), static_cast<DWORD>(data.size()));
    }
};

class WinInet : public ::testing::Test {
  protected:
    // Clears the cookie store before each test.
    void SetUp() override {
        InternetSetOptionA(nullptr, INTERNET_OPTION_END_BROWSER_SESSION, nullptr, 0);
    }
    test::TestWatchdog m_watchdog{kLimit, "WinINet layer test"};
};

// Handle creation keeps only host and path; the unresolvable host shows that nothing is looked up
// before send.
TEST_F(WinInet, OpeningHandlesNeedsNoNetwork) {
    Handles h("no-such-host.invalid", 81, "/x");
    EXPECT_NE(h.internet, nullptr);
    EXPECT_NE(h.connection, nullptr);
    EXPECT_NE(h.request, nullptr);
}

// A request opened on an Internet handle, service 1 instead of HTTP, an empty host, a verb with a
// space and reuse of a closed handle each fail; a read on the closed handle still zeroes the
// count, and a proxy open type with an empty list is refused.
TEST_F(WinInet, BadHandlesAndArgumentsFailWithTheirError) {
    HINTERNET internet = InternetOpenA("a", INTERNET_OPEN_TYPE_DIRECT, "", "", 0);
    ASSERT_NE(internet, nullptr);
    EXPECT_EQ(HttpOpenRequestA(internet, "GET", "/", nullptr, nullptr, nullptr, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    EXPECT_EQ(InternetConnectA(internet, "h", 80, "", "", 1, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(InternetConnectA(internet, "", 80, "", "", INTERNET_SERVICE_HTTP, 0, 0), nullptr);
    HINTERNET connection = InternetConnectA(internet, "h", 80, "", "", INTERNET_SERVICE_HTTP, 0, 0);
    EXPECT_EQ(HttpOpenRequestA(connection, "GET X", "/", nullptr, nullptr, nullptr, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(InternetCloseHandle(connection));
    EXPECT_TRUE(InternetCloseHandle(internet));
    EXPECT_FALSE(InternetCloseHandle(internet));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    DWORD read = 7;
    char buffer[4];
    EXPECT_FALSE(InternetReadFile(internet, buffer, sizeof buffer, &read));
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(InternetOpenA("a", INTERNET_OPEN_TYPE_PROXY, "", "", 0), nullptr);
}

TEST_F(WinInet, FailedSendLeavesNothingToReadOrQuery) {
    struct Case {
        const char* what;
        const char* host;
        const char* response;  // null: no server; "": a server that never answers
        DWORD error;
    };
    const Case cases[] = {
        {.what = "closed port",
         .host = "127.0.0.1",
         .response = nullptr,
         .error = ERROR_INTERNET_CANNOT_CONNECT},
        {.what = "host name with a space",
         .host = "bad host",
         .response = nullptr,
         .error = ERROR_INTERNET_NAME_NOT_RESOLVED},
        {.what = "silent server",
         .host = "127.0.0.1",
         .response = "",
         .error = ERROR_INTERNET_TIMEOUT},
        {.what = "not HTTP",
         .host = "127.0.0.1",
         .response = "220 mail ready\r\n\r\n",
         .error = ERROR_HTTP_INVALID_SERVER_RESPONSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<HttpTestServer> server;
        // Without a server the port stays closed, giving the refused-connection case; the bad host
        // name fails before connecting.
        INTERNET_PORT port = test::closedPort();
        if (c.response) {
            std::string response = c.response;
            // Empty: the server holds the connection open and silent.
            server = std::make_unique<HttpTestServer>(
                response.empty() ? test::HttpResponder([](const HttpRequestRecord&) {
                    return HttpReply{.hold = true};
                })
                                 : fixed(response));
            port = server->port();
        }
        // The one-second receive time-out is what ends the silent-server case.
        Handles timed(c.host, port, "/", 0, "GET", INTERNET_OPEN_TYPE_DIRECT, "", 1000);
        EXPECT_FALSE(timed.send());
        EXPECT_EQ(GetLastError(), c.error);
        char buffer[16];
        // Preset to 5 to check that a failed read resets the count to 0.
        DWORD read = 5;
        EXPECT_FALSE(InternetReadFile(timed.request, buffer, sizeof buffer, &read));
        EXPECT_EQ(read, 0u);
        DWORD length = sizeof buffer;
        // A failed send leaves no headers to query.
        EXPECT_FALSE(
            HttpQueryInfoA(timed.request, HTTP_QUERY_RAW_HEADERS_CRLF, buffer, &length, nullptr));
    }
}

// The server ends some lines with bare LF; the query must return every line ending in CRLF.
TEST_F(WinInet, RawHeaderBlockIsCrLfLinesAndMustFitWithItsZero) {
    HttpTestServer server(fixed("HTTP/1.1 200 OK\nX-A: 1\r\nContent-Length: 2\n\nhi"));
    Handles h("127.0.0.1", server.port());
    ASSERT_TRUE(h.send());
    const std::string block = "HTTP/1.1 200 OK\r\nX-A: 1\r\nContent-Length: 2\r\n\r\n";

    // The 'x' fill shows whether the terminating zero was written.
    std::vector<char> buffer(block.size() + 1, 'x');
    // A length equal to the block without its zero is one short, so the call fails and reports
    // block size plus one.
    DWORD length = static_cast<DWORD>(block.size());
    EXPECT_FALSE(
        HttpQueryInfoA(h.request, HTTP_QUERY_RAW_HEADERS_CRLF, buffer.data(), &length, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(length, block.size() + 1);

    // Retried with the length just returned; on success length counts the text without the zero.
    ASSERT_TRUE(
        HttpQueryInfoA(h.request, HTTP_QUERY_RAW_HEADERS_CRLF, buffer.data(), &length, nullptr));
    EXPECT_EQ(length, block.size());
    EXPECT_EQ(std::string(buffer.data()), block);

    EXPECT_FALSE(HttpQueryInfoA(h.request, 19, buffer.data(), &length, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_HTTP_HEADER_NOT_FOUND);
}

// 2500 bytes through a 1024-byte buffer: 1024 + 1024 + 452 = 2500, then a zero count marks the
// end.
TEST_F(WinInet, BodyIsReadInPiecesUntilZero) {
    const std::string body(2500, 'b');
    HttpTestServer server(fixed(httpResponse("HTTP/1.1 200 OK", {}, body)));
    Handles h("127.0.0.1", server.port());
    ASSERT_TRUE(h.send());
    std::vector<DWORD> counts;
    char buffer[1024];
    for (;;) {
        DWORD read = 0;
        ASSERT_TRUE(InternetReadFile(h.request, buffer, sizeof buffer, &read));
        counts.push_back(read);
        if (read == 0) break;
    }
    EXPECT_EQ(counts, (std::vector<DWORD>{1024, 1024, 452, 0}));
}

// The path's space, CR and LF are percent-encoded so it stays on one request line, and the blank
// line inside the caller's headers must not end the header block early.
TEST_F(WinInet, RequestLineAndHeaderLinesCannotBeSplit) {
    HttpTestServer server(fixed(httpResponse("HTTP/1.1 200 OK", {}, "")));
    {
        Handles h("127.0.0.1", server.port(), "/a b\r\nX: y");
        const char* headers = "X-A: 1\r\n\r\nX-B: 2";
        // A length of -1 means the header text is zero-terminated.
        EXPECT_TRUE(HttpSendRequestA(h.request, headers, static_cast<DWORD>(-1), nullptr, 0));
    }
    {
        // An empty path is sent as /.
        Handles h("127.0.0.1", server.port(), "");
        EXPECT_TRUE(h.send());
    }
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].requestLine(), "GET /a%20b%0D%0AX:%20y HTTP/1.1");
    EXPECT_TRUE(requests[0].head.ends_with("\r\nX-A: 1\r\nX-B: 2\r\n\r\n")) << requests[0].head;
    EXPECT_EQ(requests[1].requestLine(), "GET / HTTP/1.1");
}

// A lone CR or LF in the caller's text separates lines as a server would read them, the body
// is framed by the layer alone, whatever length the caller's lines announce, and a line that is
// no header field ("X-D;", which curl would send as "X-D:") is dropped.
TEST_F(WinInet, CallerLinesNeitherHideLinesNorFrameTheBody) {
    HttpTestServer server(fixed(httpResponse("HTTP/1.1 200 OK", {}, "")));
    {
        Handles h("127.0.0.1", server.port(), "/", 0, "POST");
        // The caller's Content-Length of 987654 and the spaced transfer-encoding name must not
        // reach the server; the layer itself writes Content-Length: 2 for the two body bytes.
        EXPECT_TRUE(h.send(
            "X-A: 1\nX-B: 2\rX-C: 3\r\nContent-Length: 987654\r\ntransfer-encoding : x\r\nX-D;",
            "hi"));
    }
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string& head = requests[0].head;
    EXPECT_NE(head.find("\r\nX-A: 1\r\nX-B: 2\r\nX-C: 3\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nContent-Length: 2\r\n"), std::string::npos) << head;
    // Six digits: never part of the Host line's port.
    EXPECT_EQ(head.find("987654"), std::string::npos) << head;
    // "ransfer" matches the dropped line whatever the case of its first letter.
    EXPECT_EQ(head.find("ransfer"), std::string::npos) << head;
    EXPECT_EQ(head.find("X-D"), std::string::npos) << head;
    EXPECT_EQ(requests[0].body, "hi");
}

// The responder sets cookie a on /set-a and b on /set-b; the steps check that a comes back, that
// INTERNET_FLAG_NO_COOKIES both omits the Cookie line and keeps b from being stored, and that
// ending the session empties the store.
TEST_F(WinInet, CookieStoreServesRequestsThatKeepCookiesOn) {
    HttpTestServer server([](const HttpRequestRecord& r) {
        std::string line = r.requestLine();
        std::vector<std::string> lines;
        if (line.starts_with("GET /set-a ")) lines.push_back("Set-Cookie: a=1; path=/");
        if (line.starts_with("GET /set-b ")) lines.push_back("Set-Cookie: b=2; path=/");
        return HttpReply::bytes(httpResponse("HTTP/1.1 200 OK", lines, ""), true);
    });
    struct Step {
        const char* path;
        DWORD flags;
        bool clearFirst;
        const char* cookieLine;  // expected in the request, or null for none
    };
    const Step steps[] = {
        {.path = "/set-a", .flags = 0, .clearFirst = false, .cookieLine = nullptr},
        {.path = "/plain", .flags = 0, .clearFirst = false, .cookieLine = "Cookie: a=1"},
        {.path = "/plain",
         .flags = INTERNET_FLAG_NO_COOKIES,
         .clearFirst = false,
         .cookieLine = nullptr},
        {.path = "/set-b",
         .flags = INTERNET_FLAG_NO_COOKIES,
         .clearFirst = false,
         .cookieLine = nullptr},
        {.path = "/plain", .flags = 0, .clearFirst = false, .cookieLine = "Cookie: a=1"},
        {.path = "/plain", .flags = 0, .clearFirst = true, .cookieLine = nullptr},
    };
    for (const Step& s : steps) {
        // Clears the store before this step's request, so the last step expects no cookie.
        if (s.clearFirst)
            InternetSetOptionA(nullptr, INTERNET_OPTION_END_BROWSER_SESSION, nullptr, 0);
        Handles h("127.0.0.1", server.port(), s.path, s.flags);
        ASSERT_TRUE(h.send());
    }
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), std::size(steps));
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        const std::string& head = requests[i].head;
        // The leading CRLF makes only a line starting with Cookie: match.
        size_t found = head.find("\r\nCookie:");
        if (steps[i].cookieLine) {
            EXPECT_NE(head.find(std::string("\r\n") + steps[i].cookieLine + "\r\n"),
                      std::string::npos)
                << head;
        } else {
            EXPECT_EQ(found, std::string::npos) << head;
        }
    }
}

// The target is https on a closed port: with no flag the redirect is refused,
// IGNORE_REDIRECT_TO_HTTPS follows it and fails to connect, and NO_AUTO_REDIRECT hands back the
// 302 itself.
TEST_F(WinInet, RedirectToHttpsNeedsItsFlag) {
    std::string target = "https://127.0.0.1:" + std::to_string(test::closedPort()) + "/";
    HttpTestServer server(fixed(httpResponse("HTTP/1.1 302 Found", {"Location: " + target}, "")));
    struct Case {
        DWORD flags;
        bool sent;
        DWORD error;
        const char* statusLine;
    };
    const Case cases[] = {
        {.flags = 0,
         .sent = false,
         .error = ERROR_INTERNET_HTTP_TO_HTTPS_ON_REDIR,
         .statusLine = nullptr},
        {.flags = INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS,
         .sent = false,
         .error = ERROR_INTERNET_CANNOT_CONNECT,
         .statusLine = nullptr},
        {.flags = INTERNET_FLAG_NO_AUTO_REDIRECT,
         .sent = true,
         .error = 0,
         .statusLine = "HTTP/1.1 302 Found\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        Handles h("127.0.0.1", server.port(), "/", c.flags);
        EXPECT_EQ(h.send(), c.sent);
        if (!c.sent) {
            EXPECT_EQ(GetLastError(), c.error);
            continue;
        }
        char buffer[512];
        DWORD length = sizeof buffer;
        ASSERT_TRUE(
            HttpQueryInfoA(h.request, HTTP_QUERY_RAW_HEADERS_CRLF, buffer, &length, nullptr));
        // rfind at 0 checks that the header block starts with the status line.
        EXPECT_EQ(std::string(buffer).rfind(c.statusLine, 0), 0u);
    }
}

// An entry serves only the scheme it names, or every scheme without a prefix; the https-only list
// leaves this http request going straight to the origin.
TEST_F(WinInet, ProxyListServesTheSchemesItNames) {
    HttpTestServer origin(fixed(httpResponse("HTTP/1.1 200 OK", {}, "origin")));
    HttpTestServer proxy(fixed(httpResponse("HTTP/1.1 200 OK", {}, "proxy")));
    std::string p = "127.0.0.1:" + std::to_string(proxy.port());
    struct Case {
        std::string list;
        const char* body;
    };
    const Case cases[] = {
        {.list = "http=" + p, .body = "proxy"},
        {.list = p, .body = "proxy"},
        {.list = "https=" + p, .body = "origin"},
        {.list = "https=127.0.0.1:1 http=" + p, .body = "proxy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        Handles h("127.0.0.1", origin.port(), "/x?y=1", 0, "GET", INTERNET_OPEN_TYPE_PROXY,
                  c.list.c_str());
        ASSERT_TRUE(h.send());
        char buffer[16];
        DWORD read = 0;
        // One read suffices: both bodies fit the 16-byte buffer, and the body tells which server
        // answered.
        ASSERT_TRUE(InternetReadFile(h.request, buffer, sizeof buffer, &read));
        EXPECT_EQ(std::string(buffer, read), c.body);
    }
    // Requests through a proxy carry the absolute URL with the origin's port and query.
    std::string absolute =
        "GET http://127.0.0.1:" + std::to_string(origin.port()) + "/x?y=1 HTTP/1.1";
    for (const HttpRequestRecord& r : proxy.requests()) EXPECT_EQ(r.requestLine(), absolute);
}

}  // namespace
}  // namespace fl::wininet
