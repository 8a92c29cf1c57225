/*
 * Lets std::unique_ptr own the OpenSSL BIO, public-key and digest-context objects, calling the
 * matching OpenSSL free function once when the owner goes out of scope.
 */
#pragma once
// Owners for the OpenSSL objects of the update signature check.

#include <openssl/bio.h>
#include <openssl/evp.h>

#include <memory>

struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct EvpPkeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct EvpMdCtxDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using BioPtr = std::unique_ptr<BIO, BioDeleter>;
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, EvpPkeyDeleter>;
using EvpMdCtxPtr = std::unique_ptr<EVP_MD_CTX, EvpMdCtxDeleter>;
