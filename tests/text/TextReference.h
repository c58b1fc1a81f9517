#pragma once

// A plain reference for the text primitives of text/Text.h. It cuts each text into its
// characters first and then only compares whole characters, so it cannot match across or inside
// a double-byte character by construction. Shared by the random-text test and the fuzz target.

#include <string>
#include <string_view>
#include <vector>

namespace fl::reference {

struct Character {
    size_t offset;  // 0-based byte offset in the text
    std::string_view bytes;
};

// A byte 0x81-0xFE takes the next byte with it; a lead byte at the end stands alone.
inline std::vector<Character> characters(std::string_view text) {
    std::vector<Character> out;
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const size_t len = (byte >= 0x81 && byte <= 0xFE && i + 1 < text.size()) ? 2 : 1;
        out.push_back({i, text.substr(i, len)});
        i += len;
    }
    return out;
}

inline char foldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

inline bool sameCharacter(std::string_view a, std::string_view b, bool ignoreCase) {
    if (ignoreCase && a.size() == 1 && b.size() == 1) return foldAscii(a[0]) == foldAscii(b[0]);
    return a == b;
}

// True when the characters of needle equal those of text from character index k on.
inline bool matchesFrom(const std::vector<Character>& text, size_t k,
                        const std::vector<Character>& needle, bool ignoreCase) {
    if (k + needle.size() > text.size()) return false;
    for (size_t j = 0; j < needle.size(); ++j) {
        if (!sameCharacter(text[k + j].bytes, needle[j].bytes, ignoreCase)) return false;
    }
    return true;
}

inline int referenceFind(std::string_view text, std::string_view needle, int start,
                         bool ignoreCase) {
    const auto t = characters(text);
    const auto n = characters(needle);
    if (n.empty() || start < 1) return 0;
    for (size_t k = 0; k < t.size(); ++k) {
        if (static_cast<int>(t[k].offset) + 1 >= start && matchesFrom(t, k, n, ignoreCase)) {
            return static_cast<int>(t[k].offset) + 1;
        }
    }
    return 0;
}

inline bool referenceStartsWith(std::string_view text, std::string_view prefix) {
    return matchesFrom(characters(text), 0, characters(prefix), false);
}

inline bool referenceEndsWith(std::string_view text, std::string_view suffix) {
    const auto t = characters(text);
    const auto s = characters(suffix);
    return s.size() <= t.size() && matchesFrom(t, t.size() - s.size(), s, false);
}

inline std::string referenceBetween(std::string_view text, std::string_view left,
                                    std::string_view right) {
    const int l = referenceFind(text, left, 1, true);
    if (l == 0) return {};
    const int from = l + static_cast<int>(left.size());
    const int r = referenceFind(text, right, from, true);
    if (r == 0) return {};
    return std::string(text.substr(static_cast<size_t>(from - 1), static_cast<size_t>(r - from)));
}

inline std::string referenceReplace(std::string_view text, std::string_view from,
                                    std::string_view to, bool ignoreCase) {
    const auto t = characters(text);
    const auto f = characters(from);
    std::string out;
    for (size_t k = 0; k < t.size();) {
        if (!f.empty() && matchesFrom(t, k, f, ignoreCase)) {
            out += to;
            k += f.size();
        } else {
            out += t[k].bytes;
            ++k;
        }
    }
    return out;
}

inline std::string referenceLower(std::string_view text) {
    std::string out;
    for (const Character& c : characters(text)) {
        out += c.bytes.size() == 1 ? std::string(1, foldAscii(c.bytes[0])) : std::string(c.bytes);
    }
    return out;
}

}  // namespace fl::reference
