#include "text/GbkCodec.h"

#include <iconv.h>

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

    // Converts input, calling onBad(out) and skipping one byte where input cannot be converted.
    template <typename OnBad>
    std::string convert(std::string_view input, OnBad onBad) {
        std::string out;
        if (!valid()) {
            onBad(out);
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
            // EILSEQ or EINVAL (a character cut off at the end): replace one byte, go on.
            out.resize(used);
            onBad(out);
            used = out.size();
            out.resize(used + inLeft * 2 + 16);
            ++in;
            --inLeft;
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
    return decoder.convert(gbk, [](std::string& out) { out += kReplacementUtf8; });
}

std::string utf8ToGbk(std::string_view utf8) {
    if (isAscii(utf8)) return std::string(utf8);
    thread_local Converter encoder("GB18030", "UTF-8");
    return dropFourByteSequences(encoder.convert(utf8, [](std::string& out) { out += '?'; }));
}

}  // namespace fl
