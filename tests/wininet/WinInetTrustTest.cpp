// Secure requests trust the authorities that SSL_CERT_FILE or SSL_CERT_DIR name, as
// OpenSSL-based programs do, and refuse a certificate no trusted authority signed.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/HttpTestServer.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"
#include "support/TestWatchdog.h"
#include "wininet/WinInet.h"

namespace fl::wininet {
namespace {

using test::ScopedEnvironment;

// GET https://127.0.0.1:port/ through the handle functions; true when an answer came.
bool secureGet(INTERNET_PORT port) {
    // All three handles are closed before returning, whatever the send result, so no handle
    // outlives a case.
    HINTERNET internet = InternetOpenA("Agent/1", INTERNET_OPEN_TYPE_DIRECT, "", "", 0);
    HINTERNET connection =
        InternetConnectA(internet, "127.0.0.1", port, "", "", INTERNET_SERVICE_HTTP, 0, 0);
    HINTERNET request =
        HttpOpenRequestA(connection, "GET", "/", "HTTP/1.1", "", nullptr, INTERNET_FLAG_SECURE, 0);
    // The send result alone shows whether the server's certificate was accepted.
    const bool sent = HttpSendRequestA(request, "", 0, nullptr, 0);
    InternetCloseHandle(request);
    InternetCloseHandle(connection);
    InternetCloseHandle(internet);
    return sent;
}

TEST(WinInetTrust, SecureRequestsTrustWhatTheEnvironmentNames) {
    test::TestWatchdog watchdog{std::chrono::seconds(60), "WinINet trust test"};
    const test::TempFolder temp;
    const std::filesystem::path& folder = temp.path();
    std::filesystem::create_directories(folder / "certs");
    test::TlsFiles tls;
    // The certificate is self-signed, so it is its own authority in both the file and the
    // directory cases.
    ASSERT_TRUE(test::makeSelfSignedCertificate(folder.string(), "host1.test", tls));
    std::filesystem::copy_file(tls.certificate, folder / "certs" / "test-ca.pem");
    const std::string certs = (folder / "certs").string();
    // openssl rehash adds the hash-named links that a certificate directory lookup needs.
    ASSERT_EQ(std::system(("openssl rehash '" + certs + "' 2>/dev/null").c_str()), 0);
    test::HttpTestServer server(
        [](const test::HttpRequestRecord&) {
            return test::HttpReply::bytes(test::httpResponse("HTTP/1.1 200 OK", {}, "secret"),
                                          true);
        },
        {.tls = tls});
    struct Case {
        const char* what;
        std::optional<std::string> certFile, certDir;
        bool answered;
    };
    const Case cases[] = {
        {.what = "SSL_CERT_FILE",
         .certFile = tls.certificate,
         .certDir = std::nullopt,
         .answered = true},
        {.what = "SSL_CERT_DIR", .certFile = std::nullopt, .certDir = certs, .answered = true},
        {.what = "neither", .certFile = std::nullopt, .certDir = std::nullopt, .answered = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both variables are scoped to the loop body, so one case's setting does not carry into
        // the next.
        ScopedEnvironment file("SSL_CERT_FILE", c.certFile);
        ScopedEnvironment dir("SSL_CERT_DIR", c.certDir);
        EXPECT_EQ(secureGet(server.port()), c.answered);
    }
    // Only the two trusted cases reach the server; with a refused certificate no request is
    // recorded.
    EXPECT_EQ(server.requests().size(), 2u);
}

}  // namespace
}  // namespace fl::wininet
