#pragma once
// Digests of certificates: the platform digest and the two certificate thumbprint forms.

#include <openssl/x509.h>

#include <cstdint>
#include <string>
#include <vector>

// Digest of the bytes with the algorithm "SHA1" or "SHA256" (the names the page's platform used).
// True on success; on failure of the algorithm lookup the digest is left untouched, on a later
// failure it is sized to the digest length and left zero.
bool CngDigest(const std::vector<std::uint8_t>& data, const std::string& algorithm,
               std::vector<std::uint8_t>& digest);

// The certificate's DER encoding; throws std::runtime_error
// "Failed to encode certificate to DER format".
std::vector<std::uint8_t> CertDer(X509* certificate);

// SHA-256 over the DER encoding, 64 upper-case hex digits (the page's "certHash").
std::string CertFingerprint(X509* certificate);

// SHA-1 over the DER encoding, 40 lower-case hex digits (the record's "certHash").
std::string CertThumbprint(X509* certificate);
