// The engine against a real server: nginx serving a file plainly, in chunks of unknown length,
// or with error statuses, reached directly or through a relay that cuts, resets, stalls or
// trickles its answers. Every case ends as the user would want: the whole file with the same
// bytes, or a failure of the right kind and reason soon, with no file left.

#include "EngineTestSupport.h"
#include "support/FaultProxy.h"
#include "support/NginxServer.h"
#include "text/GbkLiteral.h"

namespace fl::test {
namespace {

using namespace std::chrono_literals;
using Kind = ProxyFault::Kind;

constexpr const char* kLocations = R"(
    location /chunked/ { ssi on; ssi_types video/mp4; }
    location /forbidden/ { deny all; }
    location /gone/ { return 410; }
    location /busy/ { return 503; }
    location /loop { return 302 /loop; }
    location /gzip/ { gzip on; gzip_types video/mp4; gzip_min_length 0; }
    location /gzipped/ { gzip_static always; }
)";

class EngineMatrixTest : public EngineTest {
  protected:
    EngineMatrixTest() {
        writeFile(m_dir.path() / "www/v.mp4", m_body);
        writeFile(m_dir.path() / "www/chunked/v.mp4", m_body);
        writeFile(m_dir.path() / "www/gzip/v.mp4", m_body);
        // Sent gzipped whatever the request asks for.
        writeFile(m_dir.path() / "www/gzipped/v.mp4", m_body);
        const std::string gzip = "gzip -n -k " + (m_dir.path() / "www/gzipped/v.mp4").string();
        EXPECT_EQ(std::system(gzip.c_str()), 0);
        // Quick waits: a retry after 20 ms, a stall noticed after 500 ms, a trickle after
        // 400 ms; three retries.
        m_engine.setWaitLimits(200ms, 1024, 400ms);
    }

