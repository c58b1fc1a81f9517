#include "text/GbkCodec.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

namespace fl {
namespace {

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// An iconv descriptor is not safe to share between threads, so each thread keeps its own
// pair, opened on first use.
class Converter {
  public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Converter() {
        if (valid()) iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts input. Where the front of the remaining input cannot be converted,
    // onBad(out, rest) appends a replacement and returns how many bytes (at least 1) it stands
    // for; conversion goes on after them.
    template <typename OnBad>
    std::string convert(std::string_view input, OnBad onBad) {
        std::string out;
        if (!valid()) {
            onBad(out, input);
            return out;
        }
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        out.resize(input.size() * 2 + 16);
        char* in = const_cast<char*>(input.data());
        size_t inLeft = input.size();
        size_t used = 0;
        while (inLeft > 0) {
            char* dst = out.data() + used;
            size_t outLeft = out.size() - used;
            size_t rc = iconv(m_cd, &in, &inLeft, &dst, &outLeft);
            used = out.size() - outLeft;
            if (rc != static_cast<size_t>(-1)) break;
            if (errno == E2BIG) {
                out.resize(out.size() * 2);
                continue;
            }
            // EILSEQ or EINVAL (a character cut off at the end): replace, go on after it.
            out.resize(used);
            const size_t skipped =
                std::clamp<size_t>(onBad(out, std::string_view(in, inLeft)), 1, inLeft);
            used = out.size();
            out.resize(used + inLeft * 2 + 16);
            in += skipped;
            inLeft -= skipped;
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        }
        out.resize(used);
        return out;
    }

  private:
    iconv_t m_cd;
};

bool isAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// Length of the well-formed UTF-8 sequence at the front of text (the ranges of the Unicode
// standard: no overlong forms, no surrogates, nothing past U+10FFFF), or 0 when there is none.
size_t utf8SequenceLength(std::string_view text) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    if (text.empty()) return 0;
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    size_t length = 0;
    unsigned char low = 0x80;  // the second byte's range depends on the lead byte
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (size_t k = 2; k < length; ++k) {
        if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
    }
    return length;
}

// GB18030 output with its four-byte sequences (characters outside GBK) turned into "?".
std::string dropFourByteSequences(const std::string& gb) {
    std::string out;
    out.reserve(gb.size());
    for (size_t i = 0; i < gb.size();) {
        auto byte = [&](size_t k) { return static_cast<unsigned char>(gb[k]); };
        if (byte(i) < 0x80 || i + 1 >= gb.size()) {
            out += gb[i];
            i += 1;
        } else if (byte(i + 1) >= 0x30 && byte(i + 1) <= 0x39) {
            out += '?';
            i += 4;
        } else {
            out.append(gb, i, 2);
            i += 2;
        }
    }
    return out;
}

}  // namespace

std::string gbkToUtf8(std::string_view gbk) {
    if (isAscii(gbk)) return std::string(gbk);
    thread_local Converter decoder("UTF-8", "GB18030");
    return decoder.convert(gbk, [](std::string& out, std::string_view) {
        out += kReplacementUtf8;
        return size_t{1};
    });
}

std::string utf8ToGbk(std::string_view utf8) {
    if (isAscii(utf8)) return std::string(utf8);
    thread_local Converter encoder("GB18030", "UTF-8");
    // A valid character the tables cannot encode (a few private-use ones) is one "?" for all of
    // its bytes; a byte that is not UTF-8 is one "?" by itself.
    return dropFourByteSequences(encoder.convert(utf8, [](std::string& out, std::string_view rest) {
        out += '?';
        return std::max<size_t>(utf8SequenceLength(rest), 1);
    }));
}

}  // namespace fl
