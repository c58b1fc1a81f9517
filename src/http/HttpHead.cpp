/*
 * Splits a received HTTP response head into its start line and header fields, and answers lookups
 * on them. findHeadEnd finds where the head stops in the bytes received so far, and parse reads
 * those bytes. values, has and hasToken match field names without regard to case. statusCodeOf
 * reads the three-digit code from an HTTP/1.x start line.
 */
#include "http/HttpHead.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace fl {

namespace {

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool isTokenChar(char c) {
    auto u = static_cast<unsigned char>(c);
    return u > 32 && u < 127 &&
           std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
}

}  // namespace

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // Each char is cast to unsigned char before tolower, because tolower is undefined
               // for negative values other than EOF.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::optional<std::size_t> findHeadEnd(std::string_view bytes) {
    // A head is ended by an empty line; CR LF CR LF, LF LF and the mixed forms all count.
    for (std::size_t i = bytes.find('\n'); i != std::string_view::npos;
         i = bytes.find('\n', i + 1)) {
        std::size_t next = i + 1;
        // For "HTTP/1.1 200 OK\r\n\r\n", the first LF is at 16 and is followed by CR at 17 and LF
        // at 18. The function returns 19, the offset just past the empty line.
        if (next < bytes.size() && bytes[next] == '\n') return next + 1;
        if (next + 1 < bytes.size() && bytes[next] == '\r' && bytes[next + 1] == '\n')
            return next + 2;
    }
    return std::nullopt;
}

std::optional<HttpHead> HttpHead::parse(std::string_view bytes) {
    HttpHead head;
    bool first = true;
    while (!bytes.empty()) {
        std::size_t lf = bytes.find('\n');
        std::string_view line = bytes.substr(0, lf);
        bytes.remove_prefix(lf == std::string_view::npos ? bytes.size() : lf + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) break;
        if (first) {
            head.startLine = std::string(line);
            first = false;
            continue;
        }
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) return std::nullopt;
        std::string_view name = line.substr(0, colon);
        // Space and tab are not token characters. A blank before the colon, or a folded line that
        // starts with whitespace, therefore makes the whole head fail rather than being skipped.
        if (!std::all_of(name.begin(), name.end(), isTokenChar)) return std::nullopt;
        head.headers.push_back({std::string(name), std::string(trimBlanks(line.substr(colon + 1))),
                                std::string(line)});
    }
    // Empty input, or input that begins with an empty line, has no start line and does not parse.
    if (first) return std::nullopt;
    return head;
}

std::vector<std::string_view> HttpHead::values(std::string_view name) const {
    std::vector<std::string_view> out;
    for (const auto& h : headers)
        if (equalsIgnoreCase(h.name, name)) out.push_back(h.value);
    return out;
}

bool HttpHead::has(std::string_view name) const { return !values(name).empty(); }

bool HttpHead::hasToken(std::string_view name, std::string_view token) const {
    for (std::string_view v : values(name)) {
        while (!v.empty()) {
            std::size_t comma = v.find(',');
            // Each comma-separated item is trimmed and compared without regard to case. For
            // example, "keep-alive, Upgrade" matches the token "upgrade" on its second item.
            if (equalsIgnoreCase(trimBlanks(v.substr(0, comma)), token)) return true;
            if (comma == std::string_view::npos) break;
            v.remove_prefix(comma + 1);
        }
    }
    return false;
}

int HttpHead::statusCodeOf(std::string_view line) {
    if (line.size() < 12 || line.substr(0, 7) != "HTTP/1." || line[8] != ' ') return -1;
    int status = 0;
    // For "HTTP/1.1 206 Partial", the digits at offsets 9 to 11 give 206. The code must fill all
    // three places and be followed by a space or by the end of the line.
    auto [end, ec] = std::from_chars(line.data() + 9, line.data() + 12, status);
    if (ec != std::errc() || end != line.data() + 12 || (line.size() > 12 && line[12] != ' '))
        return -1;
    return status;
}

}  // namespace fl
