/*
 * Drives fetchPage against a loopback HttpTestServer, which records each request's head and body
 * and answers with fixed bytes. The tests check what goes on the wire and what comes back: header
 * order, verb and body by method code, and Set-Cookie rewriting and merging. They also cover the
 * 5000-byte header-block limit, failure outputs, redirects, addresses without a scheme, proxies
 * and TLS. The fixture ends the process-wide cookie session before every test, so cookies from one
 * test cannot reach the next. The TLS tests set host-override and trusted-certificate hooks and
 * reset both in TearDown.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "net/FetchPage.h"
#include "support/HttpTestServer.h"
#include "support/TempFolder.h"
#include "support/TestWatchdog.h"
#include "wininet/WinInet.h"

namespace fl {
namespace {

using test::HttpReply;
using test::HttpRequestRecord;
using test::httpResponse;
using test::HttpTestServer;

// The User-Agent value the layer sends when the caller's header text names none.
constexpr const char* kDefaultIdentity = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
constexpr auto kLimit = std::chrono::seconds(30);

// Answers every request with these exact bytes, then closes the connection.
test::HttpResponder fixed(std::string response) {
    // The lambda owns its copy of the response, so the responder stays valid after the argument is
    // gone and can answer any number of requests.
    return [response = std::move(response)](const HttpRequestRecord&) {
        return HttpReply::bytes(response, true);
    };
}

// A 200 answer carrying the given header lines, with "body" as the default body.
test::HttpResponder answer(std::vector<std::string> lines, std::string body = "body") {
    return fixed(httpResponse("HTTP/1.1 200 OK", lines, body));
}

std::string local(const HttpTestServer& server, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(server.port()) + path;
}

// The lines fetchPage adds after the caller's text. Referer is the fetched address, so it depends
// on the server's port. There is no trailing CR LF, because cases append more lines or the final
// blank line.
std::string defaultLines(const std::string& address) {
    return "Accept: */*\r\nReferer: " + address +
           "\r\nAccept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded";
}

class FetchPage : public ::testing::Test {
  protected:
    void SetUp() override {
        // Ending the browser session clears the process-wide cookie store, which
        // CookiesNotSuppliedAreKeptByTheProcessStore relies on to start empty.
        wininet::InternetSetOptionA(nullptr, wininet::INTERNET_OPTION_END_BROWSER_SESSION, nullptr,
                                    0);
    }
    test::TestWatchdog m_watchdog{kLimit, "fetchPage test"};
};

