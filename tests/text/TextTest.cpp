/*
 * Checks the GBK-aware helpers of text/Text.h on hand-written inputs: trimming and removing
 * spaces, splitting, searching, case folding, replacing, extracting between markers, and integer
 * parsing. findText returns 1-based byte positions and 0 for no match.
 */
#include <gtest/gtest.h>

#include <array>

#include "text/Text.h"

namespace fl {
namespace {

// Only ASCII spaces and the double-byte pair A1 A1 count as space; tabs and line breaks survive
// trimming.
TEST(Text, TrimRemovesHalfAndFullWidthSpacesOnly) {
    EXPECT_EQ(trimSpaces("  \xA1\xA1 ab c\xA1\xA1  "), "ab c");
    EXPECT_EQ(trimSpaces("\tab\r\n"), "\tab\r\n");
    EXPECT_EQ(trimSpaces("   "), "");
    // "\xB0\xA1" + "\xA1\xB0": the middle A1 A1 straddles two characters and is no space.
    EXPECT_EQ(trimSpaces("\xB0\xA1\xA1\xB0"), "\xB0\xA1\xA1\xB0");
    EXPECT_EQ(removeAllSpaces(" a = 1 ;\xA1\xA1 b=2"), "a=1;b=2");
}

// An empty text yields no pieces. Only one trailing empty piece is dropped, so "\r\n\r\n" at the
// end leaves one empty piece.
TEST(Text, SplitKeepsInnerEmptyPiecesDropsEmptyLast) {
    struct Case {
        const char* text;
        const char* sep;
        std::vector<std::string> pieces;
    };
    const std::array cases{
        Case{"", ";", {}},
        Case{"a", ";", {"a"}},
        Case{"a;;b;", ";", {"a", "", "b"}},
        Case{";a", ";", {"", "a"}},
        Case{"a\r\nb\r\n\r\n", "\r\n", {"a", "b", ""}},
    };
    for (const auto& c : cases) EXPECT_EQ(splitText(c.text, c.sep), c.pieces) << c.text;
}

TEST(Text, SearchNeverMatchesInsideDoubleByteCharacter) {
    // "\xB0\x41" is one GBK character whose trail byte is 'A'; the next \x41 is a lone 'A'.
    EXPECT_EQ(findText("\xB0\x41\x41", "A"), 3);
    EXPECT_EQ(findText("\xB0\x41", "A"), 0);
    // A start of 3 skips the 'A' at byte 2 and finds the one at byte 4.
    EXPECT_EQ(findText("xAyA", "A", 3), 4);
    EXPECT_EQ(findText("Host: x", "host: ", 1, true), 1);
    // Without the flag, the search is case-sensitive.
    EXPECT_EQ(findText("Host: x", "host: "), 0);
    EXPECT_EQ(asciiLower("AB\xB0\x41"), "ab\xB0\x41");
    // Ignoring case, every spelling of the marker is rewritten to the given one.
    EXPECT_EQ(replaceText("set-cookie: a\r\nSET-COOKIE: b", "Set-Cookie", "Set-Cookie", true),
              "Set-Cookie: a\r\nSet-Cookie: b");
}

TEST(Text, TextBetweenIgnoresCaseAndNeedsBothMarkers) {
    EXPECT_EQ(textBetween("GET /a/b.mp4?k=1 HTTP/1.1\r\n", "get ", " http/1.1"), "/a/b.mp4?k=1");
    EXPECT_EQ(textBetween("Host: h\r\nConnection: x", "Host: ", "Connection"), "h\r\n");
    EXPECT_EQ(textBetween("abc", "x", "c"), "");
    EXPECT_EQ(textBetween("abc", "a", "x"), "");
    // The right marker is searched only after the left one, so the "]" before "[" is passed over.
    EXPECT_EQ(textBetween("a]b[c]", "[", "]"), "c");
}

TEST(Text, ToInt32) {
    EXPECT_EQ(toInt32("  -42x"), -42);
    EXPECT_EQ(toInt32("+7"), 7);
    EXPECT_EQ(toInt32("x1"), 0);
    EXPECT_EQ(toInt32(""), 0);
    // Out-of-range input saturates at the int32 limits instead of wrapping.
    EXPECT_EQ(toInt32("99999999999"), 2147483647);
    EXPECT_EQ(toInt32("-99999999999"), -2147483647 - 1);
}

}  // namespace
}  // namespace fl
