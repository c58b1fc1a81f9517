// AES-128-CBC decryption of segments, against OpenSSL's encryption of the same bytes.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <string>

#include "remux/SegmentCipher.h"

namespace fl::remux {
namespace {

// Encrypts with OpenSSL's AES-128-CBC and its default padding, so the output is the input rounded
// up to the next whole 16-byte block, with a full extra block when the input is already whole: 0
// bytes give 16, 15 give 16, 16 give 32.
std::string encrypt(const std::string& plain, const Aes128Key& key, const Aes128Key& iv) {
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                              EVP_CIPHER_CTX_free);
    EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv.data());
    // Padding adds between 1 and 16 bytes, so 16 spare bytes always hold the final block.
    std::string out(plain.size() + 16, '\0');
    int n = 0;
    int last = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    EVP_EncryptUpdate(ctx.get(), o, &n, reinterpret_cast<const unsigned char*>(plain.data()),
                      static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(ctx.get(), o + n, &last);
    // Keeps only the bytes the update and final steps reported, dropping the unused spare space.
    out.resize(static_cast<std::size_t>(n + last));
    return out;
}

TEST(SegmentCipher, DecryptsWhatWasEncryptedAndRefusesDamage) {
    const Aes128Key key = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    Aes128Key iv{};
    iv[15] = 7;
    // The sizes are empty, one byte short of a block, exactly one block (which gains a whole
    // padding block), and 100 units of 188 bytes.
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{15}, std::size_t{16}, std::size_t{188 * 100}}) {
        std::string plain(size, '\0');
        // Each byte differs from its neighbour (k times 31, cut to a char), so blocks decrypted
        // out of order would not compare equal.
        for (std::size_t k = 0; k < size; ++k) plain[k] = static_cast<char>(k * 31);
        const std::string cipher = encrypt(plain, key, iv);
        EXPECT_EQ(decryptAes128Cbc(cipher, key, iv), plain) << size;
    }
    const std::string cipher = encrypt(std::string(100, 'x'), key, iv);
    Aes128Key wrong = key;
    // One flipped bit in the key is enough to turn the last block into noise.
    wrong[0] ^= 1;
    EXPECT_FALSE(decryptAes128Cbc(cipher, wrong, iv));               // padding does not check out
    // The 100-byte input encrypts to 112 bytes, so cutting it to 100 leaves a partial block.
    EXPECT_FALSE(decryptAes128Cbc(cipher.substr(0, 100), key, iv));  // not whole blocks
    // Even an empty plaintext encrypts to one 16-byte block, so empty ciphertext can never be
    // valid.
    EXPECT_FALSE(decryptAes128Cbc("", key, iv));
}

}  // namespace
}  // namespace fl::remux
