/*
 * Finds where an HTTP message body ends in a stream of bytes. The constructor picks a starting
 * state from the framing kind, and consume returns how many of the given bytes belong to the body.
 * Fixed-length bodies count down m_remaining. Chunked bodies cycle through size line, data and
 * line break until a zero-size chunk, whose trailer ends at an empty line. Until-close bodies take
 * everything. Only size and trailer lines are buffered, in m_line. Done and Failed stop
 * consumption, so the count shows where the body ended.
 */
#include "platform/capture/BodyFramer.h"

#include <algorithm>

namespace fl {

namespace {

// Chunk-size lines and trailer lines longer than this are treated as hostile.
constexpr std::size_t kMaxLineBytes = 8 * 1024;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

BodyFramer::BodyFramer(Kind kind, std::uint64_t bytes) : m_kind(kind), m_remaining(bytes) {
    switch (kind) {
        case Kind::None:
            m_state = State::Done;
            break;
        case Kind::Length:
            m_state = bytes == 0 ? State::Done : State::Data;
            break;
        case Kind::Chunked:
            m_state = State::SizeLine;
            break;
        case Kind::UntilClose:
            m_state = State::Raw;
            break;
    }
}

// Example: "1a;ext=1\r" gives size 26 and state Data; "0\r" gives Trailer; a line starting with no
// hex digit, or with "1a" followed by other text, is rejected.
bool BodyFramer::endSizeLine() {
    std::string_view line = m_line;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::uint64_t size = 0;
    std::size_t digits = 0;
    for (; digits < line.size() && hexValue(line[digits]) >= 0; ++digits) {
        // If any of the top four bits is set, size * 16 would exceed 64 bits, so at most 16
        // significant hex digits are accepted.
        if (size >> 60) return false;  // would overflow
        size = size * 16 + static_cast<std::uint64_t>(hexValue(line[digits]));
    }
    if (digits == 0) return false;
    std::string_view rest = line.substr(digits);
    if (!rest.empty() && rest.front() != ';' && rest.front() != ' ' && rest.front() != '\t')
        return false;
    m_line.clear();
    m_remaining = size;
    m_state = size == 0 ? State::Trailer : State::Data;
    return true;
}

std::size_t BodyFramer::consume(std::string_view bytes) {
    std::size_t used = 0;
    while (used < bytes.size()) {
        char c = bytes[used];
        switch (m_state) {
            case State::Done:
            case State::Failed:
                // Bytes from here on are not part of this body, and repeated calls keep returning
                // the same count.
                return used;
            case State::Raw:
                // An until-close body never reaches Done; every byte belongs to it.
                return bytes.size();
            case State::Data: {
                // The cast cannot truncate, because take never exceeds the bytes still unread.
                auto take = static_cast<std::size_t>(
                    std::min<std::uint64_t>(m_remaining, bytes.size() - used));
                used += take;
                m_remaining -= take;
                if (m_remaining == 0)
                    m_state = m_kind == Kind::Length ? State::Done : State::DataCr;
                continue;
            }
            case State::DataCr:
                ++used;
                if (c == '\r')
                    m_state = State::DataLf;
                else
                    m_state = c == '\n' ? State::SizeLine : State::Failed;
                continue;
            case State::DataLf:
                ++used;
                m_state = c == '\n' ? State::SizeLine : State::Failed;
                continue;
            case State::SizeLine:
            case State::Trailer:
                ++used;
                if (c != '\n') {
                    m_line.push_back(c);
                    // A line past 8 KiB without a newline fails the body, so m_line stays bounded.
                    if (m_line.size() > kMaxLineBytes) m_state = State::Failed;
                    continue;
                }
                if (m_state == State::SizeLine) {
                    if (!endSizeLine()) m_state = State::Failed;
                } else if (m_line.empty() || m_line == "\r") {
                    m_state = State::Done;
                } else {
                    m_line.clear();
                }
                continue;
        }
    }
    return used;
}

}  // namespace fl
