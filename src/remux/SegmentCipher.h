#pragma once

// AES-128-CBC with PKCS#7 padding over one whole HLS segment, as EXT-X-KEY METHOD=AES-128
// encrypts it. Decryption happens before the remux, on the pieces as fetched.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fl::remux {

using Aes128Key = std::array<std::uint8_t, 16>;

// The plain bytes, or nullopt when the cipher text is not whole blocks or its padding is
// wrong (a wrong key shows up here).
std::optional<std::string> decryptAes128Cbc(std::string_view cipher, const Aes128Key& key,
                                            const Aes128Key& iv);

}  // namespace fl::remux
