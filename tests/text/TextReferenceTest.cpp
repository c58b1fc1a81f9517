// Compares the text primitives with a plain reference on random GBK texts. The reference cuts
// each text into its characters first and then only compares whole characters, so it cannot
// match across or inside a double-byte character by construction.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "text/Text.h"
#include "text/TextReference.h"

namespace fl {
namespace {

using namespace reference;

// Few distinct bytes so that matches are frequent: letters in both cases (also as trail
// bytes), ASCII marks, lead bytes at both ends of the range, and 0x80/0xFF, which lead nothing.
constexpr std::string_view kAlphabet = "aAbB=;\x81\xA1\xB0\xFE\x80\xFF";

class RandomText {
  public:
    std::string text(size_t maxLength) {
        std::string out(pick(maxLength + 1), '\0');
        for (char& c : out) c = kAlphabet[pick(kAlphabet.size())];
        return out;
    }

    // Half the time a piece of text cut at any byte (so also inside a character), with the
    // case of its letters flipped at random; otherwise a fresh short text.
    std::string needle(std::string_view text) {
        if (text.empty() || pick(2) == 0) return this->text(3);
        const size_t begin = pick(text.size());
        std::string out(text.substr(begin, 1 + pick(text.size() - begin)));
        for (char& c : out) {
            if (pick(2) == 0 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) c ^= 0x20;
        }
        return out;
    }

    size_t pick(size_t count) { return std::uniform_int_distribution<size_t>(0, count - 1)(m_rng); }

  private:
    std::mt19937 m_rng{20240611};  // fixed: a failure reproduces
};

TEST(TextReference, RandomTextsAgreeWithWholeCharacterReference) {
    RandomText random;
    for (int round = 0; round < 20000; ++round) {
        const std::string text = random.text(12);
        const std::string needle = random.needle(text);
        const std::string other = random.needle(text);
        const int start = static_cast<int>(random.pick(text.size() + 3));
        const bool ignoreCase = random.pick(2) == 0;
        SCOPED_TRACE(testing::PrintToString(text) + " / " + testing::PrintToString(needle) + " / " +
                     testing::PrintToString(other) + " start " + std::to_string(start) +
                     (ignoreCase ? " ignoring case" : ""));

        ASSERT_EQ(findText(text, needle, start, ignoreCase),
                  referenceFind(text, needle, start, ignoreCase));
        ASSERT_EQ(startsWith(text, needle), referenceStartsWith(text, needle));
        ASSERT_EQ(endsWith(text, needle), referenceEndsWith(text, needle));
        ASSERT_EQ(textBetween(text, needle, other), referenceBetween(text, needle, other));
        ASSERT_EQ(replaceText(text, needle, "-", ignoreCase),
                  referenceReplace(text, needle, "-", ignoreCase));
        ASSERT_EQ(asciiLower(text), referenceLower(text));
    }
}

TEST(TextReference, EveryPieceOfATextIsFoundWhereItsCharactersStart) {
    // Each run of whole characters of a text is found at its own place, and in any case at or
    // before it.
    RandomText random;
    for (int round = 0; round < 2000; ++round) {
        const std::string text = random.text(12);
        const auto chars = characters(text);
        for (size_t first = 0; first < chars.size(); ++first) {
            for (size_t last = first; last < chars.size(); ++last) {
                const size_t begin = chars[first].offset;
                const size_t end = chars[last].offset + chars[last].bytes.size();
                const std::string piece = text.substr(begin, end - begin);
                SCOPED_TRACE(testing::PrintToString(text) + " / " + testing::PrintToString(piece));
                const int pos = findText(text, asciiLower(piece), 1, true);
                ASSERT_GE(pos, 1);
                ASSERT_LE(pos, static_cast<int>(begin) + 1);
                ASSERT_EQ(findText(text, piece, static_cast<int>(begin) + 1),
                          static_cast<int>(begin) + 1);
            }
        }
    }
}

}  // namespace
}  // namespace fl
