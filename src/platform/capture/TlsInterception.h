#pragma once

// The proxy's two faces of TLS. Towards the hidden browser it presents, for each host, a
// certificate made on the spot with one key pair that is created when the proxy starts and
// never leaves memory; the browser is told to accept that one key
// (--ignore-certificate-errors-spki-list) and no other browser ever is. Towards the servers it
// is a strict client: the system's trust store (SSL_CERT_FILE and SSL_CERT_DIR count, as for
// every OpenSSL program), the host name or address checked against the certificate's subject
// alternative names only, no partial wildcards, TLS 1.2 at least. HTTP/1.1 is the only
// protocol offered on either side, so every request inside is readable as HTTP/1.1 text.
//
// Threads: created and destroyed on the proxy owner's thread; the session factories are
// called from connection threads, several at once.

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

namespace fl {

struct SslFree {
    void operator()(SSL* ssl) const;
};
using SslPtr = std::unique_ptr<SSL, SslFree>;

class TlsInterception {
  public:
    // Nothing when OpenSSL cannot make the key or the contexts; the proxy then only tunnels.
    static std::unique_ptr<TlsInterception> create();
    ~TlsInterception();
    TlsInterception(const TlsInterception&) = delete;
    TlsInterception& operator=(const TlsInterception&) = delete;

    // Base64 of the SHA-256 of the key's SubjectPublicKeyInfo (DER).
    const std::string& trustedKeyHash() const { return m_keyHash; }

    // A server-side session that shows the browser a certificate for host (a DNS name or an
    // IP literal). Nothing for a host that cannot stand in a certificate.
    SslPtr browserSession(const std::string& host);
    // A client-side session towards host that accepts only a certificate valid for it.
    SslPtr serverSession(const std::string& host);

    // True for what may stand in a certificate: an IP literal or a DNS name of letters,
    // digits, '-', '_' and '.'.
    static bool usableHost(const std::string& host);

  private:
    TlsInterception() = default;
    X509* certificateFor(const std::string& host);

    EVP_PKEY* m_key = nullptr;
    SSL_CTX* m_browserContext = nullptr;
    SSL_CTX* m_serverContext = nullptr;
    std::string m_keyHash;
    std::mutex m_mutex;  // guards m_certificates
    std::unordered_map<std::string, X509*> m_certificates;
};

}  // namespace fl
