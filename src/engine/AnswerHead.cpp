#include "engine/AnswerHead.h"

#include "text/Text.h"

namespace fl {
namespace {

int64_t parseNumber(std::string_view text, bool& ok) {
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

// "bytes a-b/t", "bytes */t"; total -1 for "*".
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

AnswerHead::Line AnswerHead::read(std::string_view rawLine) {
    const std::string_view line = trimmed(rawLine);
    if (line.substr(0, 5) == "HTTP/") {
        *this = AnswerHead{};
        size_t space = line.find(' ');
        bool ok = false;
        if (space != std::string_view::npos) {
            answer.status = static_cast<int>(parseNumber(line.substr(space + 1, 3), ok));
        }
        if (!ok) answer.status = 0;
        return Line::Status;
    }
    if (line.empty()) return Line::End;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return Line::Field;
    const std::string name = asciiLower(trimmed(line.substr(0, colon)));
    const std::string_view value = trimmed(line.substr(colon + 1));
    bool ok;
    if (name == "content-length") {
        int64_t n = parseNumber(value, ok);
        contentLength = ok ? n : -1;
    } else if (name == "content-range") {
        parseContentRange(value, answer);
    } else if (name == "content-type") {
        contentType = std::string(value);
    } else if (name == "etag") {
        answer.etag = std::string(value);
    } else if (name == "last-modified") {
        answer.lastModified = std::string(value);
    } else if (name == "location") {
        hasLocation = true;
    }
    return Line::Field;
}

}  // namespace fl
