// The proxy inside TLS: the browser's side ends at the proxy with the one key the browser is
// told to trust, the server's side is verified like a browser would, and the requests in
// between are relayed and reported as plain ones are.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "ProcessHelpers.h"
#include "SocketClient.h"
#include "platform/capture/ProxyServer.h"
#include "support/TempFolder.h"

namespace fl {
namespace {

using test::alwaysOk;
using test::HttpTestServer;
using test::okReply;
using test::readBytes;
using test::sendText;

// A self-signed server certificate made by the openssl command for the given names.
struct TestCertificate {
    TestCertificate(const test::TempFolder& folder, const std::string& name,
                    const std::string& altNames) {
        certificate = (folder.path() / (name + ".pem")).string();
        key = (folder.path() / (name + ".key")).string();
        const std::string command =
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 "
            "-subj /CN=" +
            name + " -addext subjectAltName=" + altNames + " -keyout '" + key + "' -out '" +
            certificate + "' 2>/dev/null";
        made = std::system(command.c_str()) == 0;
    }
    std::string certificate;
    std::string key;
    bool made = false;
};

// Points OpenSSL's default trust store at one file for as long as it lives.
class TrustStore {
  public:
    // Saves the previous SSL_CERT_FILE, and whether one was set, before overriding it. OpenSSL's
    // default verify locations read this variable, so verification against the default store
    // trusts only the given file.
    explicit TrustStore(const std::string& file) {
        const char* old = std::getenv("SSL_CERT_FILE");
        if (old) m_old = old;
        // Kept apart from m_old so that a variable set to an empty string and one never set are
        // told apart on restore.
        m_had = old != nullptr;
        setenv("SSL_CERT_FILE", file.c_str(), 1);
    }
    // Restores exactly the earlier state: the old value if there was one, otherwise no variable at
    // all. Later tests in the same process then see an unchanged environment.
    ~TrustStore() {
        if (m_had)
            setenv("SSL_CERT_FILE", m_old.c_str(), 1);
        else
            unsetenv("SSL_CERT_FILE");
    }

  private:
    std::string m_old;
    bool m_had = false;
};

// DER-encodes the certificate's public key, hashes it with SHA-256 and returns the standard base64
// of the digest. The test compares keys this way rather than whole certificates.
std::string spkiHash(X509* certificate) {
    unsigned char* der = nullptr;
    int length = i2d_PUBKEY(X509_get0_pubkey(certificate), &der);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    EVP_Digest(der, static_cast<std::size_t>(length), digest, &digestLength, EVP_sha256(), nullptr);
    OPENSSL_free(der);
    // For SHA-256's 32 bytes, EVP_EncodeBlock writes 44 characters (11 groups of 4, the last
    // ending in one '=') plus a terminator. The resize keeps only those 44.
    std::string base64(64, '\0');
    base64.resize(static_cast<std::size_t>(EVP_EncodeBlock(
        reinterpret_cast<unsigned char*>(base64.data()), digest, static_cast<int>(digestLength))));
    return base64;
}

// The browser's end of one tunnel: CONNECT, then a TLS client that trusts anything (the test
// checks by hand what it was shown) and offers h2 before http/1.1, as Chromium does.
class TunnelClient {
  public:
    // Order matters: the plain CONNECT goes out on the raw socket and the exact 200 line is read
    // first, and only then does TLS start on the same descriptor. No verification is configured,
    // so the handshake succeeds whatever the proxy presents. m_secure is true only when both the
    // tunnel and SSL_connect succeeded.
    TunnelClient(int proxyPort, int serverPort) {
        m_context = SSL_CTX_new(TLS_client_method());
        // ALPN wire format is a length byte followed by that many name bytes: 2 "h2", then 8
        // "http/1.1", 12 bytes in all, in preference order.
        static const unsigned char kOffer[] = {2,   'h', '2', 8,   'h', 't',
                                               't', 'p', '/', '1', '.', '1'};
        SSL_CTX_set_alpn_protos(m_context, kOffer, sizeof kOffer);
        m_fd = test::connectTo(proxyPort);
        const std::string authority = "127.0.0.1:" + std::to_string(serverPort);
        sendText(m_fd, "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n");
        const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
        // Exactly the expected reply's length is read, so no byte of the TLS handshake is taken
        // off the socket before SSL_set_fd. Any other reply leaves the tunnel closed and skips the
        // handshake.
        m_tunnelOpen = readBytes(m_fd, established.size()) == established;
        m_ssl = SSL_new(m_context);
        SSL_set_fd(m_ssl, m_fd);
        m_secure = m_tunnelOpen && SSL_connect(m_ssl) == 1;
    }
    ~TunnelClient() {
        SSL_free(m_ssl);
        SSL_CTX_free(m_context);
        if (m_fd >= 0) close(m_fd);
    }
    bool secure() const { return m_secure; }
    SSL* ssl() const { return m_ssl; }
    void send(const std::string& text) {
        SSL_write(m_ssl, text.data(), static_cast<int>(text.size()));
    }
    // Reads in chunks of at most 4096 bytes, never more than are still wanted. It stops at n bytes
    // or at the first SSL_read returning 0 or less (close, error or the socket's timeout), so a
    // short result means the reply never arrived in full.
    std::string read(std::size_t n) {
        std::string out;
        char chunk[4096];
        while (out.size() < n) {
            int got =
                SSL_read(m_ssl, chunk, static_cast<int>(std::min(sizeof chunk, n - out.size())));
            if (got <= 0) break;
            out.append(chunk, static_cast<std::size_t>(got));
        }
        return out;
    }

