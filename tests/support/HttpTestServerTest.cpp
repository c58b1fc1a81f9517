// The test server is what every network test trusts, so its Range, fault and scripted answers
// and what it records are checked here over a plain socket; so is the watchdog.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "support/HttpTestServer.h"
#include "support/TestWatchdog.h"

namespace fl::test {
namespace {

// Sends these bytes on a fresh connection, closes its sending side when asked, and returns
// everything answered until the server closes.
std::string sendRaw(uint16_t port, const std::string& request, bool halfClose = false) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // A failed connect gives an empty reply, which the tests then see as a wrong status or body.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return {};
    }
    (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    // Closing the sending side lets the server read end of input after the request, so it ends a
    // connection it would otherwise keep open and the read loop below finishes.
    if (halfClose) ::shutdown(fd, SHUT_WR);
    std::string reply;
    char chunk[4096];
    ssize_t got;
    while ((got = ::recv(fd, chunk, sizeof chunk, 0)) > 0) reply.append(chunk, got);
    ::close(fd);
    return reply;
}

// Sends one request with Connection: close and returns everything answered.
std::string exchange(uint16_t port, const std::string& target, const std::string& extraHeaders) {
    // Connection: close makes the server end the connection after one answer, which is what ends
    // sendRaw's read loop.
    return sendRaw(port, "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" +
                             extraHeaders + "\r\n");
}

// Everything after the first blank line; a reply with no complete head gives an empty body.
std::string bodyOf(const std::string& reply) {
    size_t end = reply.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

TEST(HttpTestServer, AnswersRangesAsHttpSays) {
    TestWatchdog watchdog(std::chrono::seconds(20));
    HttpTestServer server;
    ASSERT_TRUE(server.listening());
    server.serve("/f", "0123456789");
    struct Case {
        const char* range;
        const char* statusLine;
        const char* contentRange;  // expected header line, "" none
        const char* body;
    };
    // On a 10-byte body: "bytes=-3" is the last three bytes, 7 to 9; "bytes=8-100" is clamped to
    // end 9; "bytes=10-" starts at the size and gives 416; several ranges or an unknown unit give
    // the whole body with 200.
    const Case cases[] = {
        {.range = "", .statusLine = "HTTP/1.1 200", .contentRange = "", .body = "0123456789"},
        {.range = "bytes=2-4",
         .statusLine = "HTTP/1.1 206",
         .contentRange = "Content-Range: bytes 2-4/10",
         .body = "234"},
        {.range = "bytes=7-",
         .statusLine = "HTTP/1.1 206",
         .contentRange = "Content-Range: bytes 7-9/10",
         .body = "789"},
        {.range = "bytes=-3",
         .statusLine = "HTTP/1.1 206",
         .contentRange = "Content-Range: bytes 7-9/10",
         .body = "789"},
        {.range = "bytes=8-100",
         .statusLine = "HTTP/1.1 206",
         .contentRange = "Content-Range: bytes 8-9/10",
         .body = "89"},
        {.range = "bytes=10-",
         .statusLine = "HTTP/1.1 416",
         .contentRange = "Content-Range: bytes */10",
         .body = ""},
        {.range = "bytes=0-1,4-5",
         .statusLine = "HTTP/1.1 200",
         .contentRange = "",
         .body = "0123456789"},
        {.range = "pages=1-2",
         .statusLine = "HTTP/1.1 200",
         .contentRange = "",
         .body = "0123456789"},
    };
    for (const Case& c : cases) {
        std::string header = *c.range ? std::string("Range: ") + c.range + "\r\n" : "";
        std::string reply = exchange(server.port(), "/f", header);
        // rfind with position 0 is a starts-with test: it finds a match only at index 0.
        EXPECT_EQ(reply.rfind(c.statusLine, 0), 0u) << c.range << "\n" << reply;
        if (*c.contentRange) {
            EXPECT_NE(reply.find(c.contentRange), std::string::npos) << c.range;
        }
        EXPECT_EQ(bodyOf(reply), c.body) << c.range;
    }
}

TEST(HttpTestServer, MisbehavesOnRequest) {
    TestWatchdog watchdog(std::chrono::seconds(20));
    HttpTestServer server;
    server.serve("/f", "0123456789");
    HttpFault cut;
    cut.closeAfterBytes = 4;
    cut.faultyResponses = 1;
    server.setFault("/f", cut);
    // faultyResponses 1 cuts only this answer after 4 body bytes; the next request is plain.
    EXPECT_EQ(bodyOf(exchange(server.port(), "/f", "")), "0123");
    EXPECT_EQ(bodyOf(exchange(server.port(), "/f", "")), "0123456789");  // only the first

    HttpFault error;
    error.status = 503;
    // Each setFault replaces the previous fault and restarts its counters, and faultyResponses
    // defaults to -1, so this and the later faults apply to every request until replaced.
    server.setFault("/f", error);
    std::string reply = exchange(server.port(), "/f", "");
    EXPECT_EQ(reply.rfind("HTTP/1.1 503", 0), 0u);
    EXPECT_NE(reply.find("text/html"), std::string::npos);

    HttpFault ignore;
    ignore.ignoreRange = true;
    server.setFault("/f", ignore);
    reply = exchange(server.port(), "/f", "Range: bytes=5-\r\n");
    EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u);
    EXPECT_EQ(bodyOf(reply), "0123456789");

    HttpFault longer;
    longer.lengthDelta = 5;
    // The head announces 10 + 5 = 15 bytes, but only the real 10 are sent before the connection
    // closes.
    server.setFault("/f", longer);
    reply = exchange(server.port(), "/f", "");
    EXPECT_NE(reply.find("Content-Length: 15"), std::string::npos);
    EXPECT_EQ(bodyOf(reply), "0123456789");

    HttpFault moved;
    moved.redirectTo = server.url("localhost", "/g");
    server.setFault("/f", moved);
    reply = exchange(server.port(), "/f", "");
    EXPECT_EQ(reply.rfind("HTTP/1.1 302", 0), 0u);
    EXPECT_NE(reply.find("Location: http://localhost:"), std::string::npos);

    EXPECT_EQ(exchange(server.port(), "/nothing", "").rfind("HTTP/1.1 404", 0), 0u);
    auto log = server.requestsFor("/f");
    // Six requests for /f: cut, plain, 503, ignored Range, long length, redirect; the /nothing
    // request is left out by requestsFor, so index 2 is the 503 and index 3 carried the Range
    // header.
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[2].status, 503);
    EXPECT_EQ(log[3].header("range"), "bytes=5-");
}

