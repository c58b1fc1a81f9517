#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "text/GbkCodec.h"
#include "text/GbkLiteral.h"

namespace fl {
namespace {

// "..."_gbk literals are GBK bytes; u8 literals are UTF-8.
std::string utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

TEST(GbkCodecTest, RoundTripsTextsBothWays) {
    struct Case {
        std::string gbk;
        std::string utf8;
    };
    const Case cases[] = {
        {.gbk = "", .utf8 = ""},
        {.gbk = "plain ASCII /tmp/a.ini", .utf8 = "plain ASCII /tmp/a.ini"},
        {.gbk = "\xCF\xC2\xD4\xD8", .utf8 = utf8(u8"下载")},
        {.gbk = "下载地址"_gbk, .utf8 = utf8(u8"下载地址")},
        {.gbk = "列表总数=3\r\n"_gbk, .utf8 = utf8(u8"列表总数=3\r\n")},
        {.gbk = "\xA1\xA1", .utf8 = utf8(u8"\u3000")},  // the full-width space
        {.gbk = "D:/视频/a.mp4"_gbk, .utf8 = utf8(u8"D:/视频/a.mp4")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gbkToUtf8(c.gbk), c.utf8);
        EXPECT_EQ(utf8ToGbk(c.utf8), c.gbk);
    }
}

TEST(GbkCodecTest, InvalidGbkBytesBecomeReplacementCharacters) {
    const std::string fffd = utf8(u8"\uFFFD");
    struct Case {
        std::string gbk;
        std::string utf8;
    };
    const Case cases[] = {
        {.gbk = "\x81", .utf8 = fffd},                  // lead byte cut off at the end
        {.gbk = "a\x81 b", .utf8 = "a" + fffd + " b"},  // lead byte followed by a blank
        {.gbk = "\x80", .utf8 = fffd},                  // never a character
        {.gbk = "\xFF\xFF", .utf8 = fffd + fffd},       // each bad byte replaced once
        {.gbk = "\xCF\xC2\xFF\xD4\xD8", .utf8 = utf8(u8"下") + fffd + utf8(u8"载")},
        {.gbk = std::string("x\0y", 3), .utf8 = std::string("x\0y", 3)},  // NUL is kept
    };
    for (const Case& c : cases) EXPECT_EQ(gbkToUtf8(c.gbk), c.utf8);
}

TEST(GbkCodecTest, FourByteSequencesDecodeButDoNotEncode) {
    // U+1F600 is 0x94 0x39 0xFC 0x36 in GB18030 and has no GBK code.
    EXPECT_EQ(gbkToUtf8("\x94\x39\xFC\x36"), utf8(u8"\U0001F600"));
    EXPECT_EQ(utf8ToGbk(utf8(u8"a\U0001F600b")), "a?b");
    EXPECT_EQ(utf8ToGbk(utf8(u8"\u00E9")), "\xA8\xA6");  // é is in GBK
    EXPECT_EQ(utf8ToGbk(utf8(u8"\u0E01")), "?");         // Thai is not
}

TEST(GbkCodecTest, UnencodableCharacterIsOneQuestionMark) {
    // The system tables hold no code for some private-use characters (three UTF-8 bytes each);
    // like an emoji, each is one "?", never one per byte.
    struct Case {
        std::string utf8;
        std::string gbk;
    };
    const Case cases[] = {
        {.utf8 = utf8(u8"\uE78D"), .gbk = "?"},
        {.utf8 = utf8(u8"a\uE816b"), .gbk = "a?b"},
        {.utf8 = utf8(u8"\uE81E\uE864"), .gbk = "??"},
        {.utf8 = utf8(u8"下\uE796载"), .gbk = "\xCF\xC2?\xD4\xD8"},
        {.utf8 = utf8(u8"\uE000"), .gbk = "\xAA\xA1"},  // a private-use character GBK does hold
        {.utf8 = utf8(u8"\uE864") + "\xE4\xB8",
         .gbk = "???"},  // then a character cut off at the end
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8ToGbk(c.utf8), c.gbk) << testing::PrintToString(c.utf8);
    }
}

TEST(GbkCodecTest, EveryCharacterBecomesOneGbkCharacterOrOneQuestionMark) {
    // Every non-ASCII character of the Basic Multilingual Plane, one at a time.
    auto encodeUtf8 = [](char32_t cp) {
        std::string out;
        if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        }
        out += static_cast<char>(0x80 | (cp & 0x3F));
        return out;
    };
    int wrong = 0;
    for (char32_t cp = 0x80; cp <= 0xFFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;  // surrogates are no characters
        const std::string gbk = utf8ToGbk(encodeUtf8(cp));
        const bool oneCharacter = gbk.size() == 2 && static_cast<unsigned char>(gbk[0]) >= 0x81;
        if (gbk != "?" && !oneCharacter && ++wrong <= 5) {
            ADD_FAILURE() << "U+" << std::hex << static_cast<uint32_t>(cp) << " gave "
                          << testing::PrintToString(gbk);
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(GbkCodecTest, InvalidUtf8BytesBecomeQuestionMarks) {
    struct Case {
        std::string utf8;
        std::string gbk;
    };
    const Case cases[] = {
        {.utf8 = "\xFF", .gbk = "?"},
        {.utf8 = "a\xE4\xB8", .gbk = "a??"},     // a character cut off at the end
        {.utf8 = "\xC0\xAF", .gbk = "??"},       // overlong "/"
        {.utf8 = "\xED\xA0\x80", .gbk = "???"},  // a surrogate
        {.utf8 = "\xE4\xB8\x8Bx\x80",
         .gbk = "\xCF\xC2x?"},  // stray continuation byte after valid text
    };
    for (const Case& c : cases) EXPECT_EQ(utf8ToGbk(c.utf8), c.gbk);
}

TEST(GbkCodecTest, ConvertsOnSeveralThreadsAtOnce) {
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 2000; ++i) {
                std::string text = "任务"_gbk + std::to_string(i * 4 + t) + "保存路径"_gbk;
                if (utf8ToGbk(gbkToUtf8(text)) != text) ++failures[static_cast<size_t>(t)];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace fl
