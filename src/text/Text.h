#pragma once

// Text primitives of the core. A text is a byte string in GBK (the Windows Chinese ANSI code
// page); ASCII is a subset of it. Searches, comparisons and case folds walk whole characters: a
// byte 0x81-0xFE is a lead byte and takes the next byte with it (a lead byte at the very end is
// a character of its own), so a match never starts or ends inside a double-byte character.
// Positions count from 1; 0 means "not found".

#include <string>
#include <string_view>
#include <vector>

namespace fl {

// Opaque byte strings (resume data, file contents) use the same type as texts.
using Bytes = std::string;

// True when byte c starts a double-byte GBK character.
constexpr bool isGbkLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// Removes half-width spaces and the GBK full-width space (0xA1 0xA1) from both ends, nothing
// else (tabs and line breaks stay).
std::string trimSpaces(std::string_view text);

// Removes every half-width and full-width space.
std::string removeAllSpaces(std::string_view text);

// Pieces between the separators: empty inner pieces are kept, an empty last piece is dropped,
// an empty text gives no pieces. An empty separator gives the whole text as one piece.
std::vector<std::string> splitText(std::string_view text, std::string_view separator);

// ASCII letters to lower case; bytes of double-byte characters are left alone.
std::string asciiLower(std::string_view text);

// 1-based position of the first occurrence of needle at or after position start, or 0.
// The needle must cover whole characters of text. With ignoreCase, single-byte ASCII letters
// match in either case; double-byte characters always compare exactly. An empty needle is
// never found.
int findText(std::string_view text, std::string_view needle, int start = 1,
             bool ignoreCase = false);

inline bool containsText(std::string_view text, std::string_view needle, bool ignoreCase = false) {
    return findText(text, needle, 1, ignoreCase) != 0;
}

// Replaces every occurrence of from (found as findText finds it) by to.
std::string replaceText(std::string_view text, std::string_view from, std::string_view to,
                        bool ignoreCase = false);

// Exact byte comparison of whole characters: the prefix must end, and the suffix begin, where a
// character of text does ("\xB0\xA1" does not end with "\xA1"). An empty part always matches.
bool startsWith(std::string_view text, std::string_view prefix);
bool endsWith(std::string_view text, std::string_view suffix);

// The part of text after the first occurrence of left and before the next occurrence of right
// after it, both searches ignoring letter case; empty when either marker is missing.
std::string textBetween(std::string_view text, std::string_view left, std::string_view right);

// Leading blanks skipped, optional sign, decimal digits up to the first other character; no
// digits gives 0. Values beyond 32 bits saturate instead of wrapping.
int toInt32(std::string_view text);

}  // namespace fl
