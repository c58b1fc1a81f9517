// The GBK codec on any bytes, read both ways:
//  - gbkToUtf8 always gives well-formed UTF-8;
//  - utf8ToGbk always gives GBK that decodes without a replacement character, and converting
//    that back and forth again changes nothing;
//  - the GBK characters of the input (the bytes below 0x80 and every lead byte 0x81-0xFE with
//    a trail byte 0x40-0xFE other than 0x7F) survive gbk -> utf8 -> gbk byte for byte.

#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "text/GbkCodec.h"

namespace {

bool isWellFormedUtf8(std::string_view text) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = byte(i);
        size_t length = 1;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead < 0x80) {
            ++i;
            continue;
        }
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
            return false;
        }
        if (text.size() - i < length || byte(i + 1) < low || byte(i + 1) > high) return false;
        for (size_t k = 2; k < length; ++k) {
            if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return false;
        }
        i += length;
    }
    return true;
}

// The double-byte GBK characters and the ASCII bytes of bytes, in order; everything else
// (0x80, 0xFF, stray lead bytes, four-byte GB18030 sequences) left out.
std::string validGbkOf(std::string_view bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            out += bytes[i++];
            continue;
        }
        if (lead >= 0x81 && lead <= 0xFE && i + 1 < bytes.size()) {
            const auto trail = static_cast<unsigned char>(bytes[i + 1]);
            if (trail >= 0x40 && trail <= 0xFE && trail != 0x7F) {
                out.append(bytes.substr(i, 2));
                i += 2;
                continue;
            }
        }
        ++i;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const std::string asUtf8 = fl::gbkToUtf8(bytes);
    FUZZ_CHECK(isWellFormedUtf8(asUtf8));

    const std::string asGbk = fl::utf8ToGbk(bytes);
    const std::string back = fl::gbkToUtf8(asGbk);
    FUZZ_CHECK(back.find("\xEF\xBF\xBD") == std::string::npos);
    FUZZ_CHECK(fl::utf8ToGbk(back) == asGbk);

    const std::string gbk = validGbkOf(bytes);
    FUZZ_CHECK(fl::utf8ToGbk(fl::gbkToUtf8(gbk)) == gbk);
    return 0;
}
