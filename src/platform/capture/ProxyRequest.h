#pragma once

// A request as the hidden browser sends it to its proxy, and the request that goes upstream
// in its place: origin form, "Proxy-Connection" renamed to "Connection" in the same place,
// every other header line unchanged and in order, so that the upstream server and the send
// reports see exactly what a direct connection would have sent.

#include <cstdint>
#include <string>

#include "http/HttpHead.h"
#include "platform/capture/BodyFramer.h"

namespace fl {

struct ProxyRequest {
    enum class Kind { Forward, Tunnel };

    // 0 when the request can be relayed; otherwise the status the proxy answers with.
    int errorStatus = 0;
    Kind kind = Kind::Forward;
    std::string method;
    std::string host;  // without the brackets of an IPv6 literal
    std::uint16_t port = 0;
    // Forward: the head to send upstream, ending with its empty line.
    std::string upstreamHead;
    BodyFramer body = BodyFramer::none();
    // The client asked for the connection to end after this exchange.
    bool closeAfter = false;

    static ProxyRequest fromHead(const HttpHead& head);
    // A request the browser sends inside a TLS tunnel to host:port: origin form only (or "*"
    // for OPTIONS), and it goes to that server whatever its Host line says.
    static ProxyRequest insideTunnel(const HttpHead& head, const std::string& host,
                                     std::uint16_t port);
};

// Splits "host:port" or "[v6]:port"; a missing port gives defaultPort (0: port required).
// Returns false for an empty host, a bad port or stray brackets.
bool splitAuthority(std::string_view authority, std::uint16_t defaultPort, std::string& host,
                    std::uint16_t& port);

}  // namespace fl