TEST(HttpTestServer, ThrottlesEachConnection) {
    TestWatchdog watchdog(std::chrono::seconds(20));
    HttpTestServer server;
    server.serve("/f", std::string(40000, 'x'));
    // 40000 bytes at 100000 bytes per second take 400 ms; the check below allows 50 ms of slack.
    server.setBytesPerSecond(100000);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(bodyOf(exchange(server.port(), "/f", "")).size(), 40000u);
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(350));
}

// Throttled answers go out in chunks; the last, shorter one must leave at once rather than wait
// for the client's delayed acknowledgement of the one before (tens of milliseconds each), or
// a client fetching many small pieces over one connection sees the server, not the throttle.
TEST(HttpTestServer, ThrottledAnswersInARowArriveAtTheThrottlesPace) {
    TestWatchdog watchdog(std::chrono::seconds(20));
    HttpTestServer server;
    const size_t size = 100000;  // a 64 KiB chunk, then a shorter one
    const int answers = 40;
    server.serve("/piece", std::string(size, 'x'));
    // 100000 bytes at 50,000,000 bytes per second is 2 ms an answer, 80 ms for 40; the 400 ms
    // bound leaves room for that but not for a delayed acknowledgement on every answer.
    server.setBytesPerSecond(50'000'000);  // 2 ms an answer: 80 ms in all
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(server.port());
    // One connection is reused for all answers, since the request asks for no close;
    // connectionCount below confirms it stayed at one.
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string request = "GET /piece HTTP/1.1\r\nHost: x\r\n\r\n";
    const auto start = std::chrono::steady_clock::now();
    std::string reply;
    for (int k = 0; k < answers; ++k) {
        ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
        // The head is short and the body's length known: read until the whole answer is in.
        reply.clear();
        char chunk[65536];
        size_t headEnd = std::string::npos;
        // An answer is complete once the head's end is known and head, blank line and the whole
        // body have arrived.
        while (headEnd == std::string::npos || reply.size() < headEnd + 4 + size) {
            const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
            ASSERT_GT(got, 0) << "answer " << k;
            reply.append(chunk, static_cast<size_t>(got));
            headEnd = reply.find("\r\n\r\n");
        }
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ::close(fd);
    EXPECT_EQ(server.connectionCount(), 1);
    EXPECT_EQ(bodyOf(reply).size(), size);
    // Held back 20 to 40 ms an answer, the 40 would take 0.8 s or more.
    EXPECT_LT(elapsed, std::chrono::milliseconds(400));
}

TEST(HttpTestServer, ServesAbsoluteTargetsLikeAProxy) {
    TestWatchdog watchdog(std::chrono::seconds(20));
    HttpTestServer server;
    server.serve("/f", "abc");
    // The server answers from the path of an absolute target, ignoring the host and the query,
    // while the log keeps the target as sent.
    EXPECT_EQ(bodyOf(exchange(server.port(), "http://video.example/f?x=1", "")), "abc");
    auto log = server.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].target, "http://video.example/f?x=1");
    EXPECT_EQ(log[0].path, "/f");
}

