#include "platform/browser/ChromiumCommandLine.h"

#include <string_view>

namespace fl {

std::vector<std::string> chromiumArguments(const ChromiumOptions& options) {
    std::vector<std::string> args = {
        options.binary,
        "--headless",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-background-networking",
        "--disable-component-update",
        // Some components are still fetched on demand at start; their update service is aimed
        // at the discard port, which Chromium refuses to connect to, so they fail inside it.
        "--component-updater=url-source=http://127.0.0.1:9/",
        "--disable-sync",
        "--disable-extensions",
        "--disable-breakpad",
        "--disable-domain-reliability",
        "--no-pings",
        "--disable-features=NetworkTimeServiceQuerying,Translate,MediaRouter,OptimizationHints",
        // Without a keyring Chromium would otherwise wait on D-Bus at start.
        "--password-store=basic",
        // The player must fetch its video without a user gesture, and stay silent.
        "--autoplay-policy=no-user-gesture-required",
        "--mute-audio",
        "--remote-debugging-pipe",
        "--user-data-dir=" + options.profileDir,
    };
    if (options.runningAsRoot) args.push_back("--no-sandbox");
    // Honoured only together with --user-data-dir, which is always given above.
    if (!options.trustedKeyHash.empty())
        args.push_back("--ignore-certificate-errors-spki-list=" + options.trustedKeyHash);
    if (options.proxyPort != 0) {
        args.push_back("--proxy-server=http://127.0.0.1:" + std::to_string(options.proxyPort));
        // Chromium bypasses any proxy for loopback addresses unless told otherwise.
        args.push_back("--proxy-bypass-list=<-loopback>");
    }
    args.push_back("about:blank");
    return args;
}

std::vector<std::string> chromiumEnvironment(const char* const* parent,
                                             const std::string& tempDir) {
    constexpr std::string_view kTempVariable = "TMPDIR=";
    std::vector<std::string> environment;
    for (const char* const* entry = parent; entry && *entry; ++entry) {
        std::string_view text(*entry);
        if (text.substr(0, kTempVariable.size()) != kTempVariable) environment.emplace_back(text);
    }
    environment.push_back(std::string(kTempVariable) + tempDir);
    return environment;
}

}  // namespace fl
