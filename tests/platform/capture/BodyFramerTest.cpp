/*
 * Checks BodyFramer's chunked, fixed-length, empty and until-close framings by feeding streams in
 * pieces and counting how many bytes each framer accepts.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/capture/BodyFramer.h"

namespace fl {
namespace {

// Feeds the stream in pieces of the given size and returns how many bytes the body took.
std::size_t bodyLength(BodyFramer framer, const std::string& stream, std::size_t piece,
                       bool* done = nullptr, bool* failed = nullptr) {
    // The framer is taken by value, so each call works on its own copy. Feeding stops when the
    // framer is done or failed, or takes less than a piece, meaning the body ended inside it.
    std::size_t used = 0;
    for (std::size_t at = 0; at < stream.size() && !framer.done() && !framer.failed();
         at += piece) {
        std::string part = stream.substr(at, piece);
        std::size_t n = framer.consume(part);
        used += n;
        if (n < part.size()) break;
    }
    if (done) *done = framer.done();
    if (failed) *failed = framer.failed();
    return used;
}

TEST(BodyFramer, FindsTheEndOfAChunkedBodyInAnySplit) {
    const std::string body = "5;ext=1\r\nhello\r\nA\r\n0123456789\r\n0\r\nTrailer: x\r\n\r\n";
    const std::string stream = body + "GET /next HTTP/1.1\r\n";
    // Pieces of 1, 3 and 7 bytes split size lines, extensions, data and trailer at different
    // places; the framer must stop exactly before "GET /next".
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{7}, stream.size()}) {
        bool done = false;
        EXPECT_EQ(bodyLength(BodyFramer::chunked(), stream, piece, &done), body.size()) << piece;
        EXPECT_TRUE(done) << piece;
    }
}

TEST(BodyFramer, RefusesBrokenChunkFraming) {
    const char* broken[] = {
        "x\r\n",                   // no hex digits
        "5\r\nhelloXX",            // chunk not followed by its line end
        "FFFFFFFFFFFFFFFFFF\r\n",  // size beyond 64 bits
        "5junk\r\nhello\r\n",      // junk straight after the size
    };
    for (const char* text : broken) {
        bool failed = false;
        bodyLength(BodyFramer::chunked(), text, 1, nullptr, &failed);
        EXPECT_TRUE(failed) << text;
    }
}

TEST(BodyFramer, StopsAtTheDeclaredLength) {
    bool done = false;
    // In pieces of 2, "ab" and "cd" are taken whole and the framer is then done, so "EFG" is never
    // offered: 4.
    EXPECT_EQ(bodyLength(BodyFramer::length(4), "abcdEFG", 2, &done), 4u);
    EXPECT_TRUE(done);
    EXPECT_TRUE(BodyFramer::length(0).done());
    EXPECT_TRUE(BodyFramer::none().done());
    EXPECT_EQ(BodyFramer::none().consume("abc"), 0u);
}

TEST(BodyFramer, CloseDelimitedTakesEverything) {
    BodyFramer framer = BodyFramer::untilClose();
    EXPECT_EQ(framer.consume("abc"), 3u);
    EXPECT_FALSE(framer.done());
}

}  // namespace
}  // namespace fl