    const std::string m_body = patternBytes(1536 * 1024);
    NginxServer m_nginx{(m_dir.path() / "www").string(), kLocations};
};

TEST_F(EngineMatrixTest, EveryCaseEndsWholeOrFailedWithItsReason) {
    ASSERT_TRUE(m_nginx.running()) << m_nginx.errorLog();
    FaultProxy proxy(m_nginx.port());
    ASSERT_TRUE(proxy.listening());
    struct Case {
        const char* name;
        const char* path = "/v.mp4";
        int32_t connections = 1;
        ProxyFault fault = {};  // through the relay unless Kind::None
        // The end: the whole file, or a failure with this reason.
        FailureKind failure = FailureKind::None;
        std::string text = {};
        int requests = -1;  // seen by nginx for the path; -1 not checked
    };
    const Case cases[] = {
        {.name = "plain"},
        {.name = "eight connections", .connections = 8},
        {.name = "chunked", .path = "/chunked/v.mp4", .connections = 4, .requests = 1},
        // Asked for the identity encoding, so nginx's gzip leaves the bytes as they are.
        {.name = "gzip on", .path = "/gzip/v.mp4", .connections = 4},
        // A gzipped file sent as it is stored: decoded on the way, so the file is the video.
        {.name = "gzipped always", .path = "/gzipped/v.mp4", .connections = 4, .requests = 1},
        {.name = "missing",
         .path = "/none.mp4",
         .failure = FailureKind::HttpError,
         .text = "HTTP 404",
         .requests = 1},
        {.name = "forbidden",
         .path = "/forbidden/v.mp4",
         .failure = FailureKind::HttpError,
         .text = "HTTP 403",
         .requests = 1},
        {.name = "gone",
         .path = "/gone/v.mp4",
         .failure = FailureKind::HttpError,
         .text = "HTTP 410",
         .requests = 1},
        {.name = "busy",
         .path = "/busy/v.mp4",
         .connections = 2,
         .failure = FailureKind::HttpError,
         .text = "HTTP 503",
         .requests = 4},
        {.name = "redirect loop",
         .path = "/loop",
         .failure = FailureKind::Network,
         .text = "重定向过多"_gbk,
         .requests = 6},
        {.name = "cut",
         .connections = 4,
         .fault = {.kind = Kind::Cut, .afterBytes = 200000, .connections = 1}},
        {.name = "reset",
         .connections = 4,
         .fault = {.kind = Kind::Reset, .afterBytes = 100000, .connections = 2}},
        {.name = "stall", .fault = {.kind = Kind::Stall, .afterBytes = 100000, .connections = 1}},
        {.name = "trickle",
         .fault =
             {.kind = Kind::Trickle, .afterBytes = 50000, .bytesPerSecond = 300, .connections = 1}},
        {.name = "silent",
         .fault = {.kind = Kind::Stall, .afterBytes = 0, .connections = 1},
         .requests = 2},
        {.name = "reset in the head",
         .connections = 4,
         .fault = {.kind = Kind::Reset, .afterBytes = 10, .connections = 1},
         .requests = -1},
        // Every answer cut: each attempt goes on from where the last one stopped.
        {.name = "every answer cut",
         .connections = 3,
         .fault = {.kind = Kind::Cut, .afterBytes = 200000, .connections = -1}},
        {.name = "chunked, cut",
         .path = "/chunked/v.mp4",
         .fault = {.kind = Kind::Cut, .afterBytes = 300000, .connections = 1},
         .requests = 2},
        {.name = "chunked, reset",
         .path = "/chunked/v.mp4",
         .fault = {.kind = Kind::Reset, .afterBytes = 300000, .connections = 1},
         .requests = 2},
    };
    int n = 0;
    // Nothing listens: refused every time, which soon counts as lasting.
    {
        m_engine.setNetworkOptions(20480, 20, 999);
        m_recorder.clear();
        m_task = m_engine.createTask();
        const std::string url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/v.mp4";
        ASSERT_TRUE(runToEnd(params(url, m_dir.file("refused.tmp"), 4)));
        EXPECT_EQ(m_engine.lastFailure(*m_task).text, "服务器拒绝连接"_gbk);
        m_engine.setNetworkOptions(20480, 20, 3);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool relayed = c.fault.kind != Kind::None;
        proxy.setFault(c.fault);
        const size_t before = m_nginx.accessLog(c.path).size();
        m_recorder.clear();
        m_task = m_engine.createTask();
        const std::string file = m_dir.file("m" + std::to_string(++n) + ".tmp");
        const std::string url = relayed
                                    ? "http://127.0.0.1:" + std::to_string(proxy.port()) + c.path
                                    : m_nginx.url(c.path);
        auto p = params(url, file, c.connections);
        p.receiveTimeoutMs = 500;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(runToEnd(p));
        EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
        if (c.failure == FailureKind::None) {
            EXPECT_EQ(m_recorder.count(ConnectionFailed), 0);
            EXPECT_EQ(m_recorder.last(SizeKnown)->value3, static_cast<int32_t>(m_body.size()));
            EXPECT_EQ(m_recorder.last(TaskEnded)->value3, static_cast<int32_t>(m_body.size()));
            EXPECT_TRUE(readFile(file) == m_body);
        } else {
            EXPECT_EQ(m_recorder.count(ConnectionFailed), 1);
            EXPECT_EQ(m_engine.lastFailure(*m_task).kind, c.failure);
            EXPECT_EQ(m_engine.lastFailure(*m_task).text, c.text);
            EXPECT_FALSE(fileExists(file));
        }
        if (c.requests >= 0) {
            // nginx logs a request after its answer has gone out.
            const auto seen = [&] { return m_nginx.accessLog(c.path).size() - before; };
            eventually([&] { return seen() >= static_cast<size_t>(c.requests); }, 2s);
            EXPECT_EQ(seen(), static_cast<size_t>(c.requests));
        }
    }
}

}  // namespace
}  // namespace fl::test
