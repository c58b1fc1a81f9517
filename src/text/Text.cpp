/*
 * Byte-string helpers for GBK text that step through whole characters with charLength, so trims,
 * searches and case folds keep double-byte characters together. findText is the one search:
 * splitText, replaceText and textBetween call it and turn its 1-based positions back into offsets
 * with start - 1. toInt32 reads a leading integer with saturation. Nothing here keeps state.
 */
#include "text/Text.h"

#include <climits>
#include <cstdint>

namespace fl {
namespace {

constexpr std::string_view kFullWidthSpace = "\xA1\xA1";

// Length in bytes of the character that starts at text[i].
size_t charLength(std::string_view text, size_t i) {
    // A lead byte with no byte after it is taken alone, so stepping never runs past the end.
    if (isGbkLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) return 2;
    return 1;
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool bytesEqual(std::string_view a, std::string_view b, bool ignoreCase) {
    if (a.size() != b.size()) return false;
    if (!ignoreCase) return a == b;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    }
    return true;
}

}  // namespace

std::string trimSpaces(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    // On the left, begin always sits on a character start, so a 0xA1 0xA1 pair found there is a
    // full-width space and a byte check is enough.
    for (;;) {
        if (begin < end && text[begin] == ' ') {
            ++begin;
        } else if (end - begin >= 2 && text.substr(begin, 2) == kFullWidthSpace) {
            begin += 2;
        } else {
            break;
        }
    }
    // From the right a 0xA1 0xA1 pair is only a full-width space when it starts a character,
    // so walk the characters once to find where trailing spaces begin.
    size_t lastKept = begin;
    // lastKept stays at begin when only spaces follow, which gives an empty result.
    for (size_t i = begin; i < end;) {
        size_t len = charLength(text, i);
        std::string_view ch = text.substr(i, len);
        if (ch != " " && ch != kFullWidthSpace) lastKept = i + len;
        i += len;
    }
    return std::string(text.substr(begin, lastKept - begin));
}

std::string removeAllSpaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t len = charLength(text, i);
        std::string_view ch = text.substr(i, len);
        if (ch != " " && ch != kFullWidthSpace) out.append(ch);
        i += len;
    }
    return out;
}

std::vector<std::string> splitText(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces;
    if (text.empty()) return pieces;
    if (separator.empty()) {
        pieces.emplace_back(text);
        return pieces;
    }
    // start is 1-based like findText's result. Example: "a,,b," split on "," gives "a", "" and
    // "b"; the empty text after the last comma is dropped.
    int start = 1;
    for (;;) {
        int pos = findText(text, separator, start);
        if (pos == 0) {
            std::string_view last = text.substr(static_cast<size_t>(start - 1));
            if (!last.empty()) pieces.emplace_back(last);
            break;
        }
        pieces.emplace_back(
            text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(pos - start)));
        start = pos + static_cast<int>(separator.size());
    }
    return pieces;
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    // Only single-byte characters are folded; a double-byte character's trail byte can fall in the
    // letter range and is left as it is.
    for (size_t i = 0; i < out.size();) {
        size_t len = charLength(out, i);
        if (len == 1) out[i] = lowerAscii(out[i]);
        i += len;
    }
    return out;
}

int findText(std::string_view text, std::string_view needle, int start, bool ignoreCase) {
    if (needle.empty() || start < 1) return 0;
    size_t from = static_cast<size_t>(start - 1);
    // The walk begins at the text's start even when start is later, so i only ever lands on
    // character starts; positions before `from` are just stepped over. A start past the end
    // returns 0.
    for (size_t i = 0; i < text.size();) {
        if (i >= from && text.size() - i >= needle.size() &&
            bytesEqual(text.substr(i, needle.size()), needle, ignoreCase)) {
            return static_cast<int>(i + 1);
        }
        i += charLength(text, i);
    }
    return 0;
}

std::string replaceText(std::string_view text, std::string_view from, std::string_view to,
                        bool ignoreCase) {
    std::string out;
    int start = 1;
    for (;;) {
        // An empty from is never found, so the text is copied whole and the loop ends at once.
        int pos = findText(text, from, start, ignoreCase);
        if (pos == 0) {
            out.append(text.substr(static_cast<size_t>(start - 1)));
            return out;
        }
        out.append(text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(pos - start)));
        out.append(to);
        // The search resumes after the whole match, so matches never overlap: "aaa" with "aa"
        // replaced by "b" gives "ba".
        start = pos + static_cast<int>(from.size());
    }
}

bool startsWith(std::string_view text, std::string_view prefix) {
    // substr clamps to the text's size, so a prefix longer than the text compares against a
    // shorter piece and fails.
    return text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string textBetween(std::string_view text, std::string_view left, std::string_view right) {
    // Example: "<b>x</b>" with "<B>" and "</b>": l = 1, from = 4, r = 5, and the one byte at
    // offset 3 gives "x".
    int l = findText(text, left, 1, true);
    if (l == 0) return {};
    int from = l + static_cast<int>(left.size());
    int r = findText(text, right, from, true);
    if (r == 0) return {};
    return std::string(text.substr(static_cast<size_t>(from - 1), static_cast<size_t>(r - from)));
}

int toInt32(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' ||
                               text[i] == '\n' || text[i] == '\v' || text[i] == '\f')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Capping at INT_MAX + 1 keeps the int64 from overflowing on long digit runs and still
        // lets "-2147483648" reach INT_MIN exactly, while "2147483648" saturates to INT_MAX below.
        if (value > static_cast<int64_t>(INT_MAX) + 1) value = static_cast<int64_t>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace fl
