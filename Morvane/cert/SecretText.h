#pragma once
// A password taken from the page, wiped with OPENSSL_cleanse when it goes out of scope.

#include <openssl/crypto.h>

#include <string>
#include <utility>

// Overwrites the text's bytes before it is released.
inline void WipeText(std::string& text) {
    if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

class SecretText {
  public:
    SecretText() = default;
    explicit SecretText(std::string text) : m_text(std::move(text)) {}
    ~SecretText() { WipeText(m_text); }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;

    const std::string& Text() const { return m_text; }

  private:
    std::string m_text;
};
