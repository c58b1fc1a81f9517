// HTTPS downloads trust what SSL_CERT_FILE or SSL_CERT_DIR name, as OpenSSL-based programs do,
// and refuse a server whose certificate no trusted authority signed. The server is the test
// server speaking TLS with a certificate made by the test.

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "EngineTestSupport.h"
#include "support/ScopedEnvironment.h"
#include "text/GbkLiteral.h"

namespace fl::test {
namespace {

class EngineTlsTest : public EngineTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(makeSelfSignedCertificate(m_dir.path(), "video.test", m_tls));
        // A folder of certificates as OpenSSL looks them up: by subject hash.
        const std::string folder = m_dir.file("certs");
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(m_tls.certificate, folder + "/test-ca.pem");
        ASSERT_EQ(std::system(("openssl rehash '" + folder + "' 2>/dev/null").c_str()), 0);
        m_certFolder = folder;
        // Another authority, which did not sign the server's certificate.
        const std::string otherFolder = m_dir.file("other");
        std::filesystem::create_directories(otherFolder);
        ASSERT_TRUE(makeSelfSignedCertificate(otherFolder, "video.test", m_otherTls));
    }

    TlsFiles m_tls;
    TlsFiles m_otherTls;
    std::string m_certFolder;
};

// Serves body at /v.mp4 over TLS, one answer per connection.
void serveVideo(HttpTestServer& server, const std::string& body) {
    server.reply("/v.mp4", {.headers = {"Content-Type: video/mp4"}, .body = body, .close = true});
}

TEST_F(EngineTlsTest, DownloadsOverHttpsFromAServerTheEnvironmentTrusts) {
    const std::string body = patternBytes(300 * 1024);
    HttpTestServer server(HttpServerOptions{.tls = m_tls});
    serveVideo(server, body);
    struct Case {
        const char* what;
        std::optional<std::string> certFile, certDir;
    };
    const Case cases[] = {
        {.what = "SSL_CERT_FILE", .certFile = m_tls.certificate, .certDir = std::nullopt},
        {.what = "SSL_CERT_DIR", .certFile = std::nullopt, .certDir = m_certFolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnvironment file("SSL_CERT_FILE", c.certFile);
        ScopedEnvironment dir("SSL_CERT_DIR", c.certDir);
        m_recorder.clear();
        m_task = m_engine.createTask();
        const std::string target = m_dir.file(std::string("v-") + c.what);
        ASSERT_TRUE(runToEnd(params(server.url("/v.mp4"), target)));
        EXPECT_EQ(m_recorder.count(ConnectionFailed), 0);
        EXPECT_EQ(m_recorder.last(TaskEnded)->value3, static_cast<int32_t>(body.size()));
        EXPECT_EQ(readFile(target), body);
    }
    ASSERT_FALSE(server.requests().empty());
    EXPECT_EQ(server.requests()[0].requestLine(), "GET /v.mp4 HTTP/1.1");
}

TEST_F(EngineTlsTest, RefusesAServerWhoseCertificateNoTrustedAuthoritySigned) {
    HttpTestServer server(HttpServerOptions{.tls = m_tls});
    serveVideo(server, patternBytes(4000));
    struct Case {
        const char* what;
        std::optional<std::string> certFile;
    };
    const Case cases[] = {
        {.what = "system authorities", .certFile = std::nullopt},
        {.what = "another authority", .certFile = m_otherTls.certificate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnvironment file("SSL_CERT_FILE", c.certFile);
        ScopedEnvironment dir("SSL_CERT_DIR", std::nullopt);
        m_recorder.clear();
        m_task = m_engine.createTask();
        const std::string target = m_dir.file(std::string("u-") + c.what);
        ASSERT_TRUE(runToEnd(params(server.url("/v.mp4"), target)));
        EXPECT_EQ(m_recorder.count(SizeKnown), 0);
        EXPECT_EQ(m_recorder.count(ConnectionFailed), 1);
        EXPECT_FALSE(fileExists(target));
        EXPECT_EQ(m_engine.lastFailure(*m_task).kind, FailureKind::Network);
        EXPECT_EQ(m_engine.lastFailure(*m_task).text, "服务器证书不受信任"_gbk);
    }
    EXPECT_TRUE(server.requests().empty());  // no request ever left the client
}

}  // namespace
}  // namespace fl::test
