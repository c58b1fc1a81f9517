// The text primitives against the whole-character reference: any bytes (stray lead bytes,
// 0x80, 0xFF, a lead byte at the very end) give the answers of a walk that cuts the text into
// its characters first, so no search ever matches inside a double-byte character.
//
// Input: flags, start position, needle, other text, then the text itself.

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "text/Text.h"
#include "text/TextReference.h"

namespace {

using namespace fl;
using namespace fl::reference;

// A character counts as a space only when its complete bytes are the single space byte or the one
// two-byte sequence shown. Because the reference compares whole characters from characters(),
// bytes from two neighbouring characters never add up to a space.
bool isSpace(std::string_view ch) { return ch == " " || ch == "\xA1\xA1"; }

// Steps inward from both ends one whole character at a time. The `last > first` guard stops the
// second walk at the first, so all-space text comes back empty. For " a ", the characters are ["
// ", "a", " "]; first becomes 1 and last becomes 2, which gives "a".
std::string referenceTrim(std::string_view text) {
    const auto chars = characters(text);
    size_t first = 0;
    size_t last = chars.size();
    while (first < last && isSpace(chars[first].bytes)) ++first;
    while (last > first && isSpace(chars[last - 1].bytes)) --last;
    std::string out;
    for (size_t k = first; k < last; ++k) out += chars[k].bytes;
    return out;
}

// Drops every space character wherever it sits and keeps the bytes of all other characters in
// their order.
std::string referenceRemoveSpaces(std::string_view text) {
    std::string out;
    for (const Character& c : characters(text)) {
        if (!isSpace(c.bytes)) out += c.bytes;
    }
    return out;
}

// Empty text gives no pieces, and an empty separator gives the whole text as one piece. Matches
// are tried only at character boundaries. A separator at the start yields a leading empty piece,
// but one at the end leaves no trailing empty piece: "a,,b" with "," gives "a", "", "b", while
// "a," gives only "a".
std::vector<std::string> referenceSplit(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces;
    if (text.empty()) return pieces;
    if (separator.empty()) return {std::string(text)};
    const auto t = characters(text);
    const auto s = characters(separator);
    std::string current;
    for (size_t k = 0; k < t.size();) {
        if (matchesFrom(t, k, s, false)) {
            pieces.push_back(current);
            current.clear();
            k += s.size();
        } else {
            current += t[k].bytes;
            ++k;
        }
    }
    if (!current.empty()) pieces.push_back(current);
    return pieces;
}

// Skips leading whitespace, takes at most one sign, then reads digits up to the first non-digit.
// Empty or all-blank text gives 0, and so does a sign with no digits after it.
int referenceToInt32(std::string_view text) {
    size_t i = text.find_first_not_of(" \t\r\n\v\f");
    if (i == std::string_view::npos) return 0;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // The cap at 2^40 keeps value * 10 far below the long long limit on long digit runs. Any
        // capped value already exceeds INT_MAX, so the clamp below still turns it into INT_MAX, or
        // INT_MIN once negated.
        value = std::min<long long>(value * 10 + (text[i] - '0'), 1LL << 40);
    }
    if (negative) value = -value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fl::fuzz::FuzzInput in(data, size);
    const std::uint8_t flags = in.byte();
    const bool ignoreCase = (flags & 1) != 0;
    // One byte minus 2 spans -2 to 253, so starts at 0 and below the first position are exercised
    // too.
    const int start = static_cast<int>(in.byte()) - 2;  // also 0 and negative
    const std::string needle = in.piece(8);
    const std::string other = in.piece(8);
    std::string text = in.rest();
    if (text.size() > 512) text.resize(512);  // the reference is quadratic

    FUZZ_CHECK(findText(text, needle, start, ignoreCase) ==
               referenceFind(text, needle, start, ignoreCase));
    // Searching from position 1 and comparing with 0 treats positions as 1-based, with 0 meaning
    // no match.
    FUZZ_CHECK(containsText(text, needle, ignoreCase) ==
               (referenceFind(text, needle, 1, ignoreCase) != 0));
    FUZZ_CHECK(startsWith(text, needle) == referenceStartsWith(text, needle));
    FUZZ_CHECK(endsWith(text, needle) == referenceEndsWith(text, needle));
    FUZZ_CHECK(textBetween(text, needle, other) == referenceBetween(text, needle, other));
    FUZZ_CHECK(replaceText(text, needle, other, ignoreCase) ==
               referenceReplace(text, needle, other, ignoreCase));
    FUZZ_CHECK(asciiLower(text) == referenceLower(text));
    FUZZ_CHECK(trimSpaces(text) == referenceTrim(text));
    FUZZ_CHECK(removeAllSpaces(text) == referenceRemoveSpaces(text));
    FUZZ_CHECK(splitText(text, needle) == referenceSplit(text, needle));
    FUZZ_CHECK(toInt32(text) == referenceToInt32(text));
    return 0;
}
