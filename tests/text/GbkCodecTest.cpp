#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "text/GbkCodec.h"

namespace fl {
namespace {

// Narrow literals are GBK bytes (the project's execution character set); u8 literals are UTF-8.
std::string utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

TEST(GbkCodecTest, RoundTripsTextsBothWays) {
    struct Case {
        std::string gbk;
        std::string utf8;
    };
    const Case cases[] = {
        {"", ""},
        {"plain ASCII /tmp/a.ini", "plain ASCII /tmp/a.ini"},
        {"\xCF\xC2\xD4\xD8", utf8(u8"下载")},
        {"下载地址", utf8(u8"下载地址")},
        {"列表总数=3\r\n", utf8(u8"列表总数=3\r\n")},
        {"\xA1\xA1", utf8(u8"\u3000")},  // the full-width space
        {"D:/视频/a.mp4", utf8(u8"D:/视频/a.mp4")},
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
        {"\x81", fffd},                  // lead byte cut off at the end
        {"a\x81 b", "a" + fffd + " b"},  // lead byte followed by a blank
        {"\x80", fffd},                  // never a character
        {"\xFF\xFF", fffd + fffd},       // each bad byte replaced once
        {"\xCF\xC2\xFF\xD4\xD8", utf8(u8"下") + fffd + utf8(u8"载")},
        {std::string("x\0y", 3), std::string("x\0y", 3)},  // NUL is kept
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

TEST(GbkCodecTest, InvalidUtf8BytesBecomeQuestionMarks) {
    struct Case {
        std::string utf8;
        std::string gbk;
    };
    const Case cases[] = {
        {"\xFF", "?"},
        {"a\xE4\xB8", "a??"},                 // a character cut off at the end
        {"\xC0\xAF", "??"},                   // overlong "/"
        {"\xED\xA0\x80", "???"},              // a surrogate
        {"\xE4\xB8\x8Bx\x80", "\xCF\xC2x?"},  // stray continuation byte after valid text
    };
    for (const Case& c : cases) EXPECT_EQ(utf8ToGbk(c.utf8), c.gbk);
}

TEST(GbkCodecTest, ConvertsOnSeveralThreadsAtOnce) {
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 2000; ++i) {
                std::string text = "任务" + std::to_string(i * 4 + t) + "保存路径";
                if (utf8ToGbk(gbkToUtf8(text)) != text) ++failures[static_cast<size_t>(t)];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace fl
