#include <gtest/gtest.h>

#include <array>

#include "text/Text.h"

namespace fl {
namespace {

TEST(Text, TrimRemovesHalfAndFullWidthSpacesOnly) {
    EXPECT_EQ(trimSpaces("  \xA1\xA1 ab c\xA1\xA1  "), "ab c");
    EXPECT_EQ(trimSpaces("\tab\r\n"), "\tab\r\n");
    EXPECT_EQ(trimSpaces("   "), "");
    // "\xB0\xA1" + "\xA1\xB0": the middle A1 A1 straddles two characters and is no space.
    EXPECT_EQ(trimSpaces("\xB0\xA1\xA1\xB0"), "\xB0\xA1\xA1\xB0");
    EXPECT_EQ(removeAllSpaces(" a = 1 ;\xA1\xA1 b=2"), "a=1;b=2");
}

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
    // Letters after a lead byte are written as hex (\x41 'A', \x61 'a'): they are trail bytes.
    struct Case {
        const char* text;
        const char* needle;
        int start;
        bool noCase;
        int pos;
    };
    const Case cases[] = {
        {.text = "\xB0\x41\x41", .needle = "A", .start = 1, .noCase = false, .pos = 3},
        {.text = "\xB0\x41", .needle = "A", .start = 1, .noCase = false, .pos = 0},
        {.text = "xAyA", .needle = "A", .start = 3, .noCase = false, .pos = 4},
        {.text = "Host: x", .needle = "host: ", .start = 1, .noCase = true, .pos = 1},
        {.text = "Host: x", .needle = "host: ", .start = 1, .noCase = false, .pos = 0},
        {.text = "AB", .needle = "b", .start = 1, .noCase = true, .pos = 2},
        // A start on a trail byte moves on to the next character.
        {.text = "\xB0\xA1\x61", .needle = "a", .start = 2, .noCase = false, .pos = 3},
        // The trail byte of a double-byte character is no letter and never folds.
        {.text = "\x81\x61=1;\x81\x41=2;",
         .needle = "\x81\x41=",
         .start = 1,
         .noCase = true,
         .pos = 6},
        {.text = "\x81\x61", .needle = "\x81\x41", .start = 1, .noCase = true, .pos = 0},
        {.text = "\xB0\x41", .needle = "\xB0\x41", .start = 1, .noCase = true, .pos = 1},
        // A needle ending in a lone lead byte only matches a lone lead byte at the end.
        {.text = "\xB0\xA1", .needle = "\xB0", .start = 1, .noCase = false, .pos = 0},
        {.text = "a\xB0\xA1", .needle = "a\xB0", .start = 1, .noCase = true, .pos = 0},
        {.text = "\xB0\xA1\xB0", .needle = "\xB0", .start = 1, .noCase = false, .pos = 3},
        // Bytes straddling two characters are no character.
        {.text = "\xB0\xA1\xB0\xA2", .needle = "\xA1\xB0", .start = 1, .noCase = false, .pos = 0},
        {.text = "abc", .needle = "", .start = 1, .noCase = false, .pos = 0},
        {.text = "abc", .needle = "a", .start = 0, .noCase = false, .pos = 0},
        {.text = "abc", .needle = "abcd", .start = 1, .noCase = false, .pos = 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(findText(c.text, c.needle, c.start, c.noCase), c.pos)
            << testing::PrintToString(std::string(c.text)) << " / "
            << testing::PrintToString(std::string(c.needle));
    }
}

TEST(Text, ReplaceAndLowerWalkWholeCharacters) {
    EXPECT_EQ(asciiLower("AB\xB0\x41"), "ab\xB0\x41");
    EXPECT_EQ(asciiLower("A\xB0"), "a\xB0");
    EXPECT_EQ(replaceText("set-cookie: a\r\nSET-COOKIE: b", "Set-Cookie", "Set-Cookie", true),
              "Set-Cookie: a\r\nSet-Cookie: b");
    EXPECT_EQ(replaceText("\x81\x61\x81\x41", "\x81\x41", "x", true), "\x81\x61x");
    EXPECT_EQ(replaceText("\xB0\x41\x41", "a", "-", true), "\xB0\x41-");
}

TEST(Text, PrefixAndSuffixAreWholeCharacters) {
    struct Case {
        const char* text;
        const char* part;
        bool starts;
        bool ends;
    };
    const Case cases[] = {
        {.text = "\xB0\xA1", .part = "\xA1", .starts = false, .ends = false},
        {.text = "\xB0\xA1", .part = "\xB0", .starts = false, .ends = false},
        {.text = "\xB0\xA1", .part = "\xB0\xA1", .starts = true, .ends = true},
        {.text = "a\xB0\xA1", .part = "a", .starts = true, .ends = false},
        // "\xA1\xB0" then a lone lead byte "\xA1" at the end.
        {.text = "\xA1\xB0\xA1", .part = "\xA1", .starts = false, .ends = true},
        {.text = "\xA1\xB0\xA1", .part = "\xB0\xA1", .starts = false, .ends = false},
        {.text = "x=deleted", .part = "=deleted", .starts = false, .ends = true},
        {.text = "\xB0=deleted", .part = "=deleted", .starts = false, .ends = false},
        {.text = "HTTP/1.1 200", .part = "HTTP/", .starts = true, .ends = false},
        {.text = "http/1.1", .part = "HTTP/", .starts = false, .ends = false},
        {.text = "ab", .part = "abc", .starts = false, .ends = false},
        {.text = "abc", .part = "", .starts = true, .ends = true},
        {.text = "", .part = "", .starts = true, .ends = true},
    };
    for (const Case& c : cases) {
        const std::string trace = testing::PrintToString(std::string(c.text)) + " / " +
                                  testing::PrintToString(std::string(c.part));
        EXPECT_EQ(startsWith(c.text, c.part), c.starts) << trace;
        EXPECT_EQ(endsWith(c.text, c.part), c.ends) << trace;
    }
}

TEST(Text, TextBetweenIgnoresCaseAndNeedsBothMarkers) {
    struct Case {
        const char* text;
        const char* left;
        const char* right;
        const char* mid;
    };
    const Case cases[] = {
        {.text = "GET /a/b.mp4?k=1 HTTP/1.1\r\n",
         .left = "get ",
         .right = " http/1.1",
         .mid = "/a/b.mp4?k=1"},
        {.text = "Host: h\r\nConnection: x",
         .left = "Host: ",
         .right = "Connection",
         .mid = "h\r\n"},
        {.text = "abc", .left = "x", .right = "c", .mid = ""},
        {.text = "abc", .left = "a", .right = "x", .mid = ""},
        {.text = "a]b[c]", .left = "[", .right = "]", .mid = "c"},
        {.text = "\x81\x61=1;\x81\x41=2;", .left = "\x81\x41=", .right = ";", .mid = "2"},
        {.text = "k=\xB0\xA1;", .left = "k=", .right = "\xB0", .mid = ""},
        {.text = "k=\xB0;\xB0", .left = "k=", .right = "\xB0", .mid = "\xB0;"},
        {.text = "[\xB0]]", .left = "[", .right = "]", .mid = "\xB0]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(textBetween(c.text, c.left, c.right), c.mid)
            << testing::PrintToString(std::string(c.text));
    }
}

TEST(Text, ToInt32) {
    EXPECT_EQ(toInt32("  -42x"), -42);
    EXPECT_EQ(toInt32("+7"), 7);
    EXPECT_EQ(toInt32("x1"), 0);
    EXPECT_EQ(toInt32(""), 0);
    EXPECT_EQ(toInt32("99999999999"), 2147483647);
    EXPECT_EQ(toInt32("-99999999999"), -2147483647 - 1);
}

}  // namespace
}  // namespace fl
