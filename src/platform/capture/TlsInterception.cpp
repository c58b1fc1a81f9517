/*
 * Implements both TLS roles of the proxy around one P-256 key made in create(). The base64 SHA-256
 * of its public key is the value the browser is told to trust, and the same key backs and signs
 * every per-host certificate. browserSession combines the server-side context, which picks
 * HTTP/1.1 through ALPN, with a certificate from certificateFor; each certificate is made on first
 * use and cached under m_mutex. serverSession builds a client-side session from the verifying
 * context and checks the host name or IP address. usableHost gates both factories.
 */
#include "platform/capture/TlsInterception.h"

#include <arpa/inet.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <vector>

namespace fl {

namespace {

// Certificates made for hosts are kept for the proxy's life, up to this many.
constexpr std::size_t kMaxCertificates = 512;
// Each certificate is valid from one day before its creation until 30 days after it, a 31-day
// window.
constexpr long kValidBeforeSeconds = 24L * 3600;
constexpr long kValidAfterSeconds = 30L * 24 * 3600;

// ALPN wire format: a length byte of 8 followed by the 8 characters of http/1.1, 9 bytes in all.
constexpr unsigned char kHttp11[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};

bool isIpLiteral(const std::string& host) {
    // 16 bytes hold an IPv6 address, the larger of the two forms.
    unsigned char buffer[16];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
           inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// The browser side offers whatever it offers; only HTTP/1.1 is ever accepted.
int selectHttp11(SSL*, const unsigned char** out, unsigned char* outLength,
                 const unsigned char* offered, unsigned int offeredLength, void*) {
    unsigned char* chosen = nullptr;
    // Returns NEGOTIATED only when the browser's list contains http/1.1. NOACK lets the handshake
    // continue with no protocol selected instead of failing.
    if (SSL_select_next_proto(&chosen, outLength, kHttp11, sizeof kHttp11, offered,
                              offeredLength) != OPENSSL_NPN_NEGOTIATED)
        return SSL_TLSEXT_ERR_NOACK;
    *out = chosen;
    return SSL_TLSEXT_ERR_OK;
}

void commonOptions(SSL_CTX* context) {
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    // A peer that closes without close_notify ends the stream like a plain socket would.
    SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_RENEGOTIATION);
    // Partial writes let SSL_write return after sending only part of a large buffer;
    // SocketStream::send loops until everything is sent.
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
}

bool addExtension(X509* certificate, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate is both subject and issuer, because it is self-signed.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (!extension) return false;
    bool added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

}  // namespace

void SslFree::operator()(SSL* ssl) const { SSL_free(ssl); }

bool TlsInterception::usableHost(const std::string& host) {
    // 253 characters is the longest DNS name. IP literals are accepted before the character test,
    // since IPv6 colons would fail it.
    if (host.empty() || host.size() > 253) return false;
    if (isIpLiteral(host)) return true;
    // Limiting names to these characters also keeps a host from adding entries to the subject
    // alternative name string built in certificateFor, where a comma would start another entry.
    for (char c : host) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_' || c == '.';
        if (!ok) return false;
    }
    return true;
}

std::unique_ptr<TlsInterception> TlsInterception::create() {
    // The constructor is private, so make_unique cannot call it. On any early return below, the
    // destructor frees whatever was made so far.
    std::unique_ptr<TlsInterception> tls(new TlsInterception());
    tls->m_key = EVP_EC_gen("P-256");
    if (!tls->m_key) return nullptr;

    // The first call gives the DER length; the second writes the DER and advances cursor.
    int length = i2d_PUBKEY(tls->m_key, nullptr);
    if (length <= 0) return nullptr;
    std::vector<unsigned char> der(static_cast<std::size_t>(length));
    unsigned char* cursor = der.data();
    i2d_PUBKEY(tls->m_key, &cursor);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_Digest(der.data(), der.size(), digest, &digestLength, EVP_sha256(), nullptr) != 1)
        return nullptr;
    // Room for the padded base64 of the digest plus the NUL that EVP_EncodeBlock writes. A 32-byte
    // SHA-256 needs 4*11 = 44 characters, so 45 bytes; resizing to written drops the NUL.
    std::string base64(4 * ((digestLength + 2) / 3) + 1, '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest,
                                  static_cast<int>(digestLength));
    base64.resize(static_cast<std::size_t>(written));
    tls->m_keyHash = base64;

    tls->m_browserContext = SSL_CTX_new(TLS_server_method());
    tls->m_serverContext = SSL_CTX_new(TLS_client_method());
    if (!tls->m_browserContext || !tls->m_serverContext) return nullptr;
    commonOptions(tls->m_browserContext);
    SSL_CTX_set_alpn_select_cb(tls->m_browserContext, selectHttp11, nullptr);