  private:
    SSL_CTX* m_context = nullptr;
    SSL* m_ssl = nullptr;
    int m_fd = -1;
    bool m_tunnelOpen = false;
    bool m_secure = false;
};

// One request or response head the proxy reported, and whether it travelled inside a TLS tunnel.
struct Report {
    std::string data;
    bool overTls;
};

class ProxyTlsTest : public ::testing::Test {
  protected:
    // start must return a positive value. This process's id is passed to allowProcess, and
    // reporting is switched on, which the checks on sends() and answers() rely on.
    void startProxy() {
        ASSERT_GT(m_proxy.start(), 0);
        m_proxy.allowProcess(getpid());
        m_proxy.setReporting(true);
    }
    // Returns a copy taken under the lock, so a test inspects a fixed snapshot while the callbacks
    // may still append.
    std::vector<Report> sends() {
        std::lock_guard lock(m_mutex);
        return m_sends;
    }
    std::vector<Report> answers() {
        std::lock_guard lock(m_mutex);
        return m_answers;
    }

    test::TempFolder m_folder;
    std::mutex m_mutex;
    std::vector<Report> m_sends;
    std::vector<Report> m_answers;
    // Declared last so it is destroyed first, while the mutex and vectors its callbacks write to
    // still exist. The unnamed int parameters are ignored.
    ProxyServer m_proxy{[this](int, std::string_view data, int, bool overTls) {
                            std::lock_guard lock(m_mutex);
                            m_sends.push_back({std::string(data), overTls});
                        },
                        [this](int, std::string_view head, bool overTls) {
                            std::lock_guard lock(m_mutex);
                            m_answers.push_back({std::string(head), overTls});
                        }};
};

TEST_F(ProxyTlsTest, OpensTheBrowsersTlsAndRelaysAndReportsTheRequestsInside) {
    TestCertificate server(m_folder, "server", "IP:127.0.0.1");
    ASSERT_TRUE(server.made);
    // The trust store holds only the upstream's self-signed certificate, so the proxy's
    // server-side verification can succeed here only against it.
    TrustStore trust(server.certificate);
    startProxy();
    HttpTestServer upstream(alwaysOk("hi"), {.tls = {server.certificate, server.key}});
    TunnelClient browser(m_proxy.port(), upstream.port());
    ASSERT_TRUE(browser.secure());

    // What the browser is shown: the proxy's one key, a certificate for the tunnel's host,
    // and HTTP/1.1 although h2 was offered first.
    X509* shown = SSL_get1_peer_certificate(browser.ssl());
    ASSERT_NE(shown, nullptr);
    // The browser must be shown the proxy's key, not the upstream's, and a certificate naming the
    // tunnel's IP.
    EXPECT_EQ(spkiHash(shown), m_proxy.trustedKeyHash());
    EXPECT_EQ(X509_check_ip_asc(shown, "127.0.0.1", 0), 1);
    X509_free(shown);
    const unsigned char* protocol = nullptr;
    unsigned int protocolLength = 0;
    SSL_get0_alpn_selected(browser.ssl(), &protocol, &protocolLength);
    // h2 was offered first, but the proxy must pick http/1.1.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(protocol), protocolLength), "http/1.1");

    const std::string authority = "127.0.0.1:" + std::to_string(upstream.port());
    const std::string first = "GET /vcloud/a.mp4 HTTP/1.1\r\nHost: " + authority +
                              "\r\nConnection: keep-alive\r\nCookie: s=1\r\n\r\n";
    // The second request names another host; it must still reach the tunnel's server.
    const std::string second =
        "GET /vcloud/b.mp4 HTTP/1.1\r\nHost: elsewhere.test\r\n"
        "Connection: keep-alive\r\n\r\n";
    for (const std::string& request : {first, second}) {
        browser.send(request);
        // okReply("hi") is 17 + 19 + 2 + 2 = 40 bytes, so exactly one full reply is read per
        // request.
        EXPECT_EQ(browser.read(okReply("hi").size()), okReply("hi"));
    }
    // Both went to the tunnel's server, whatever the Host line said, over one connection.
    EXPECT_EQ(upstream.received(), first + second);
    // A single upstream connection shows that the proxy kept one server connection for both
    // requests.
    EXPECT_EQ(upstream.receivedByConnection().size(), 1u);
    auto reported = sends();
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[0].data, first);
    EXPECT_TRUE(reported[0].overTls);
    auto answered = answers();
    ASSERT_EQ(answered.size(), 2u);
    // The reported answer is the head only; the two body bytes are not part of it.
    EXPECT_EQ(answered[0].data, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n");
    EXPECT_TRUE(answered[0].overTls);
}

TEST_F(ProxyTlsTest, AServerWhoseCertificateDoesNotHoldNeverGetsARequest) {
    TestCertificate good(m_folder, "good", "IP:127.0.0.1");
    TestCertificate otherName(m_folder, "other", "DNS:other.test");
    TestCertificate stranger(m_folder, "stranger", "IP:127.0.0.1");
    ASSERT_TRUE(good.made && otherName.made && stranger.made);
    struct Case {
        const char* what;
        const TestCertificate& served;
    };
    const Case cases[] = {
        {.what = "a certificate for another name", .served = otherName},
        {.what = "a certificate nobody vouches for", .served = stranger},
    };
    // The trust store holds "good" and "other" only.
    const std::string bundle = (m_folder.path() / "bundle.pem").string();
    test::writeFile(bundle,
                    test::readFile(good.certificate) + test::readFile(otherName.certificate));
    TrustStore trust(bundle);
    startProxy();
    for (const Case& c : cases) {
        HttpTestServer upstream(alwaysOk(), {.tls = {c.served.certificate, c.served.key}});
        TunnelClient browser(m_proxy.port(), upstream.port());
        EXPECT_FALSE(browser.secure()) << c.what;
        EXPECT_EQ(upstream.received(), "") << c.what;
    }
    EXPECT_TRUE(sends().empty());
}

}  // namespace
}  // namespace fl
