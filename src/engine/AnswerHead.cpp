/*
 * Gathers an HTTP answer's head line by line and derives the ServerAnswer values the engine
 * judges. read starts afresh at each status line. On each field line it parses the gathered bytes
 * again with HttpHead::parse and rebuilds the answer only when that parse succeeds.
 * ServerAnswer::of walks the fields in order, so a later field of the same name overwrites an
 * earlier one. parseContentRange and parseNumber turn unreadable values into -1.
 */
#include "engine/AnswerHead.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "text/Text.h"

namespace fl {
namespace {

int64_t parseNumber(std::string_view text, bool& ok) {
    // Accepted text has 1 to 18 digits, so an accepted value stays below the int64_t maximum;
    // empty text fails too.
    ok = !text.empty() && text.size() < 19;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            ok = false;
            return 0;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// "bytes a-b/t", "bytes */t"; total -1 for "*". A field that is not of this form leaves what
// an earlier one said.
void parseContentRange(std::string_view value, ServerAnswer& answer) {
    value = trimmed(value);
    if (asciiLower(value.substr(0, 6)) != "bytes ") return;
    value.remove_prefix(6);
    size_t slash = value.find('/');
    if (slash == std::string_view::npos) return;
    bool ok;
    int64_t total = parseNumber(trimmed(value.substr(slash + 1)), ok);
    answer.total = ok ? total : -1;
    std::string_view span = trimmed(value.substr(0, slash));
    size_t dash = span.find('-');
    if (dash != std::string_view::npos) {
        int64_t start = parseNumber(span.substr(0, dash), ok);
        bool endOk;
        int64_t end = parseNumber(span.substr(dash + 1), endOk);
        answer.rangeStart = ok && endOk && end >= start ? start : -1;
    }
}

}  // namespace

ServerAnswer ServerAnswer::of(const HttpHead& head) {
    ServerAnswer answer;
    // A negative status code is held at 0, the same as no readable status.
    answer.status = std::max(head.statusCode(), 0);
    for (const HttpHeaderLine& field : head.headers) {
        const std::string_view name = field.name;
        const std::string_view value = field.value;
        if (equalsIgnoreCase(name, "content-length")) {
            bool ok;
            const int64_t n = parseNumber(value, ok);
            answer.contentLength = ok ? n : -1;
        } else if (equalsIgnoreCase(name, "content-range")) {
            parseContentRange(value, answer);
        } else if (equalsIgnoreCase(name, "content-type")) {
            answer.contentType = field.value;
        } else if (equalsIgnoreCase(name, "etag")) {
            answer.etag = field.value;
        } else if (equalsIgnoreCase(name, "last-modified")) {
            answer.lastModified = field.value;
        } else if (equalsIgnoreCase(name, "location")) {
            answer.hasLocation = true;
        } else if (equalsIgnoreCase(name, "content-encoding")) {
            answer.contentEncoding = asciiLower(trimmed(value));
        } else if (equalsIgnoreCase(name, "retry-after")) {
            bool ok;
            const int64_t seconds = parseNumber(trimmed(value), ok);
            answer.retryAfterSeconds = ok ? seconds : -1;
        }
    }
    return answer;
}

AnswerHead::Line AnswerHead::read(std::string_view rawLine) {
    const std::string_view line = trimmed(rawLine);
    // A status line throws away what was gathered, since interim and redirect answers give way to
    // the one that follows.
    if (line.substr(0, 5) == "HTTP/") {
        m_bytes.assign(line).append("\r\n");
        m_head = HttpHead{};
        m_head.startLine = std::string(line);
        m_answer = ServerAnswer::of(m_head);
        return Line::Status;
    }
    if (line.empty()) return Line::End;
    // A field before any status line has no answer to join.
    if (m_bytes.empty()) return Line::Field;
    // The head read again with this line: a line the reader refuses (no colon, a blank in the
    // name) is passed over rather than voiding the fields before it.
    std::string longer = m_bytes;
    longer.append(line).append("\r\n");
    if (std::optional<HttpHead> head = HttpHead::parse(longer)) {
        m_bytes.swap(longer);
        m_head = std::move(*head);
        m_answer = ServerAnswer::of(m_head);
    }
    return Line::Field;
}

}  // namespace fl
