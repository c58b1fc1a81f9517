#pragma once

// Which certificate authorities HTTPS connections trust. libcurl has a bundle of its own and
// does not look at the environment; OpenSSL-based programs honour SSL_CERT_FILE (a PEM bundle)
// and SSL_CERT_DIR (a hashed folder), and so do the engine and the WinINet layer: a user (or a
// test with its own authority) points both at another trust store the same way. Each variable
// replaces only its own default. Any thread; the environment is read on every call.

#include <string>

namespace fl {

struct TlsTrust {
    std::string caFile;  // empty: libcurl's default bundle
    std::string caDir;   // empty: libcurl's default folder
};

TlsTrust tlsTrustFromEnvironment();

}  // namespace fl
