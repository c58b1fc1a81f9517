#pragma once

// The head of one HTTP/1.x message (start line and header fields) as the proxy relays it.
// Header lines are kept in their order and with their original bytes so that what is sent on
// differs from what came in only where the proxy changes it on purpose.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fl {

struct HttpHeaderLine {
    std::string name;   // as written
    std::string value;  // without the surrounding blanks
    std::string raw;    // the whole line without its line end
};

struct HttpHead {
    std::string startLine;
    std::vector<HttpHeaderLine> headers;

    // Parses the bytes of a head, up to and including its empty line. Accepts LF alone as line
    // end. Returns nothing for a head without a start line or with a line that is not a header
    // field (no colon, empty name, blank in the name, or an obsolete folded line).
    static std::optional<HttpHead> parse(std::string_view bytes);

    // The status code of a response head ("HTTP/1.x NNN ..."), or -1 when the start line is
    // no status line.
    int statusCode() const { return statusCodeOf(startLine); }
    // The same for one line read on its own, without its line end.
    static int statusCodeOf(std::string_view statusLine);

    // The values of every field of that name (letter case ignored), in order.
    std::vector<std::string_view> values(std::string_view name) const;
    bool has(std::string_view name) const;
    // True when a comma-separated field of that name lists the token (letter case ignored).
    bool hasToken(std::string_view name, std::string_view token) const;
};

// Size limit of one head; a larger head is refused.
inline constexpr std::size_t kMaxHeadBytes = 64 * 1024;

// Offset just past the empty line that ends a head in bytes, or nothing while it has not all
// arrived.
std::optional<std::size_t> findHeadEnd(std::string_view bytes);

bool equalsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace fl
