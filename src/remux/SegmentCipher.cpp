/*
 * Decrypts one whole AES-128-CBC segment with OpenSSL's EVP interface in one update and one final
 * call, and the final call checks and strips the PKCS#7 padding. Any failure gives nullopt, and
 * that includes bad padding from a wrong key.
 */
#include "remux/SegmentCipher.h"

#include <openssl/evp.h>

#include <climits>
#include <memory>

namespace fl::remux {

std::optional<std::string> decryptAes128Cbc(std::string_view cipher, const Aes128Key& key,
                                            const Aes128Key& iv) {
    // Sizes above INT_MAX could not be passed as EVP's int length.
    if (cipher.empty() || cipher.size() % 16 != 0 || cipher.size() > INT_MAX) return std::nullopt;
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                              EVP_CIPHER_CTX_free);
    if (!ctx ||
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv.data()) != 1) {
        return std::nullopt;
    }
    // EVP_DecryptUpdate may write up to one block more than its input, so the buffer gets 16 spare
    // bytes before the resize.
    std::string plain(cipher.size() + 16, '\0');
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    int written = 0;
    if (EVP_DecryptUpdate(ctx.get(), out, &written,
                          reinterpret_cast<const unsigned char*>(cipher.data()),
                          static_cast<int>(cipher.size())) != 1) {
        return std::nullopt;
    }
    int last = 0;
    if (EVP_DecryptFinal_ex(ctx.get(), out + written, &last) != 1) return std::nullopt;
    plain.resize(static_cast<std::size_t>(written + last));
    return plain;
}

}  // namespace fl::remux
