#pragma once
// SessionCipher: ChaCha20-Poly1305 under a 32-byte key that exists only in this process's memory.
// It keeps the remembered PFX password from ever being held in plain form.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class SessionCipher {
  public:
    // Draws the key; throws std::runtime_error("Failed to generate key and IV").
    SessionCipher();
    ~SessionCipher();
    SessionCipher(const SessionCipher&) = delete;
    SessionCipher& operator=(const SessionCipher&) = delete;

    // Lower-case hex of nonce (12 bytes), ciphertext and tag (16 bytes): 2 x (n + 28) digits.
    // Throws std::runtime_error on failure.
    std::string Encrypt(std::string_view plaintext) const;

    // The plaintext of a text made by Encrypt with this key. Throws std::runtime_error when the
    // text is shorter than 56 digits, has an odd length or does not authenticate, and
    // std::invalid_argument("invalid stoi argument") for a pair that does not begin with a hex
    // digit. Never returns partial plaintext.
    std::string Decrypt(std::string_view text) const;

  private:
    std::array<std::uint8_t, 32> m_key{};
};
