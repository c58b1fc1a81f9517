/*
 * Runs a ProxyServer on a free port against local HTTP and echo servers. When reporting is on, a
 * callback reports each send the proxy makes upstream. The fixture starts the proxy and allows
 * this process, because the proxy only relays for allowed processes and their descendants. The
 * tests send raw bytes as a client and compare what the upstream server received and what came
 * back. They cover request rewriting, reuse of upstream connections, framing of bodies in both
 * directions, CONNECT tunnels, refusals, stop, and access by process tree.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "ProcessHelpers.h"
#include "SocketClient.h"
#include "platform/capture/ProxyServer.h"

namespace fl {
namespace {

using namespace std::string_literals;
using test::alwaysOk;
using test::HttpTestServer;
using test::okReply;
using test::readBytes;
using test::readUntilClose;
using test::sendText;

// The exact answer to an accepted CONNECT. Reading exactly its size leaves the following bytes on
// the socket for the tunnel checks.
const std::string kEstablished = "HTTP/1.1 200 Connection established\r\n\r\n";

// A copy of one reported upstream send, kept beyond the callback.
struct Sent {
    int socket;
    std::string data;
    int flags;
    bool overTls;
};

class ProxyServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // start's result must be greater than 0 before anything connects to the port.
        ASSERT_GT(m_proxy.start(), 0);
        // Without this, every request from the test would be answered with 403.
        m_proxy.allowProcess(getpid());
    }

    int connectProxy() {
        int fd = test::connectTo(m_proxy.port());
        EXPECT_GE(fd, 0);
        return fd;
    }

    std::vector<Sent> sends() {
        std::lock_guard lock(m_mutex);
        return m_sends;
    }

    // extra is inserted before the final blank line, so each extra header must end with CRLF.
    static std::string get(int port, const std::string& path, const std::string& extra = "") {
        std::string authority = "127.0.0.1:" + std::to_string(port);
        return "GET http://" + authority + path + " HTTP/1.1\r\nHost: " + authority +
               "\r\nProxy-Connection: keep-alive\r\n" + extra + "\r\n";
    }

    std::mutex m_mutex;
    std::vector<Sent> m_sends;
    // Appends under m_mutex, because sends() reads the list from the test thread.
    ProxyServer m_proxy{[this](int socket, std::string_view data, int flags, bool overTls) {
        std::lock_guard lock(m_mutex);
        m_sends.push_back({socket, std::string(data), flags, overTls});
    }};
};

// The target becomes origin form and Proxy-Connection becomes Connection. The other headers pass
// through unchanged and in their order.
TEST_F(ProxyServerTest, SendsTheRequestUpstreamAsADirectConnectionWould) {
    HttpTestServer server(alwaysOk("hi"));
    std::string authority = "127.0.0.1:" + std::to_string(server.port());
    int fd = connectProxy();
    sendText(fd, "GET http://" + authority + "/vcloud/a.mp4?k=1 HTTP/1.1\r\nHost: " + authority +
                     "\r\nProxy-Connection: keep-alive\r\nUser-Agent: Test/1.0\r\nAccept: */*\r\n"
                     "Accept-Encoding: gzip, deflate\r\n\r\n");
    EXPECT_EQ(readBytes(fd, okReply("hi").size()), okReply("hi"));
    EXPECT_EQ(server.received(),
              "GET /vcloud/a.mp4?k=1 HTTP/1.1\r\nHost: " + authority +
                  "\r\nConnection: keep-alive\r\nUser-Agent: Test/1.0\r\nAccept: */*\r\n"
                  "Accept-Encoding: gzip, deflate\r\n\r\n");
    close(fd);
}

