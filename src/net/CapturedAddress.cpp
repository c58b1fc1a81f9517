/*
 * Extracts the target of a captured request text and works out where redirects lead. requestPath
 * and requestHost cut the text between fixed markers, and directAddressFromRequest joins the two
 * behind a scheme. resolveLocation joins a Location value to a base address and removes dot
 * segments only for the relative and absolute-path forms. sameAddress compares two addresses after
 * splitAddress has reduced each one to scheme, host, port and path.
 */
#include "net/CapturedAddress.h"

#include <vector>

#include "text/Text.h"

namespace fl {
namespace {

struct AddressParts {
    std::string scheme;  // lower case
    std::string host;    // lower case
    int port = 0;
    std::string rest;  // path and query, at least "/"
};

std::string_view withoutFragment(std::string_view address) {
    return address.substr(0, address.find('#'));
}

AddressParts splitAddress(std::string_view address) {
    AddressParts parts;
    address = withoutFragment(address);
    const size_t schemeEnd = address.find("://");
    // Without "://" the whole address goes into rest, which leaves scheme and host empty and port
    // at 0.
    if (schemeEnd == std::string_view::npos) {
        parts.rest = std::string(address);
        return parts;
    }
    parts.scheme = asciiLower(address.substr(0, schemeEnd));
    const std::string_view after = address.substr(schemeEnd + 3);
    const size_t authorityEnd = after.find_first_of("/?");
    const std::string_view authority = after.substr(0, authorityEnd);
    parts.rest =
        authorityEnd == std::string_view::npos ? "/" : std::string(after.substr(authorityEnd));
    if (parts.rest.front() == '?') parts.rest.insert(0, "/");
    // "[::1]:81": the port colon is the last one, after any closing bracket.
    const size_t colon = authority.rfind(':');
    const size_t bracket = authority.rfind(']');
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        parts.host = asciiLower(authority.substr(0, colon));
        parts.port = toInt32(authority.substr(colon + 1));
    } else {
        parts.host = asciiLower(authority);
        // Any scheme other than https, an unknown one included, gets port 80.
        parts.port = parts.scheme == "https" ? 443 : 80;
    }
    return parts;
}

// "/a/b/../c/./d" -> "/a/c/d", as the browser requests it after a relative redirect.
std::string removeDotSegments(std::string_view path) {
    std::vector<std::string_view> kept;
    size_t start = 1;  // after the leading "/"
    // The loop runs once more when the path ends in "/" and adds an empty last segment, so "/a/"
    // stays "/a/".
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view segment = path.substr(start, end - start);
        if (segment == "..") {
            // A ".." at the root is dropped: "/../a" gives "/a".
            if (!kept.empty()) kept.pop_back();
        } else if (segment != ".") {
            kept.push_back(segment);
        }
        // A path ending in "/.." or "/." still names a folder.
        if (end == path.size() && (segment == ".." || segment == ".")) kept.emplace_back();
        start = end + 1;
    }
    std::string out;
    for (std::string_view segment : kept) {
        out += '/';
        out += segment;
    }
    return out.empty() ? "/" : out;
}

}  // namespace

std::string requestPath(std::string_view requestText) {
    return textBetween(requestText, "GET ", " HTTP/1.1");
}

std::string requestHost(std::string_view requestText) {
    std::string host = textBetween(requestText, "Host: ", "Connection");
    // The host ends with its line, also when other headers stand between it and Connection.
    const size_t lineEnd = host.find_first_of("\r\n");
    if (lineEnd != std::string::npos) host.resize(lineEnd);
    return host;
}

std::string directAddressFromRequest(std::string_view requestText, bool overTls) {
    return (overTls ? "https://" : "http://") + requestHost(requestText) + requestPath(requestText);
}

std::string resolveLocation(std::string_view base, std::string_view location) {
    location = withoutFragment(location);
    const std::string lower = asciiLower(location.substr(0, 8));
    if (startsWith(lower, "http://") || startsWith(lower, "https://")) return std::string(location);

    const size_t schemeEnd = base.find("://");
    if (schemeEnd == std::string_view::npos) return std::string(location);
    if (startsWith(location, "//"))
        return std::string(base.substr(0, schemeEnd + 1)) + std::string(location);
    const size_t authorityEnd = base.find('/', schemeEnd + 3);
    const std::string origin(base.substr(0, authorityEnd));
    const std::string_view path =
        authorityEnd == std::string_view::npos ? "/" : base.substr(authorityEnd);
    const std::string_view pathOnly = path.substr(0, path.find('?'));

    // An empty Location names the base's own path without its query.
    if (location.empty()) return origin + std::string(pathOnly);
    if (location.front() == '?') return origin + std::string(pathOnly) + std::string(location);
    const size_t queryStart = location.find('?');
    const std::string_view locationPath = location.substr(0, queryStart);
    const std::string_view query =
        queryStart == std::string_view::npos ? std::string_view() : location.substr(queryStart);
    std::string joined;
    if (locationPath.front() == '/') {
        joined = std::string(locationPath);
    } else {
        joined =
            std::string(pathOnly.substr(0, pathOnly.rfind('/') + 1)) + std::string(locationPath);
    }
    // The query is added after dot removal, so any slashes or dots inside it are left alone.
    return origin + removeDotSegments(joined) + std::string(query);
}

bool sameAddress(std::string_view a, std::string_view b) {
    const AddressParts left = splitAddress(a);
    const AddressParts right = splitAddress(b);
    return left.scheme == right.scheme && left.host == right.host && left.port == right.port &&
           left.rest == right.rest;
}

}  // namespace fl