    commonOptions(tls->m_serverContext);
    SSL_CTX_set_verify(tls->m_serverContext, SSL_VERIFY_PEER, nullptr);
    // Without a trust store for verifying servers, create() fails and no TLS is done at all.
    if (SSL_CTX_set_default_verify_paths(tls->m_serverContext) != 1) return nullptr;
    SSL_CTX_set_alpn_protos(tls->m_serverContext, kHttp11, sizeof kHttp11);
    return tls;
}

TlsInterception::~TlsInterception() {
    for (auto& [host, certificate] : m_certificates) X509_free(certificate);
    SSL_CTX_free(m_browserContext);
    SSL_CTX_free(m_serverContext);
    EVP_PKEY_free(m_key);
}

X509* TlsInterception::certificateFor(const std::string& host) {
    std::lock_guard lock(m_mutex);
    // Hosts are cached by their exact string, so different spellings of one host get separate
    // certificates.
    if (auto found = m_certificates.find(host); found != m_certificates.end()) return found->second;
    // Once 512 certificates are cached, all of them are freed and the cache starts over, instead
    // of evicting a single entry.
    if (m_certificates.size() >= kMaxCertificates) {
        for (auto& [name, certificate] : m_certificates) X509_free(certificate);
        m_certificates.clear();
    }
    X509* certificate = X509_new();
    BIGNUM* serial = BN_new();
    // Version value 2 means X.509 v3, which the extensions need. The serial is at most 63 random
    // bits, so it stays positive and fits in 8 bytes.
    bool ok = certificate && serial && X509_set_version(certificate, 2) == 1 &&
              BN_rand(serial, 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1 &&
              BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(certificate)) &&
              X509_gmtime_adj(X509_getm_notBefore(certificate), -kValidBeforeSeconds) &&
              X509_gmtime_adj(X509_getm_notAfter(certificate), kValidAfterSeconds) &&
              X509_set_pubkey(certificate, m_key) == 1;
    BN_free(serial);
    if (ok) {
        X509_NAME* name = X509_get_subject_name(certificate);
        // A common name is at most 64 characters; the alternative name is what counts.
        const std::string common = host.size() <= 64 ? host : "fernlatch capture";
        // The issuer name is set to the subject name, matching a certificate signed with its own
        // key.
        ok = X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                        reinterpret_cast<const unsigned char*>(common.c_str()), -1,
                                        -1, 0) == 1 &&
             X509_set_issuer_name(certificate, name) == 1 &&
             addExtension(certificate, NID_basic_constraints, "critical,CA:FALSE") &&
             addExtension(certificate, NID_ext_key_usage, "serverAuth") &&
             addExtension(certificate, NID_subject_alt_name,
                          (isIpLiteral(host) ? "IP:" : "DNS:") + host) &&
             X509_sign(certificate, m_key, EVP_sha256()) > 0;
    }
    // A certificate that failed is not cached, so the next call for that host tries again.
    if (!ok) {
        X509_free(certificate);
        return nullptr;
    }
    m_certificates.emplace(host, certificate);
    return certificate;
}

SslPtr TlsInterception::browserSession(const std::string& host) {
    if (!usableHost(host)) return nullptr;
    X509* certificate = certificateFor(host);
    if (!certificate) return nullptr;
    // Each session gets the cached certificate and the shared key; the context supplies only the
    // options and the ALPN callback.
    SslPtr ssl(SSL_new(m_browserContext));
    if (!ssl || SSL_use_certificate(ssl.get(), certificate) != 1 ||
        SSL_use_PrivateKey(ssl.get(), m_key) != 1)
        return nullptr;
    return ssl;
}

SslPtr TlsInterception::serverSession(const std::string& host) {
    if (!usableHost(host)) return nullptr;
    SslPtr ssl(SSL_new(m_serverContext));
    if (!ssl) return nullptr;
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl.get());
    X509_VERIFY_PARAM_set_hostflags(
        param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
    bool ok;
    // IP literals are checked against IP address entries and get no server name, since SNI carries
    // only host names.
    if (isIpLiteral(host)) {
        ok = X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1;
    } else {
        // SSL_set_tlsext_host_name is this call behind a macro with a C cast; OpenSSL copies
        // the name and never writes through the pointer.
        ok = X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0) == 1 &&
             SSL_ctrl(ssl.get(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                      const_cast<char*>(host.c_str())) == 1;
    }
    if (!ok) return nullptr;
    return ssl;
}

}  // namespace fl
