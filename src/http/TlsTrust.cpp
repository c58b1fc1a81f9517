/*
 * Reads SSL_CERT_FILE and SSL_CERT_DIR into a TlsTrust; an unset variable and one set to an empty
 * text both give an empty field.
 */
#include "http/TlsTrust.h"

#include <cstdlib>

namespace fl {
namespace {

std::string environmentText(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

}  // namespace

TlsTrust tlsTrustFromEnvironment() {
    TlsTrust trust;
    trust.caFile = environmentText("SSL_CERT_FILE");
    trust.caDir = environmentText("SSL_CERT_DIR");
    return trust;
}

}  // namespace fl