TEST(HttpTestServer, ScriptedRepliesGoOutAsWritten) {
    TestWatchdog watchdog(std::chrono::seconds(20));
    struct Case {
        const char* what;
        HttpReply reply;
        std::string answer;  // everything the client receives
    };
    // Connection: close appears in the answers because exchange asks for it; a reply that carries
    // Transfer-Encoding gets no Content-Length, and the cut reply announces 6 bytes but sends 3.
    const Case cases[] = {
        {.what = "status, headers and body",
         .reply = {.status = 404, .headers = {"Content-Type: text/html"}, .body = "gone"},
         .answer = "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: 4\r\n"
                   "Connection: close\r\n\r\ngone"},
        {.what = "own framing",
         .reply = {.headers = {"Transfer-Encoding: chunked"}, .body = "2\r\nhi\r\n0\r\n\r\n"},
         .answer = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                   "2\r\nhi\r\n0\r\n\r\n"},
        {.what = "raw bytes",
         .reply = HttpReply::bytes("HTTP/1.1 200 OK\nX-A: 1\n\nhi", true),
         .answer = "HTTP/1.1 200 OK\nX-A: 1\n\nhi"},
        {.what = "cut after three bytes",
         .reply = {.body = "abcdef", .closeAfterBytes = 3},
         .answer = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\nabc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh server per case keeps each case's request log at exactly one entry.
        HttpTestServer server;
        server.reply("/s", c.reply);
        EXPECT_EQ(exchange(server.port(), "/s", ""), c.answer);
        ASSERT_EQ(server.requests().size(), 1u);
        // A raw reply expects 200, which is also its status field by default and the status line
        // in its bytes.
        EXPECT_EQ(server.requests()[0].status, c.reply.raw.empty() ? c.reply.status : 200);
    }
}

TEST(HttpTestServer, ScriptedRepliesWaitAndThrottleAsAsked) {
    TestWatchdog watchdog(std::chrono::seconds(20));
    // "/late" waits 300 ms before answering; "/slow" sends 40000 bytes at 100000 bytes per second,
    // 400 ms, so both should take at least 300 ms.
    HttpTestServer server([](const HttpRequestRecord& r) {
        if (r.path == "/late") return HttpReply{.body = "x", .delayMs = 300};
        return HttpReply{.body = std::string(40000, 'x'), .bytesPerSecond = 100000};
    });
    for (const char* path : {"/late", "/slow"}) {
        SCOPED_TRACE(path);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(bodyOf(exchange(server.port(), path, "")).empty());
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    }
}

TEST(HttpTestServer, RecordsRequestBodiesAndEveryByteReceived) {
    TestWatchdog watchdog(std::chrono::seconds(20));
    // A raw answer keeps the connection open, so the client's half close is what lets both
    // requests be read and the connection end.
    HttpTestServer server([](const HttpRequestRecord&) {
        return HttpReply::bytes("HTTP/1.1 204 No Content\r\n\r\n");
    });
    const std::string sized = "POST /a HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello";
    const std::string chunked =
        "POST /b HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n";
    // Both requests go out in one send on one connection, so they are read back to back and share
    // a connection id.
    sendRaw(server.port(), sized + chunked, true);
    const auto log = server.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].head, "POST /a HTTP/1.1\r\nContent-Length: 5\r\n\r\n");
    EXPECT_EQ(log[0].body, "hello");
    EXPECT_EQ(log[1].requestLine(), "POST /b HTTP/1.1");
    // The chunked body of chunks 3 "abc" and 2 "de" is recorded decoded as "abcde".
    EXPECT_EQ(log[1].body, "abcde");
    EXPECT_EQ(log[1].connectionId, log[0].connectionId);
    // received holds the raw bytes exactly as sent, chunk framing included, in one entry for the
    // single connection.
    EXPECT_EQ(server.receivedByConnection(), std::vector<std::string>{sized + chunked});
}

TEST(HttpTestServer, EchoesEveryByteWhenAsked) {
    TestWatchdog watchdog(std::chrono::seconds(20));
    // In echo mode the bytes need not be HTTP: they come back unchanged and no request is logged.
    HttpTestServer echo(HttpServerOptions{.echo = true});
    const std::string bytes = "\x16\x03\x01 not HTTP at all\r\n\r\n";
    EXPECT_EQ(sendRaw(echo.port(), bytes, true), bytes);
    EXPECT_EQ(echo.received(), bytes);
    EXPECT_TRUE(echo.requests().empty());
}

TEST(TestWatchdog, EndsAHungProcessNamingWhatHung) {
    // EXPECT_EXIT runs the block in a child process; the 50 ms watchdog must end it with exit code
    // 3 and this message long before the 10 s sleep is over.
    EXPECT_EXIT(
        {
            TestWatchdog watchdog(std::chrono::milliseconds(50), "the hung part");
            std::this_thread::sleep_for(std::chrono::seconds(10));
        },
        ::testing::ExitedWithCode(3), "watchdog: the hung part still running after 50 ms");
}

}  // namespace
}  // namespace fl::test
