#include "net/FetchHelpers.h"

namespace fl {
namespace {

// 1-based position just after the scheme prefix, or 1 for an address without one.
int afterScheme(std::string_view lowerAddress) {
    if (startsWith(lowerAddress, "https://")) return 9;
    if (startsWith(lowerAddress, "http://")) return 8;
    return 1;
}

}  // namespace

std::string valueAfterColon(std::string_view text) {
    int colon = findText(text, ":");
    if (colon == 0) return {};
    return trimSpaces(text.substr(static_cast<size_t>(colon)));
}

std::string urlHost(std::string_view address, bool keepPort) {
    std::string text = asciiLower(address);
    if (text.empty() || text.back() != '/') text += '/';
    // Only a scheme at the very start counts: "host/x?to=http://other/" names host, not other.
    std::string_view prefix = "https://";
    if (!startsWith(text, prefix)) {
        prefix = "http://";
        if (!startsWith(text, prefix)) text.insert(0, prefix);
    }
    std::string host = textBetween(text, prefix, "/");
    int colon = findText(host, ":");
    if (!keepPort && colon != 0) host.resize(static_cast<size_t>(colon - 1));
    return host;
}

int urlPort(std::string_view address) {
    std::string host = urlHost(address, true);
    size_t colon = host.rfind(':');
    if (colon != std::string::npos) return toInt32(std::string_view(host).substr(colon + 1));
    return startsWith(asciiLower(address), "https") ? 443 : 80;
}

std::string urlPath(std::string_view address) {
    std::string host = urlHost(address, false);
    // The host is looked for after the scheme, so that a host such as "t" or "http" is not
    // found inside the scheme itself.
    int start = afterScheme(asciiLower(address));
    int pos = findText(address, host, start, true);
    if (pos == 0) pos = start;
    int slash = findText(address, "/", pos);
    if (slash == 0) return "/";
    return std::string(address.substr(static_cast<size_t>(slash - 1)));
}

std::string browserIdentity(std::string_view headers) {
    constexpr std::string_view kDefault = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
    constexpr std::string_view kName = "User-Agent:";
    int pos = findText(headers, kName, 1, true);
    if (pos == 0) return std::string(kDefault);
    std::string_view rest = headers.substr(static_cast<size_t>(pos - 1) + kName.size());
    int end = findText(rest, "\r\n");
    std::string value = trimSpaces(end == 0 ? rest : rest.substr(0, static_cast<size_t>(end - 1)));
    return value.empty() ? std::string(kDefault) : value;
}

std::string cookieName(std::string_view item) {
    int eq = findText(item, "=");
    if (eq == 0) return trimSpaces(item);
    return trimSpaces(item.substr(0, static_cast<size_t>(eq - 1)));
}

bool hasCookieName(const std::vector<std::string>& items, std::string_view name) {
    for (const std::string& item : items) {
        if (cookieName(item) == name) return true;
    }
    return false;
}

int findItem(const std::vector<std::string>& items, std::string_view text) {
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i] == text) return static_cast<int>(i + 1);
    }
    return -1;
}

std::string joinDistinct(std::string_view text, std::string_view separator) {
    std::vector<std::string> kept;
    std::string out;
    for (std::string& piece : splitText(text, separator)) {
        if (findItem(kept, piece) != -1) continue;
        out += piece;
        out += separator;
        kept.push_back(std::move(piece));
    }
    if (!out.empty()) out.resize(out.size() - separator.size());
    return out;
}

std::string mergeCookies(std::string& cookies, std::string& newCookies) {
    cookies = removeAllSpaces(cookies);
    newCookies = removeAllSpaces(newCookies);
    std::vector<std::string> merged = splitText(newCookies, ";");
    // The search runs over the growing list, so of two old items with one name the first wins.
    for (const std::string& item : splitText(cookies, ";")) {
        if (!hasCookieName(merged, cookieName(item))) merged.push_back(item);
    }
    cookies.clear();
    for (const std::string& item : merged) {
        // An empty item (from ";;") is no cookie and would put "; ; " into the Cookie line.
        if (item.empty() || endsWith(item, "=deleted")) continue;
        cookies += item;
        cookies += "; ";
    }
    if (!cookies.empty()) cookies.resize(cookies.size() - 2);
    cookies = joinDistinct(cookies, "; ");
    return cookies;
}

}  // namespace fl
