#include "platform/capture/ProxyRequest.h"

#include <charconv>
#include <string_view>

namespace fl {

namespace {

constexpr int kBadRequest = 400;
constexpr int kNotImplemented = 501;

ProxyRequest refused(int status) {
    ProxyRequest r;
    r.errorStatus = status;
    return r;
}

bool startsWithIgnoreCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && equalsIgnoreCase(s.substr(0, prefix.size()), prefix);
}

// Request body length by the message's own framing; false when it cannot be known safely
// (both framings at once, or unequal or malformed lengths open the door to smuggling).
bool requestBody(const HttpHead& head, BodyFramer& body) {
    auto codings = head.values("Transfer-Encoding");
    auto lengths = head.values("Content-Length");
    if (!codings.empty()) {
        if (!lengths.empty()) return false;
        std::string_view last = codings.back();
        std::size_t comma = last.rfind(',');
        last = last.substr(comma == std::string_view::npos ? 0 : comma + 1);
        while (!last.empty() && (last.front() == ' ' || last.front() == '\t'))
            last.remove_prefix(1);
        if (!equalsIgnoreCase(last, "chunked")) return false;
        body = BodyFramer::chunked();
        return true;
    }
    if (lengths.empty()) {
        body = BodyFramer::none();
        return true;
    }
    std::uint64_t length = 0;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        std::string_view v = lengths[i];
        std::uint64_t n = 0;
        auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
        if (v.empty() || ec != std::errc() || end != v.data() + v.size()) return false;
        if (i > 0 && n != length) return false;
        length = n;
    }
    body = BodyFramer::length(length);
    return true;
}

struct StartLine {
    std::string_view method;
    std::string_view target;
    std::string_view version;
};

// A CR inside a line: the proxy reads it as part of the line, a server that ends lines there
// would read another request than the one the proxy checked and relays.
bool holdsBareCr(const HttpHead& head) {
    if (head.startLine.find('\r') != std::string::npos) return true;
    for (const auto& h : head.headers) {
        if (h.raw.find('\r') != std::string::npos) return true;
    }
    return false;
}

bool splitStartLine(std::string_view line, StartLine& out) {
    std::size_t sp1 = line.find(' ');
    std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos)
        return false;
    out.method = line.substr(0, sp1);
    out.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    out.version = line.substr(sp2 + 1);
    return !out.method.empty() && !out.target.empty() &&
           (out.version == "HTTP/1.1" || out.version == "HTTP/1.0");
}

ProxyRequest started(const HttpHead& head, const StartLine& start) {
    ProxyRequest r;
    r.method = std::string(start.method);
    bool keepAliveAsked = head.hasToken("Connection", "keep-alive") ||
                          head.hasToken("Proxy-Connection", "keep-alive");
    r.closeAfter = head.hasToken("Connection", "close") ||
                   head.hasToken("Proxy-Connection", "close") ||
                   (start.version == "HTTP/1.0" && !keepAliveAsked);
    return r;
}

// The header lines as they came, but "Proxy-Connection" becomes "Connection" in its place
// and "Proxy-Authorization" is dropped; then the empty line.
void appendHeaderLines(const HttpHead& head, std::string& out) {
    bool hasConnection = head.has("Connection");
    for (const auto& h : head.headers) {
        if (equalsIgnoreCase(h.name, "Proxy-Connection")) {
            if (hasConnection) continue;
            out.append("Connection").append(std::string_view(h.raw).substr(h.name.size()));
        } else if (equalsIgnoreCase(h.name, "Proxy-Authorization")) {
            continue;  // meant for this proxy only; never leaks upstream
        } else {
            out.append(h.raw);
        }
        out.append("\r\n");
    }
    out.append("\r\n");
}

}  // namespace

bool splitAuthority(std::string_view authority, std::uint16_t defaultPort, std::string& host,
                    std::uint16_t& port) {
    std::string_view portText;
    if (!authority.empty() && authority.front() == '[') {
        std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = std::string(authority.substr(1, close - 1));
        std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return false;
            portText = rest.substr(1);
        }
    } else {
        std::size_t colon = authority.rfind(':');
        if (colon != std::string_view::npos) {
            portText = authority.substr(colon + 1);
        }
        host = std::string(authority.substr(0, colon));
        if (host.find_first_of("[]:") != std::string::npos) return false;
    }
    if (host.empty()) return false;
    if (portText.empty()) {  // "host" and "host:" both mean the scheme's port
        port = defaultPort;
        return defaultPort != 0;
    }
    unsigned value = 0;
    auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), value);
    if (ec != std::errc() || end != portText.data() + portText.size() || value == 0 ||
        value > 65535)
        return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

ProxyRequest ProxyRequest::insideTunnel(const HttpHead& head, const std::string& host,
                                        std::uint16_t port) {
    StartLine start;
    if (holdsBareCr(head) || !splitStartLine(head.startLine, start)) return refused(kBadRequest);
    bool originForm =
        start.target.front() == '/' || (start.method == "OPTIONS" && start.target == "*");
    if (start.method == "CONNECT" || !originForm) return refused(kBadRequest);
    ProxyRequest r = started(head, start);
    r.host = host;
    r.port = port;
    if (!requestBody(head, r.body)) return refused(kBadRequest);
    r.upstreamHead.append(head.startLine).append("\r\n");
    appendHeaderLines(head, r.upstreamHead);
    return r;
}

ProxyRequest ProxyRequest::fromHead(const HttpHead& head) {
    StartLine start;
    if (holdsBareCr(head) || !splitStartLine(head.startLine, start)) return refused(kBadRequest);
    std::string_view method = start.method;
    std::string_view target = start.target;
    std::string_view version = start.version;
    ProxyRequest r = started(head, start);

    if (method == "CONNECT") {
        if (!splitAuthority(target, 0, r.host, r.port)) return refused(kBadRequest);
        r.kind = Kind::Tunnel;
        return r;
    }

    // Only absolute "http://" targets are relayed: origin-form requests are not meant for a
    // proxy, and other schemes would need the proxy to speak them itself.
    constexpr std::string_view kScheme = "http://";
    if (!startsWithIgnoreCase(target, kScheme))
        return refused(target.find("://") == std::string_view::npos ? kBadRequest
                                                                    : kNotImplemented);
    std::string_view rest = target.substr(kScheme.size());
    std::size_t authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    // User information in the address is never relayed: it would be sent nowhere by a
    // direct connection and makes the host ambiguous.
    if (authority.find('@') != std::string_view::npos) return refused(kBadRequest);
    if (!splitAuthority(authority, 80, r.host, r.port)) return refused(kBadRequest);
    std::string_view pathAndQuery =
        authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    pathAndQuery = pathAndQuery.substr(0, pathAndQuery.find('#'));
    std::string origin;
    if (pathAndQuery.empty())
        origin = method == "OPTIONS" ? "*" : "/";
    else if (pathAndQuery.front() == '?')
        origin = "/" + std::string(pathAndQuery);
    else
        origin = std::string(pathAndQuery);

    if (!requestBody(head, r.body)) return refused(kBadRequest);

    std::string& out = r.upstreamHead;
    out.reserve(head.startLine.size() + 64 * head.headers.size());
    out.append(method).append(" ").append(origin).append(" ").append(version).append("\r\n");
    if (!head.has("Host")) out.append("Host: ").append(authority).append("\r\n");
    appendHeaderLines(head, out);
    return r;
}

}  // namespace fl
