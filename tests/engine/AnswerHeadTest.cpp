// The head of an answer as libcurl hands it over, line by line: which answer counts and what
// the engine takes from its fields.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/AnswerHead.h"

namespace fl {
namespace {

// Each case's lines go to a fresh AnswerHead with CR LF appended, a bare CR LF ends the head, and
// the resulting ServerAnswer is compared field by field with the case's Expect. The cases show
// that only the answer after the last status line counts and that a repeated field replaces the
// earlier value. They also show how garbled values are taken: a garbled Content-Length leaves the
// length unknown, while a garbled Content-Range keeps the earlier one.
TEST(AnswerHead, TheLastAnswerCountsAndItsFieldsAreRead) {
    // The defaults describe a 200 with no fields read, with -1 for an unknown total or length, so
    // a case names only what differs; the redirect case sets just 302 and hasLocation.
    struct Expect {
        int status = 200;
        int64_t rangeStart = 0;
        int64_t total = -1;
        int64_t contentLength = -1;
        bool hasLocation = false;
        std::string contentType = {};
        std::string etag = {};
    };
    struct Case {
        const char* name;
        std::vector<std::string_view> lines;  // without their CR LF
        Expect expect = {};
    };
    const Case cases[] = {
        {.name = "interim and redirect before the final answer",
         .lines = {"HTTP/1.1 100 Continue", "", "HTTP/1.1 301 Moved", "Location: /v",
                   "ETag: \"old\"", "", "HTTP/1.1 206 Partial", "Content-Range: bytes 10-19/100",
                   "Content-Length: 10"},
         .expect = {.status = 206, .rangeStart = 10, .total = 100, .contentLength = 10}},
        {.name = "redirect",
         .lines = {"HTTP/1.1 302 Found", "Location: /v"},
         .expect = {.status = 302, .hasLocation = true}},
        {.name = "a field sent twice",
         .lines = {"HTTP/1.1 200 OK", "Content-Length: 5", "content-length: 7"},
         .expect = {.contentLength = 7}},
        {.name = "a garbled length",
         .lines = {"HTTP/1.1 200 OK", "Content-Length: 7", "Content-Length: 7 bytes"},
         .expect = {.contentLength = -1}},
        {.name = "lines that are no fields are passed over",
         .lines = {"HTTP/1.1 200 OK", "Content-Type: video/mp4", "no colon here", "Bad Name: 1",
                   "ETag: \"e\""},
         .expect = {.contentType = "video/mp4", .etag = "\"e\""}},
        {.name = "a garbled Content-Range leaves the earlier one",
         .lines = {"HTTP/1.1 206 Partial", "Content-Range: bytes 0-9/100",
                   "Content-Range: items 1-2/3"},
         .expect = {.status = 206, .total = 100}},
        {.name = "a span that ends before it starts",
         .lines = {"HTTP/1.1 206 Partial", "Content-Range: bytes 9-0/100"},
         .expect = {.status = 206, .rangeStart = -1, .total = 100}},
        {.name = "unknown total",
         .lines = {"HTTP/1.1 206 Partial", "Content-Range: bytes 0-9/*"},
         .expect = {.status = 206}},
        {.name = "blanks and letter case",
         .lines = {"HTTP/1.0 200 OK", "CONTENT-TYPE: \t text/html  "},
         .expect = {.contentType = "text/html"}},
        {.name = "a field before any status line",
         .lines = {"Content-Length: 5", "HTTP/1.1 200"},
         .expect = {}},
        {.name = "an unreadable status line",
         .lines = {"HTTP/1.1 OK", "Content-Length: 5"},
         .expect = {.status = 0, .contentLength = 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnswerHead head;
        for (std::string_view line : c.lines) head.read(std::string(line) + "\r\n");
        // The bare CR LF must be reported as the end even after an unreadable status line or a
        // field before any status line.
        EXPECT_EQ(head.read("\r\n"), AnswerHead::Line::End);
        const ServerAnswer& a = head.answer();
        // In the first case the 100 and the 301 are passed over with their Location and ETag. A
        // field sent before the first status line does not count either.
        EXPECT_EQ(a.status, c.expect.status);
        // A span that ends before it starts, such as 9-0, gives -1 here while its total of 100 is
        // still taken.
        EXPECT_EQ(a.rangeStart, c.expect.rangeStart);
        EXPECT_EQ(a.total, c.expect.total);
        EXPECT_EQ(a.contentLength, c.expect.contentLength);
        EXPECT_EQ(a.hasLocation, c.expect.hasLocation);
        EXPECT_EQ(a.contentType, c.expect.contentType);
        EXPECT_EQ(a.etag, c.expect.etag);
    }
}

}  // namespace
}  // namespace fl