// The head is the request line, Host with its port, the layer's User-Agent unless the caller sent
// one (matched regardless of case), the caller's text, the default lines, and then supplied
// cookies as the last Cookie line. A lowercase "accept" still gets every default line, but caller
// text holding all four default lines gets none. An empty cookie string adds no Cookie line.
TEST_F(FetchPage, HeaderTextIsSentByteForByte) {
    struct Case {
        const char* headers;
        const char* cookies;  // null: not supplied
        bool identityLine;    // the layer sends its own User-Agent line
        std::string (*expected)(const std::string& address);
    };
    const Case cases[] = {
        {"", nullptr, true, [](const std::string& a) { return defaultLines(a); }},
        {"accept: text/html", nullptr, true,
         [](const std::string& a) { return "accept: text/html\r\n" + defaultLines(a); }},
        {"user-agent: X\r\nX-A: 1", nullptr, false,
         [](const std::string& a) { return "user-agent: X\r\nX-A: 1\r\n" + defaultLines(a); }},
        {"Accept: a\r\nReferer: r\r\nAccept-Language: en\r\nContent-Type: text/plain", nullptr,
         true,
         [](const std::string&) {
             return std::string(
                 "Accept: a\r\nReferer: r\r\nAccept-Language: en\r\n"
                 "Content-Type: text/plain");
         }},
        {"", "a=1; b=2", true,
         [](const std::string& a) { return defaultLines(a) + "\r\nCookie: a=1; b=2"; }},
        {"Cookie: z=9", "a=1", true,
         [](const std::string& a) {
             return "Cookie: z=9\r\n" + defaultLines(a) + "\r\nCookie: a=1";
         }},
        {"", "", true, [](const std::string& a) { return defaultLines(a); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers);
        HttpTestServer server(answer({}));
        std::string address = local(server, "/wel.txt");
        std::string cookies = c.cookies ? c.cookies : "";
        // The cookie pointer is given only when the case supplies cookies; null leaves cookies to
        // the process store.
        fetchPage(address, 0, {}, c.cookies ? &cookies : nullptr, nullptr, c.headers);
        ASSERT_EQ(server.requests().size(), 1u);
        // The expected head always ends with CR LF followed by the empty line.
        std::string expected =
            "GET /wel.txt HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n" +
            (c.identityLine ? std::string("User-Agent: ") + kDefaultIdentity + "\r\n"
                            : std::string()) +
            c.expected(address) + "\r\n\r\n";
        EXPECT_EQ(server.requests()[0].head, expected);
    }
}

// Method 1 sends POST and 2 sends HEAD; 0, 5 and -1 all send GET with no body even when post data
// is given. Non-empty postBytes replace postText, zero byte included. HEAD still sends postText as
// its body but returns an empty body. A Content-Length line appears for every POST, even an empty
// one, and for any request carrying data.
TEST_F(FetchPage, MethodAndDataSent) {
    struct Case {
        int method;
        const char* postText;
        Bytes postBytes;
        const char* verb;
        Bytes data;  // body bytes on the wire
        const char* responseBody;
    };
    const Case cases[] = {
        {.method = 0,
         .postText = "a=1",
         .postBytes = "",
         .verb = "GET",
         .data = "",
         .responseBody = "body"},
        {.method = 5,
         .postText = "a=1",
         .postBytes = "",
         .verb = "GET",
         .data = "",
         .responseBody = "body"},
        {.method = -1,
         .postText = "a=1",
         .postBytes = "xyz",
         .verb = "GET",
         .data = "",
         .responseBody = "body"},
        {.method = 1,
         .postText = "a=1",
         .postBytes = "",
         .verb = "POST",
         .data = "a=1",
         .responseBody = "body"},
        {.method = 1,
         .postText = "a=1",
         .postBytes = std::string("x\0y", 3),
         .verb = "POST",
         .data = std::string("x\0y", 3),
         .responseBody = "body"},
        {.method = 1,
         .postText = "",
         .postBytes = "",
         .verb = "POST",
         .data = "",
         .responseBody = "body"},
        {.method = 2,
         .postText = "a=1",
         .postBytes = "",
         .verb = "HEAD",
         .data = "a=1",
         .responseBody = ""},
        {.method = 2,
         .postText = "",
         .postBytes = "",
         .verb = "HEAD",
         .data = "",
         .responseBody = ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        HttpTestServer server(answer({}));
        Bytes body = fetchPage(local(server, "/p"), c.method, c.postText, nullptr, nullptr, {},
                               nullptr, false, c.postBytes);
        const std::vector<HttpRequestRecord> requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        const HttpRequestRecord& r = requests[0];
        EXPECT_EQ(r.requestLine(), std::string(c.verb) + " /p HTTP/1.1");
        EXPECT_EQ(r.body, c.data);
        // Looks for an exact "Content-Length: N" line between CR LFs, with N the expected body
        // size.
        bool announced = r.head.find("\r\nContent-Length: " + std::to_string(c.data.size()) +
                                     "\r\n") != std::string::npos;
        EXPECT_EQ(announced, std::string(c.verb) == "POST" || !c.data.empty());
        EXPECT_EQ(body, c.responseBody);
    }
}

// The returned headers spell the header name "Set-Cookie" whatever case the server used. Without
// supplied cookies, the returned cookies are the first item of each Set-Cookie value joined by ";
// ", so "sid=7; path=/" contributes only "sid=7". A header that merely contains the words, such as
// X-Set-Cookie-Note, does not count. No Set-Cookie at all replaces "stale" with "".
TEST_F(FetchPage, SetCookieLinesAreRewrittenAndReturned) {
    struct Case {
        std::vector<std::string> lines;
        std::vector<std::string> inHeaders;
        const char* returned;
    };
    const Case cases[] = {
        {.lines = {"set-cookie: x=1"}, .inHeaders = {"\r\nSet-Cookie: x=1\r\n"}, .returned = "x=1"},
        {.lines = {"SET-COOKIE: sid=7; path=/", "Set-Cookie: k=v"},
         .inHeaders = {"\r\nSet-Cookie: sid=7; path=/\r\n", "\r\nSet-Cookie: k=v\r\n"},
         .returned = "sid=7; k=v"},
        {.lines = {"X-Set-Cookie-Note: a; b", "Set-Cookie: c=3"},
         .inHeaders = {},
         .returned = "c=3"},
        {.lines = {"Content-Type: text/plain"}, .inHeaders = {}, .returned = ""},
    };
    for (const Case& c : cases) {
        HttpTestServer server(answer(c.lines));
        std::string returnedCookies = "stale";
        std::string returnedHeaders;
        Bytes body =
            fetchPage(local(server, "/"), 0, {}, nullptr, &returnedCookies, {}, &returnedHeaders);
        EXPECT_EQ(body, "body");
        // rfind at position 0 returning 0 is a starts-with check.
        EXPECT_EQ(returnedHeaders.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << returnedHeaders;
        EXPECT_TRUE(returnedHeaders.ends_with("\r\n\r\n"));
        for (const std::string& expected : c.inHeaders) {
            EXPECT_NE(returnedHeaders.find(expected), std::string::npos) << expected;
        }
        EXPECT_EQ(returnedCookies, c.returned);
    }
}

// With cookies supplied, the cookies string afterwards holds the merge result and the returned
// string holds the rewritten new cookies joined by ";". A "deleted" cookie is therefore absent
// from the first but still listed in the second: "gone=deleted" is returned while only "kept=1"
// remains.
TEST_F(FetchPage, SuppliedCookiesAreMergedWithTheResponse) {
    struct Case {
        const char* cookies;
        std::vector<std::string> setCookies;
        const char* cookiesAfter;
        const char* returnedAfter;
    };
    const Case cases[] = {
        {.cookies = "sid=1; lang=en",
         .setCookies = {"Set-Cookie: sid=2", "Set-Cookie: lang=deleted; path=/"},
         .cookiesAfter = "sid=2",
         .returnedAfter = "sid=2;lang=deleted"},
        {.cookies = "a=1",
         .setCookies = {"Set-Cookie: b=2"},
         .cookiesAfter = "b=2; a=1",
         .returnedAfter = "b=2"},
        {.cookies = "",
         .setCookies = {"Set-Cookie: a=1", "Set-Cookie: a=2"},
         .cookiesAfter = "a=1; a=2",
         .returnedAfter = "a=1;a=2"},
        {.cookies = "",
         .setCookies = {"Set-Cookie: gone=deleted", "Set-Cookie: kept=1"},
         .cookiesAfter = "kept=1",
         .returnedAfter = "gone=deleted;kept=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cookies);
        HttpTestServer server(answer(c.setCookies));
        std::string cookies = c.cookies;
        std::string returned;
        fetchPage(local(server, "/"), 0, {}, &cookies, &returned);
        EXPECT_EQ(cookies, c.cookiesAfter);
        EXPECT_EQ(returned, c.returnedAfter);
    }
}

// Order matters: the first fetch must set kept=7 before the second can send it from the store. The
// third fetch supplies an empty string, which keeps the store's cookie off the wire. The same
// Set-Cookie in its answer is then merged into supplied, which ends as "kept=7".
TEST_F(FetchPage, CookiesNotSuppliedAreKeptByTheProcessStore) {
    HttpTestServer server(answer({"Set-Cookie: kept=7; path=/"}));
    std::string returned;
    fetchPage(local(server, "/one"), 0, {}, nullptr, &returned);
    EXPECT_EQ(returned, "kept=7");
    fetchPage(local(server, "/two"));
    std::string supplied;
    fetchPage(local(server, "/three"), 0, {}, &supplied);

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].head.find("Cookie:"), std::string::npos);
    EXPECT_NE(requests[1].head.find("\r\nCookie: kept=7\r\n"), std::string::npos);
    // Supplied cookies switch the store off for that request.
    EXPECT_EQ(requests[2].head.find("Cookie:"), std::string::npos);
    EXPECT_EQ(supplied, "kept=7");
}

// A response whose header block (status line to the empty line) is exactly size bytes.
std::string responseWithBlockOf(size_t size) {
    // The fixed part is 60 bytes and the tail 4, so the padding is size - 64 bytes of 'p': 4935
    // for 4999. Any size below 64 would make the subtraction wrap around.
    std::string head = "HTTP/1.1 200 OK\r\nSet-Cookie: c=1\r\nContent-Length: 4\r\nX-Pad: ";
    std::string tail = "\r\n\r\n";
    return head + std::string(size - head.size() - tail.size(), 'p') + tail + "body";
}

// A block of 4999 bytes plus its terminating zero fits in 5000; 5000 and above do not. Over the
// limit, the body still arrives, but the headers come back as 5000 spaces and both cookie outputs
// stay empty.
TEST_F(FetchPage, HeaderBlockMustFitFiveThousandBytesWithItsZero) {
    struct Case {
        size_t blockSize;
        bool fits;
    };
    const Case cases[] = {{.blockSize = 4999, .fits = true},
                          {.blockSize = 5000, .fits = false},
                          {.blockSize = 7000, .fits = false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blockSize);
        std::string response = responseWithBlockOf(c.blockSize);
        HttpTestServer server(fixed(response));
        std::string cookies;
        std::string returnedCookies = "stale";
        std::string returnedHeaders;
        Bytes body =
            fetchPage(local(server, "/"), 0, {}, &cookies, &returnedCookies, {}, &returnedHeaders);
        EXPECT_EQ(body, "body");
        if (c.fits) {
            EXPECT_EQ(returnedHeaders, response.substr(0, c.blockSize));
            EXPECT_EQ(cookies, "c=1");
        } else {
            // The same 5000 spaces that a failed request gives.
            EXPECT_EQ(returnedHeaders, std::string(5000, ' '));
            EXPECT_EQ(returnedCookies, "");
            EXPECT_EQ(cookies, "");
        }
    }
}

// Whenever no usable response arrives, the body is empty, the headers are 5000 spaces, the
// returned cookies lose "stale", and the supplied cookies stay "a=1".
TEST_F(FetchPage, NoUsableResponseGivesEmptyBodyAndBlankHeaders) {
    struct Case {
        const char* what;
        const char* response;  // null: nothing listens on the port
    };
    const Case cases[] = {
        {.what = "closed port", .response = nullptr},
        {.what = "not HTTP", .response = "SSH-2.0-OpenSSH\r\n\r\n"},
        {.what = "closed before the headers end",
         .response = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<HttpTestServer> server;
        // The closed port is the default, and a server is created only for cases with a response,
        // hence the possibly empty unique_ptr.
        std::uint16_t port = test::closedPort();
        if (c.response) {
            std::string response = c.response;
            server = std::make_unique<HttpTestServer>(fixed(response));
            port = server->port();
        }
        std::string cookies = "a=1";
        std::string returnedCookies = "stale";
        std::string returnedHeaders;
        Bytes body = fetchPage("http://127.0.0.1:" + std::to_string(port) + "/wel.txt", 0, {},
                               &cookies, &returnedCookies, {}, &returnedHeaders);
        EXPECT_EQ(body, "");
        EXPECT_EQ(returnedHeaders, std::string(5000, ' '));
        EXPECT_EQ(returnedCookies, "");
        EXPECT_EQ(cookies, "a=1");
    }
}

// A body shorter than its Content-Length is returned as received, and the headers as they were
// sent.
TEST_F(FetchPage, BodyCutShortIsReturnedAsReceived) {
    HttpTestServer server(fixed("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n2.0"));
    std::string returnedHeaders;
    EXPECT_EQ(fetchPage(local(server, "/"), 0, {}, nullptr, nullptr, {}, &returnedHeaders), "2.0");
    EXPECT_EQ(returnedHeaders, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n");
}

// With redirects on, the 302 to /to is followed and both headers and body come from the final
// answer. With noRedirect, the 302 itself is returned.
TEST_F(FetchPage, RedirectsFollowedUnlessSwitchedOff) {
    HttpTestServer server([](const HttpRequestRecord& r) {
        if (r.requestLine().starts_with("GET /from ")) {
            return HttpReply::bytes(httpResponse("HTTP/1.1 302 Found", {"Location: /to"}, "moved"),
                                    true);
        }
        return HttpReply::bytes(httpResponse("HTTP/1.1 200 OK", {}, "arrived"), true);
    });
    struct Case {
        bool noRedirect;
        const char* statusLine;
        const char* body;
    };
    const Case cases[] = {
        {.noRedirect = false, .statusLine = "HTTP/1.1 200 OK\r\n", .body = "arrived"},
        {.noRedirect = true, .statusLine = "HTTP/1.1 302 Found\r\n", .body = "moved"}};
    for (const Case& c : cases) {
        std::string headers;
        Bytes body =
            fetchPage(local(server, "/from"), 0, {}, nullptr, nullptr, {}, &headers, c.noRedirect);
        EXPECT_EQ(body, c.body);
        EXPECT_EQ(headers.rfind(c.statusLine, 0), 0u) << headers;
    }
}

TEST_F(FetchPage, AddressWithoutSchemeIsPlainHttpOnPort80) {
    HttpTestServer server(answer({}, "2.0"));
    // Routes host1 on port 80 to the loopback server; the call with 0 after the fetch undoes this
    // so later tests are not affected.
    wininet::setHostOverrideForTesting("host1", 80, server.port());
    Bytes body = fetchPage("host1/wel.txt");
    wininet::setHostOverrideForTesting("host1", 80, 0);
    EXPECT_EQ(body, "2.0");
    ASSERT_EQ(server.requests().size(), 1u);
    // The Host line carries no port when the port is the default 80.
    EXPECT_EQ(server.requests()[0].head.rfind("GET /wel.txt HTTP/1.1\r\nHost: host1\r\n", 0), 0u);
}

// For an http address, the proxy receives the full address in the request line. For an https
// address, it receives a CONNECT to the host on 443. The result of that second fetch is not
// checked; only what the proxy received is.
TEST_F(FetchPage, ProxyServesOnlyTheSchemeOfTheAddress) {
    HttpTestServer proxy(answer({}, "via proxy"));
    std::string proxyText = "127.0.0.1:" + std::to_string(proxy.port());

    EXPECT_EQ(fetchPage("http://host1.test/wel.txt", 0, {}, nullptr, nullptr, {}, nullptr, false,
                        {}, proxyText),
              "via proxy");
    // An https address through the same proxy asks it for a tunnel.
    fetchPage("https://host1.test/x", 0, {}, nullptr, nullptr, {}, nullptr, false, {}, proxyText);

    auto requests = proxy.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(
        requests[0].head.rfind("GET http://host1.test/wel.txt HTTP/1.1\r\nHost: host1.test\r\n", 0),
        0u)
        << requests[0].head;
    EXPECT_EQ(requests[1].requestLine(), "CONNECT host1.test:443 HTTP/1.1");
}

// Creates a self-signed certificate for host1.test in a temporary folder before each test.
// TearDown removes the trusted-certificate and host-override settings that the tests put in place.
class FetchPageTls : public FetchPage {
  protected:
    void SetUp() override {
        FetchPage::SetUp();
        ASSERT_TRUE(test::makeSelfSignedCertificate(m_folder.path(), "host1.test", m_files));
    }
    void TearDown() override {
        wininet::setTrustedCaFileForTesting({});
        wininet::setHostOverrideForTesting("host1.test", 8443, 0);
    }
    test::TempFolder m_folder;
    test::TlsFiles m_files;
};

TEST_F(FetchPageTls, SecureAddressIsFetchedOverTlsWithItsPortAndPath) {
    HttpTestServer server(answer({}, "secret"), {.tls = m_files});
    wininet::setHostOverrideForTesting("host1.test", 8443, server.port());
    // Trusting the test certificate is what lets the handshake succeed;
    // UntrustedCertificateGivesNoResponse leaves this out.
    wininet::setTrustedCaFileForTesting(m_files.certificate);

    Bytes body = fetchPage("HTTPS://Host1.Test:8443/A?b=1");
    EXPECT_EQ(body, "secret");
    ASSERT_EQ(server.requests().size(), 1u);
    // The uppercase scheme and host are accepted, and the Host line is lowercased and keeps the
    // non-default port.
    EXPECT_EQ(
        server.requests()[0].head.rfind("GET /A?b=1 HTTP/1.1\r\nHost: host1.test:8443\r\n", 0), 0u);
}

// Without the certificate trusted, no request reaches the server, and fetchPage gives the same
// empty body and 5000 spaces as any other failed request.
TEST_F(FetchPageTls, UntrustedCertificateGivesNoResponse) {
    HttpTestServer server(answer({}, "secret"), {.tls = m_files});
    wininet::setHostOverrideForTesting("host1.test", 8443, server.port());
    std::string headers;
    Bytes body = fetchPage("https://host1.test:8443/", 0, {}, nullptr, nullptr, {}, &headers);
    EXPECT_EQ(body, "");
    EXPECT_EQ(headers, std::string(5000, ' '));
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace fl