// Three requests to the first server over one client connection must arrive on a single upstream
// connection. A later request to another server on the same client connection must still be
// answered.
TEST_F(ProxyServerTest, KeepsTheClientConnectionAcrossRequestsAndServers) {
    HttpTestServer first(alwaysOk());
    HttpTestServer second(alwaysOk());
    int fd = connectProxy();
    const std::string reply = okReply("");
    for (int i = 0; i < 3; ++i) {
        sendText(fd, get(first.port(), "/" + std::to_string(i)));
        ASSERT_EQ(readBytes(fd, reply.size()), reply) << i;
    }
    sendText(fd, get(second.port(), "/other"));
    ASSERT_EQ(readBytes(fd, reply.size()), reply);
    // One upstream connection carried all three requests to the first server.
    auto firstConnections = first.receivedByConnection();
    ASSERT_EQ(firstConnections.size(), 1u);
    EXPECT_EQ(firstConnections[0].find("GET /0 "), 0u);
    EXPECT_NE(firstConnections[0].find("GET /2 "), std::string::npos);
    EXPECT_EQ(second.received().find("GET /other "), 0u);
    close(fd);
}

// The bodies contain a zero byte and CRLF pairs. The chunked case has a chunk extension and a
// 4-byte chunk made only of CRLFs (26 bytes in all), so the proxy must follow the chunk sizes, not
// line ends. Both bodies must reach the server unchanged.
TEST_F(ProxyServerTest, RelaysRequestBodies) {
    struct Case {
        const char* what;
        std::string framing;
        std::string body;
    } const cases[] = {
        {"length", "Content-Length: 7\r\n", std::string("ab\0cd\r\n", 7)},
        {"chunked", "Transfer-Encoding: chunked\r\n",
         std::string("3\r\nab\0\r\n4;x=y\r\n\r\n\r\n\r\n0\r\n\r\n", 26)},
    };
    for (const auto& c : cases) {
        HttpTestServer server(alwaysOk());
        std::string authority = "127.0.0.1:" + std::to_string(server.port());
        std::string head = "POST http://" + authority + "/form HTTP/1.1\r\nHost: " + authority +
                           "\r\n" + c.framing + "\r\n";
        int fd = connectProxy();
        sendText(fd, head + c.body);
        EXPECT_EQ(readBytes(fd, okReply("").size()), okReply("")) << c.what;
        EXPECT_EQ(server.received(), "POST /form HTTP/1.1\r\nHost: " + authority + "\r\n" +
                                         c.framing + "\r\n" + c.body)
            << c.what;
        close(fd);
    }
}

// Each response must reach the client unchanged, and the proxy must find where it ends. HEAD, 204
// and 304 have no body despite any Content-Length, a 100 interim answer comes before the final
// one, and a response with no length ends when the connection closes. The "s" suffix keeps the
// zero byte in the first case.
TEST_F(ProxyServerTest, RelaysResponsesByteForByte) {
    struct Case {
        const char* what;
        const char* method;
        std::string response;
        bool closeDelimited;
    } const cases[] = {
        {"length", "GET", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-A: 1\r\n\r\nab\0cd"s, false},
        {"chunked with trailer", "GET",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nwxyz\r\n0\r\nT: 1\r\n\r\n",
         false},
        {"until close", "GET", "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\n\r\nraw bytes", true},
        {"HEAD has no body", "HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\n", false},
        {"no content", "GET", "HTTP/1.1 204 No Content\r\n\r\n", false},
        {"not modified", "GET", "HTTP/1.1 304 Not Modified\r\nContent-Length: 99\r\n\r\n", false},
        {"interim answer first", "GET",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false},
    };
    for (const auto& c : cases) {
        // The first request gets the case's response. The "/next" request gets okReply("n"), which
        // shows whether the previous body ended at the right place.
        HttpTestServer server([&](const test::HttpRequestRecord& request) {
            if (request.head.find("/next") != std::string::npos)
                return test::HttpReply::bytes(okReply("n"));
            return test::HttpReply::bytes(c.response, c.closeDelimited);
        });
        std::string authority = "127.0.0.1:" + std::to_string(server.port());
        int fd = connectProxy();
        sendText(fd, std::string(c.method) + " http://" + authority +
                         "/ HTTP/1.1\r\nHost: " + authority + "\r\n\r\n");
        // A close-delimited body can only end when the connection does, so nothing can follow it
        // on that connection.
        if (c.closeDelimited) {
            EXPECT_EQ(readUntilClose(fd), c.response) << c.what;
        } else {
            EXPECT_EQ(readBytes(fd, c.response.size()), c.response) << c.what;
            // The body ended where it should: the next answer on the connection is intact.
            sendText(fd, get(server.port(), "/next"));
            EXPECT_EQ(readBytes(fd, okReply("n").size()), okReply("n")) << c.what;
        }
        close(fd);
    }
}

// Bytes through a CONNECT tunnel that do not begin TLS pass to the echo server and back unchanged.
// With reporting on, they are reported as one upstream send.
TEST_F(ProxyServerTest, TunnelsConnectThatDoesNotStartTlsAndReportsTheTunnelBytes) {
    HttpTestServer echo(test::HttpServerOptions{.echo = true});
    int fd = connectProxy();
    std::string authority = "127.0.0.1:" + std::to_string(echo.port());
    m_proxy.setReporting(true);
    sendText(fd, "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n");
    ASSERT_EQ(readBytes(fd, kEstablished.size()), kEstablished);
    // A plain WebSocket through the proxy, say.
    const std::string record("\x81\x05hello\0\x01", 9);
    sendText(fd, record);
    EXPECT_EQ(readBytes(fd, record.size()), record);
    EXPECT_EQ(echo.received(), record);
    auto reported = sends();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].data, record);
    close(fd);
}

