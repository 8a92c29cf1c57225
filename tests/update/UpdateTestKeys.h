/*
 * Makes a fresh key pair for each TestPublisherKey, writes its public and private halves as PEM
 * text, and signs messages with it through OpenSSL's EVP calls. The tests use the public PEM as
 * the configured update key and pass signatures either raw or wrapped in Base64.
 */
#pragma once
// A publisher key pair made at test time, and signatures made with it.

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <stdexcept>
#include <string>

class TestPublisherKey {
  public:
    // EVP_PKEY_Q_keygen picks the key type by name; the default makes an Ed25519 key, and "ED448"
    // gives a key of another algorithm for the no-key case.
    explicit TestPublisherKey(const char* algorithm = "ED25519")
        : m_key(EVP_PKEY_Q_keygen(nullptr, nullptr, algorithm), &EVP_PKEY_free) {
        if (!m_key) throw std::runtime_error("key generation failed");
    }

    std::string PublicPem() const {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
        PEM_write_bio_PUBKEY(bio.get(), m_key.get());
        char* data = nullptr;
        // The memory BIO holds no terminating NUL, so the returned length bounds the string.
        const long size = BIO_get_mem_data(bio.get(), &data);
        return std::string(data, static_cast<size_t>(size));
    }

    std::string PrivatePem() const {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
        // With no cipher and no password, the private key is written unencrypted, which lets the
        // signing tool read it directly.
        PEM_write_bio_PrivateKey(bio.get(), m_key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio.get(), &data);
        return std::string(data, static_cast<size_t>(size));
    }

    // The 64 raw bytes of the Ed25519 signature of message.
    std::string Sign(const std::string& message) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                        &EVP_MD_CTX_free);
        std::string signature(64, '\0');
        size_t size = signature.size();
        // Ed25519 signs in one step with no separate digest, so the digest argument is null and
        // EVP_DigestSign gets the whole message at once.
        if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, m_key.get()) != 1 ||
            EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                           reinterpret_cast<const unsigned char*>(message.data()),
                           message.size()) != 1) {
            throw std::runtime_error("signing failed");
        }
        return signature;
    }

  private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> m_key;
};
