#pragma once
// PKCS#12 (PFX) containers with OpenSSL: decoding with the integrity check, parsing into key and
// certificates, re-protection under a new password, and encoding. Shared by the PFX-file
// operations and the certificate store.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "util/OpenSslDeleters.h"

// Loads the "default" and "legacy" providers and turns the FIPS default property off, so that
// the older algorithms of existing PFX files (3DES, RC2-40) can be used. Called before every
// PKCS12_parse; results are not checked and the providers stay loaded.
void EnableLegacyAlgorithms();

// d2i_PKCS12_bio over the bytes; empty when they are not a PKCS#12 structure. No password is
// used and the integrity MAC is not checked.
UniquePkcs12 DecodePkcs12(const std::uint8_t* bytes, std::size_t length);

// Decodes the bytes and checks the integrity MAC with the password: 0, 1212012 (not PKCS#12) or
// 1212013 (the MAC does not verify, or there is none to verify).
int LoadPkcs12(const std::uint8_t* bytes, std::size_t length, const std::string& password,
               UniquePkcs12& structure);

// Re-protects every encrypted part and the MAC under the new password (what PKCS12_newpass does,
// PBES2 included), an empty password passed as none (null): 0 or 9999.
int ChangePkcs12Password(PKCS12* structure, const std::string& oldPassword,
                         const std::string& newPassword);

// DER encoding of the structure: 0, 9999 (encoding failed) or 1214107 (no bytes came out).
int EncodePkcs12(PKCS12* structure, std::vector<std::uint8_t>& bytes);

// What PKCS12_parse yields. Any member may be empty: a PFX may hold only a key, or only
// certificates.
struct Pkcs12Contents {
    UniqueEvpPkey key;
    UniqueX509 certificate;             // the certificate that belongs to the key
    UniqueX509Stack otherCertificates;  // the rest of the chain, when asked for
};

// EnableLegacyAlgorithms, then PKCS12_parse with the password (the empty text tries both the
// absent and the empty password, as OpenSSL does). False when the password does not open it.
bool ParsePkcs12(PKCS12* structure, const std::string& password, Pkcs12Contents& contents,
                 bool withOtherCertificates = false);

// A PFX of the key, its certificate and the chain certificates (which may be null), protected by
// the password with OpenSSL 3's defaults: PBES2 with AES-256-CBC and a SHA-256 MAC. Empty on
// failure.
UniquePkcs12 CreatePkcs12(const std::string& password, EVP_PKEY* key, X509* certificate,
                          STACK_OF(X509) * chain, const std::string& friendlyName = {});
