#pragma once

// GBK string literals. The sources are UTF-8 and both compilers keep a narrow literal's UTF-8
// bytes, but the program's narrow texts are GBK. A narrow literal with a non-ASCII character
// is therefore written "新建"_gbk: the compiler converts it while compiling, through the table
// of src/text/GbkTable.h, and the result is a string literal in all but spelling: an lvalue
// `const char[N]` with static storage and a terminating NUL, so it decays to `const char*`,
// builds a std::string or std::string_view, and `sizeof` gives its GBK size.
//
//   "任务总数"_gbk             the four characters as eight GBK bytes
//   "[1]\r\n文件名称="_gbk      ASCII characters and escapes keep their bytes
//   "a" "视频"_gbk             adjacent literals are joined first, then converted
//
// A character the table does not hold, or bytes that are not UTF-8 (a "\xB0" escape), stop
// the build: the error names characterMissingFromGbkTable or notUtf8. The table holds exactly
// the characters the sources use; `scripts/gbk-literals.py table` writes it anew after a
// change, and `scripts/gbk-literals.py check` (a test) finds any non-ASCII narrow literal
// without _gbk.
// Literals that are not narrow (u"", u8"", L"", QStringLiteral("...")) need none of this.
//
// The operator lives in the inline namespace fl::gbk_literals, so code inside namespace fl
// finds it as it is; code outside says `using namespace fl::gbk_literals;`.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "text/GbkTable.h"

namespace fl {

namespace gbk_detail {

template <std::size_t N>
struct GbkBytes {
    char bytes[N];
};

// Not constexpr: evaluating a call to either while compiling is the error the user sees.
void characterMissingFromGbkTable();
void notUtf8();

struct Decoded {
    char32_t codePoint;
    std::size_t length;
};

constexpr unsigned char byteAt(const char* text, std::size_t at) {
    return static_cast<unsigned char>(text[at]);
}

constexpr Decoded decodeUtf8(const char* text, std::size_t at, std::size_t end) {
    const unsigned char lead = byteAt(text, at);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    char32_t codePoint = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        codePoint = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        codePoint = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        codePoint = lead & 0x07u;
    } else {
        notUtf8();
    }
    if (at + length > end) notUtf8();
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char trail = byteAt(text, at + k);
        if ((trail & 0xC0) != 0x80) notUtf8();
        codePoint = (codePoint << 6) | (trail & 0x3Fu);
    }
    return {codePoint, length};
}

constexpr const gbk_table::Entry& entryFor(char32_t codePoint) {
    const auto& entries = gbk_table::kEntries;
    const auto* found = std::lower_bound(
        entries.begin(), entries.end(), codePoint,
        [](const gbk_table::Entry& entry, char32_t wanted) { return entry.codePoint < wanted; });
    if (found == entries.end() || found->codePoint != codePoint) characterMissingFromGbkTable();
    return *found;
}

// The GBK size of the literal, NUL included. GBK never takes more bytes than UTF-8 for the
// same text (two bytes for what UTF-8 writes with two or three).
constexpr std::size_t gbkSize(const char* utf8, std::size_t length) {
    std::size_t size = 1;
    for (std::size_t at = 0; at < length;) {
        const Decoded decoded = decodeUtf8(utf8, at, length);
        size += decoded.codePoint < 0x80 ? 1 : 2;
        at += decoded.length;
    }
    return size;
}

template <std::size_t M>
constexpr GbkBytes<M> toGbk(const char* utf8, std::size_t length) {
    GbkBytes<M> out{};
    std::size_t size = 0;
    for (std::size_t at = 0; at < length;) {
        const Decoded decoded = decodeUtf8(utf8, at, length);
        if (decoded.codePoint < 0x80) {
            out.bytes[size++] = static_cast<char>(decoded.codePoint);
        } else {
            const gbk_table::Entry& entry = entryFor(decoded.codePoint);
            out.bytes[size++] = static_cast<char>(entry.lead);
            out.bytes[size++] = static_cast<char>(entry.trail);
        }
        at += decoded.length;
    }
    out.bytes[size] = '\0';
    return out;
}

// One object per distinct literal text, named by its UTF-8 bytes. (A class-type template
// argument holding the text would be standard C++20, but clang 14 crashes describing such an
// argument in a diagnostic, and it describes them while trying initializers as constants.)
template <char... utf8>
struct Converted {
    static constexpr char kUtf8[] = {utf8..., '\0'};
    static constexpr GbkBytes<gbkSize(kUtf8, sizeof...(utf8))> kGbk =
        toGbk<gbkSize(kUtf8, sizeof...(utf8))>(kUtf8, sizeof...(utf8));
};

}  // namespace gbk_detail

inline namespace gbk_literals {

// The form of literal operator template that receives the characters as a pack is a GNU
// extension that GCC and clang both have; -pedantic would name it at this declaration only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#if defined(__clang__)
#pragma GCC diagnostic ignored "-Wgnu-string-literal-operator-template"
#endif
template <typename Char, Char... utf8>
consteval const auto& operator""_gbk() {
    static_assert(std::is_same_v<Char, char>, "_gbk is for narrow literals: \"...\"_gbk");
    return gbk_detail::Converted<utf8...>::kGbk.bytes;
}
#pragma GCC diagnostic pop

}  // namespace gbk_literals

}  // namespace fl