// Reporting starts off, so "/before" reports nothing. Only "/during" is reported, as its rewritten
// head with MSG_NOSIGNAL, and "/after" adds nothing.
TEST_F(ProxyServerTest, ReportsUpstreamSendsOnlyWhileReportingIsOn) {
    HttpTestServer server(alwaysOk());
    int fd = connectProxy();
    const std::string reply = okReply("");
    sendText(fd, get(server.port(), "/before"));
    ASSERT_EQ(readBytes(fd, reply.size()), reply);
    EXPECT_TRUE(sends().empty());

    m_proxy.setReporting(true);
    sendText(fd, get(server.port(), "/during"));
    ASSERT_EQ(readBytes(fd, reply.size()), reply);
    auto reported = sends();
    ASSERT_EQ(reported.size(), 1u);
    std::string authority = "127.0.0.1:" + std::to_string(server.port());
    EXPECT_EQ(reported[0].data,
              "GET /during HTTP/1.1\r\nHost: " + authority + "\r\nConnection: keep-alive\r\n\r\n");
    EXPECT_GE(reported[0].socket, 0);
    EXPECT_EQ(reported[0].flags, MSG_NOSIGNAL);

    m_proxy.setReporting(false);
    sendText(fd, get(server.port(), "/after"));
    ASSERT_EQ(readBytes(fd, reply.size()), reply);
    EXPECT_EQ(sends().size(), 1u);
    close(fd);
}

