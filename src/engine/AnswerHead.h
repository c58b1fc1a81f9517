#pragma once

// The head of one HTTP answer as a connection reads it, one line at a time as libcurl hands
// the lines over, and the values the engine judges it by. A status line starts a new answer:
// interim, redirect and final answers each begin afresh, and only the last one counts. The
// lines are read by the shared head reader (http/HttpHead.h); this layer only gathers them
// and derives ServerAnswer.

#include <cstdint>
#include <string>
#include <string_view>

#include "http/HttpHead.h"

namespace fl {

// What one answer of the server says, as the engine judges it.
struct ServerAnswer {
    int status = 0;              // 0: no readable status line
    int64_t rangeStart = 0;      // file position of the first body byte; -1 garbled Content-Range
    int64_t total = -1;          // size of the whole file (Content-Range); -1 unknown
    int64_t contentLength = -1;  // -1: none or unreadable
    bool hasLocation = false;
    std::string contentType;  // as sent, empty when absent
    std::string etag;
    std::string lastModified;
    // Content-Encoding, lower case; empty when absent. Anything but "identity" means the body
    // is not the file's bytes as they are: libcurl decodes it, and Content-Length and
    // Content-Range then count the encoded bytes.
    std::string contentEncoding;
    // Retry-After in seconds (a 429 or 503 asks to wait that long); -1 absent or a date.
    int64_t retryAfterSeconds = -1;

    // The values of a head; of a field sent twice, the later one counts.
    static ServerAnswer of(const HttpHead& head);
};

class AnswerHead {
  public:
    enum class Line { Status, Field, End };

    // Takes one line, with or without its CR LF. A line that is no header field, or a field
    // before any status line, is passed over.
    Line read(std::string_view rawLine);

    const HttpHead& head() const { return m_head; }
    const ServerAnswer& answer() const { return m_answer; }

  private:
    std::string m_bytes;  // the current answer's status line and fields, as read so far
    HttpHead m_head;
    ServerAnswer m_answer;
};

}  // namespace fl
