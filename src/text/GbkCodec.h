#pragma once

// GBK <-> UTF-8 at the program's boundaries (the windows and the file system). The core keeps
// GBK bytes everywhere else. Both directions use the GB18030 tables, so a text converted here
// has the very bytes of the same text written "..."_gbk (text/GbkLiteral.h).
//
// Neither direction fails or throws; bad input is replaced, never dropped silently:
//  - gbkToUtf8: a byte that does not start a valid character (a stray lead byte, a lead byte
//    with an invalid or missing trail byte, 0x80, 0xFF) becomes U+FFFD and decoding goes on
//    with the next byte. Four-byte GB18030 sequences are decoded too.
//  - utf8ToGbk: a character that GBK cannot hold (one GB18030 writes with four bytes, such as
//    most emoji, or one of the few private-use characters the system tables have no code for)
//    becomes one "?", however many UTF-8 bytes it takes; each byte that is not part of a
//    well-formed UTF-8 character becomes a "?" of its own.
//
// Thread-safe: each thread converts with descriptors of its own.

#include <string>
#include <string_view>

namespace fl {

std::string gbkToUtf8(std::string_view gbk);
std::string utf8ToGbk(std::string_view utf8);

}  // namespace fl