// Each request is answered with an error status and the connection is then closed, which
// readUntilClose relies on. 431 marks an oversized head, 502 a closed upstream port, and 508 a
// request aimed at the proxy itself. None of them reaches the server.
TEST_F(ProxyServerTest, AnswersHostileOrUnrelayableRequestsWithoutRelaying) {
    HttpTestServer server(alwaysOk());
    int closedPort = test::closedPort();
    std::string authority = "127.0.0.1:" + std::to_string(server.port());
    struct Case {
        const char* what;
        std::string request;
        const char* status;
    } const cases[] = {
        {"garbage", "\x01\x02 nonsense\r\n\r\n", "HTTP/1.1 400 "},
        {"origin form", "GET / HTTP/1.1\r\nHost: " + authority + "\r\n\r\n", "HTTP/1.1 400 "},
        {"unsupported scheme", "GET ftp://" + authority + "/ HTTP/1.1\r\n\r\n", "HTTP/1.1 501 "},
        {"head too large",
         "GET http://" + authority + "/ HTTP/1.1\r\nX: " + std::string(70'000, 'a') + "\r\n\r\n",
         "HTTP/1.1 431 "},
        {"smuggling framing",
         "POST http://" + authority +
             "/ HTTP/1.1\r\nContent-Length: 1\r\n"
             "Transfer-Encoding: chunked\r\n\r\n",
         "HTTP/1.1 400 "},
        {"server not listening",
         "GET http://127.0.0.1:" + std::to_string(closedPort) + "/ HTTP/1.1\r\n\r\n",
         "HTTP/1.1 502 "},
        {"the proxy itself",
         "GET http://127.0.0.1:" + std::to_string(m_proxy.port()) + "/ HTTP/1.1\r\n\r\n",
         "HTTP/1.1 508 "},
    };
    for (const auto& c : cases) {
        int fd = connectProxy();
        sendText(fd, c.request);
        std::string answer = readUntilClose(fd);
        // A prefix check: the answer must begin with the expected status line.
        EXPECT_EQ(answer.rfind(c.status, 0), 0u) << c.what << ": " << answer;
        close(fd);
    }
    EXPECT_EQ(server.received(), "");
}

// stop must close both an idle client connection and an established tunnel within 2 s. Each read
// then ends with no bytes.
TEST_F(ProxyServerTest, StopEndsOpenConnectionsAtOnce) {
    HttpTestServer echo(test::HttpServerOptions{.echo = true});
    int idle = connectProxy();
    int tunnel = connectProxy();
    std::string authority = "127.0.0.1:" + std::to_string(echo.port());
    sendText(tunnel, "CONNECT " + authority + " HTTP/1.1\r\n\r\n");
    ASSERT_EQ(readBytes(tunnel, kEstablished.size()), kEstablished);
    auto begin = std::chrono::steady_clock::now();
    m_proxy.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
    EXPECT_EQ(readUntilClose(idle), "");
    EXPECT_EQ(readUntilClose(tunnel), "");
    close(idle);
    close(tunnel);
}

// Access: the proxy relays only for the allowed processes and their descendants.

const char* const kForbidden = "HTTP/1.1 403 ";

// Built with no callback and with no process allowed, so even this process's request is answered
// 403 and never relayed.
TEST(ProxyAccess, RefusesEveryoneWhileNoProcessIsAllowed) {
    HttpTestServer server(alwaysOk());
    ProxyServer proxy(nullptr);
    ASSERT_GT(proxy.start(), 0);
    int fd = test::connectTo(proxy.port());
    sendText(fd, "GET http://127.0.0.1:" + std::to_string(server.port()) + "/ HTTP/1.1\r\n\r\n");
    EXPECT_EQ(readUntilClose(fd).rfind(kForbidden, 0), 0u);
    close(fd);
    EXPECT_EQ(server.received(), "");
}

TEST(ProxyAccess, ServesDescendantsOfTheAllowedProcessOnly) {
    if (!test::programExists("curl")) GTEST_SKIP() << "curl is not installed";
    HttpTestServer server(alwaysOk("body"));
    // The sleeper is not an ancestor of the curl that is spawned later, so allowing it leaves curl
    // outside the allowed tree.
    pid_t sleeper = test::startSleeper();
    ASSERT_GT(sleeper, 0);
    struct Case {
        const char* what;
        bool allowSelf;
        const char* output;
    } const cases[] = {
        {"child of the allowed process", true, "body200"},
        {"process outside the allowed tree", false, "403"},
    };
    for (const auto& c : cases) {
        ProxyServer proxy(nullptr);
        ASSERT_GT(proxy.start(), 0);
        proxy.allowProcess(c.allowSelf ? getpid() : sleeper);
        auto result =
            test::runProcess({"curl", "-s", "--max-time", "10", "--noproxy", "", "-w",
                              "%{http_code}", "-o", c.allowSelf ? "-" : "/dev/null", "-x",
                              "http://127.0.0.1:" + std::to_string(proxy.port()),
                              "http://127.0.0.1:" + std::to_string(server.port()) + "/x"});
        EXPECT_EQ(result.output, c.output) << c.what;
    }
    test::stopProcess(sleeper);
    // Only the allowed case reached the server, so it saw exactly one connection.
    EXPECT_EQ(server.receivedByConnection().size(), 1u);
}

}  // namespace
}  // namespace fl
