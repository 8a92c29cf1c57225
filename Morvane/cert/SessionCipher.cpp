/*
 * Seals short secrets with ChaCha20-Poly1305 from OpenSSL under the key drawn at construction.
 * Encrypt draws a fresh 12-byte nonce for each call and returns nonce, ciphertext and 16-byte tag
 * as one lower-case hex string. Decrypt turns that string back into bytes and splits it at the
 * same fixed offsets. Its final step checks the tag before any plaintext is returned. Decrypted
 * bytes sit in a buffer that is wiped on every exit, and the key is wiped when the object is
 * destroyed.
 */
#include "cert/SessionCipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <vector>

#include "util/OpenSslDeleters.h"
#include "util/Encoding.h"

namespace {

constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// This is 56 hex digits: two per byte of nonce plus tag, which is the text of an empty plaintext.
// A shorter text cannot hold both fixed parts.
constexpr std::size_t kShortestText = 2 * (kNonceSize + kTagSize);

// A byte vector that is wiped before it is released: it holds plaintext.
struct WipedBytes {
    std::vector<std::uint8_t> bytes;
    explicit WipedBytes(std::size_t size) : bytes(size, 0) {}
    ~WipedBytes() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One pair read as a base-16 number: the first digit is required, a second one that is not a
// digit ends the number early.
std::uint8_t PairValue(char first, char second) {
    const int high = HexValue(first);
    if (high < 0) throw std::invalid_argument("invalid stoi argument");
    const int low = HexValue(second);
    // With ('a','F') this gives 10*16+15 = 175; with ('a','z') it gives 10, the lone first digit.
    return static_cast<std::uint8_t>(low < 0 ? high : high * 16 + low);
}

}  // namespace

SessionCipher::SessionCipher() {
    // A failure here throws, so no cipher object exists without a random key.
    if (RAND_bytes(m_key.data(), static_cast<int>(m_key.size())) != 1) {
        throw std::runtime_error("Failed to generate key and IV");
    }
}

SessionCipher::~SessionCipher() { OPENSSL_cleanse(m_key.data(), m_key.size()); }

std::string SessionCipher::Encrypt(std::string_view plaintext) const {
    // Because the nonce is new for each call, two encryptions of the same text give different hex
    // strings.
    std::uint8_t nonce[kNonceSize];
    if (RAND_bytes(nonce, sizeof nonce) != 1)
        throw std::runtime_error("Failed to generate key and IV");
    const UniqueEvpCipherCtx context(EVP_CIPHER_CTX_new());
    if (!context) throw std::runtime_error("Failed to create context for encryption");
    if (EVP_EncryptInit_ex(context.get(), EVP_chacha20_poly1305(), nullptr, m_key.data(), nonce) !=
        1) {
        throw std::runtime_error("Failed to initialize encryption");
    }
    // The spare byte keeps data() valid and writable for an empty plaintext. The stream cipher
    // writes exactly as many bytes as it reads, and the resize below trims to that count.
    std::vector<std::uint8_t> ciphertext(plaintext.size() + 1);
    int written = 0;
    if (EVP_EncryptUpdate(context.get(), ciphertext.data(), &written,
                          reinterpret_cast<const unsigned char*>(plaintext.data()),
                          static_cast<int>(plaintext.size())) != 1) {
        throw std::runtime_error("Failed to encrypt data");
    }
    int finalWritten = 0;
    // The final step must run before the tag can be read; for this cipher it writes no further
    // bytes.
    if (EVP_EncryptFinal_ex(context.get(), ciphertext.data() + written, &finalWritten) != 1) {
        throw std::runtime_error("Failed to finalize encryption");
    }
    std::uint8_t tag[kTagSize];
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_GET_TAG, kTagSize, tag) != 1) {
        throw std::runtime_error("Failed to get tag");
    }
    ciphertext.resize(static_cast<std::size_t>(written) + static_cast<std::size_t>(finalWritten));
    // For a 5-byte plaintext the result is 24 + 10 + 32 = 66 digits.
    return HexLower(nonce, sizeof nonce) + HexLower(ciphertext.data(), ciphertext.size()) +
           HexLower(tag, sizeof tag);
}

std::string SessionCipher::Decrypt(std::string_view text) const {
    // Encrypt never makes such texts; refusing them keeps the split below well defined.
    if (text.size() < kShortestText || text.size() % 2 != 0) {
        throw std::runtime_error("Invalid encrypted text");
    }
    // Each digit pair becomes one byte. A 66-digit text gives 33 bytes: 12 of nonce, 5 of
    // ciphertext, 16 of tag.
    std::vector<std::uint8_t> bytes(text.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = PairValue(text[2 * i], text[2 * i + 1]);
    const std::uint8_t* nonce = bytes.data();
    const std::uint8_t* ciphertext = bytes.data() + kNonceSize;
    // This cannot underflow, because the length check above guarantees at least 28 bytes.
    const std::size_t ciphertextSize = bytes.size() - kNonceSize - kTagSize;
    std::uint8_t tag[kTagSize];
    std::copy(bytes.end() - kTagSize, bytes.end(), tag);

    const UniqueEvpCipherCtx context(EVP_CIPHER_CTX_new());
    if (!context) throw std::runtime_error("Failed to create context for decryption");
    if (EVP_DecryptInit_ex(context.get(), EVP_chacha20_poly1305(), nullptr, m_key.data(), nonce) !=
        1) {
        throw std::runtime_error("Failed to initialize decryption");
    }
    // As in Encrypt, the spare byte gives an empty ciphertext a usable buffer.
    WipedBytes plaintext(ciphertextSize + 1);
    int written = 0;
    if (EVP_DecryptUpdate(context.get(), plaintext.bytes.data(), &written, ciphertext,
                          static_cast<int>(ciphertextSize)) != 1) {
        throw std::runtime_error("Failed to decrypt data");
    }
    // The expected tag has to be set before the final step, which is where it is compared.
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_SET_TAG, kTagSize, tag) != 1) {
        throw std::runtime_error("Failed to set tag");
    }
    int finalWritten = 0;
    // A wrong key, nonce, ciphertext or tag fails here. The throw leaves the bytes already
    // decrypted in the wiped buffer, where they are never returned.
    if (EVP_DecryptFinal_ex(context.get(), plaintext.bytes.data() + written, &finalWritten) != 1) {
        throw std::runtime_error("Failed to finalize decryption");
    }
    return std::string(reinterpret_cast<const char*>(plaintext.bytes.data()),
                       static_cast<std::size_t>(written) + static_cast<std::size_t>(finalWritten));
}
