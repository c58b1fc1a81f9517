#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fl {

struct ChromiumOptions {
    std::string binary;
    std::string profileDir;
    // 0: no proxy, the browser connects directly.
    std::uint16_t proxyPort = 0;
    // Chromium's sandbox refuses to run as root; only then is it switched off.
    bool runningAsRoot = false;
    // Base64 SHA-256 of a SubjectPublicKeyInfo: a certificate chain holding that key is
    // accepted whatever else is wrong with it. Empty: ordinary certificate checks only.
    std::string trustedKeyHash;
};

// The whole argument vector, argv[0] included, for a headless Chromium driven over
// --remote-debugging-pipe that sends nothing on its own (no updates, sync, time queries).
std::vector<std::string> chromiumArguments(const ChromiumOptions& options);

// The browser's environment: the parent's entries ("NAME=value", null-terminated list) in
// their order, with TMPDIR set to tempDir.
std::vector<std::string> chromiumEnvironment(const char* const* parent, const std::string& tempDir);

}  // namespace fl
