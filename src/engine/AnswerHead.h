#pragma once

// The head of one HTTP answer as a connection reads it, one line at a time as libcurl hands
// the lines over. A status line starts a new answer: interim, redirect and final answers each
// begin afresh, and only the last one counts.

#include <cstdint>
#include <string>
#include <string_view>

namespace fl {

// What one answer of the server says, as a connection read it.
struct ServerAnswer {
    int status = 0;
    int64_t rangeStart = 0;  // file position of the first body byte
    int64_t total = -1;      // size of the whole file; -1 unknown
    std::string etag;
    std::string lastModified;
};

struct AnswerHead {
    enum class Line { Status, Field, End };

    ServerAnswer answer;
    int64_t contentLength = -1;  // -1: none or unreadable
    bool hasLocation = false;
    std::string contentType;  // as sent, empty when absent

    // Takes one line, with or without its CR LF.
    Line read(std::string_view rawLine);
};

}  // namespace fl
