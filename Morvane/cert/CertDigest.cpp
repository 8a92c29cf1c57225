/*
 * Computes certificate digests through OpenSSL's fetched digest algorithms. CngDigest turns one of
 * the page's platform algorithm names into an OpenSSL name, fetches that algorithm and runs init,
 * update and final over the bytes. CertDer encodes a certificate as DER. CertFingerprint and
 * CertThumbprint hash that DER with SHA-256 and SHA-1 and turn the result into upper- or
 * lower-case hex.
 */
#include "cert/CertDigest.h"

#include <openssl/evp.h>

#include <cctype>
#include <stdexcept>

#include "util/OpenSslDeleters.h"
#include "util/Encoding.h"

namespace {

using UniqueEvpMd = OpenSslOwner<EVP_MD, EVP_MD_free>;

// Only the platform's own algorithm names are accepted, as they were there.
const char* OpenSslDigestName(const std::string& algorithm) {
    if (algorithm == "SHA1") return "SHA1";
    if (algorithm == "SHA256") return "SHA2-256";
    if (algorithm == "SHA384") return "SHA2-384";
    if (algorithm == "SHA512") return "SHA2-512";
    // Any other name, including lower-case forms such as "sha256", gives nullptr, so CngDigest
    // returns false before the output vector is touched.
    return nullptr;
}

}  // namespace

bool CngDigest(const std::vector<std::uint8_t>& data, const std::string& algorithm,
               std::vector<std::uint8_t>& digest) {
    const char* name = OpenSslDigestName(algorithm);
    if (name == nullptr) return false;
    // The default library context and no property query are used; UniqueEvpMd frees the fetched
    // algorithm on every return path.
    const UniqueEvpMd md(EVP_MD_fetch(nullptr, name, nullptr));
    if (!md) return false;
    // EVP_MD_get_size gives the output length, 20 bytes for SHA1 and 32 for SHA2-256, and the
    // vector is sized from it.
    const int size = EVP_MD_get_size(md.get());
    if (size <= 0) return false;
    digest.assign(static_cast<std::size_t>(size), 0);
    const UniqueEvpMdCtx context(EVP_MD_CTX_new());
    unsigned int written = 0;
    // The && chain stops at the first step that does not return 1, so the result is true only when
    // the context exists and all three steps succeed.
    return context && EVP_DigestInit_ex(context.get(), md.get(), nullptr) == 1 &&
           EVP_DigestUpdate(context.get(), data.data(), data.size()) == 1 &&
           EVP_DigestFinal_ex(context.get(), digest.data(), &written) == 1;
}

std::vector<std::uint8_t> CertDer(X509* certificate) {
    // The first i2d_X509 call with nullptr only measures the length. The second writes through a
    // copy of the pointer because i2d_X509 advances the pointer it is given.
    const int length = i2d_X509(certificate, nullptr);
    if (length < 0) throw std::runtime_error("Failed to encode certificate to DER format");
    std::vector<std::uint8_t> der(static_cast<std::size_t>(length));
    unsigned char* cursor = der.data();
    if (i2d_X509(certificate, &cursor) < 0) {
        throw std::runtime_error("Failed to encode certificate to DER format");
    }
    return der;
}

std::string CertFingerprint(X509* certificate) {
    std::vector<std::uint8_t> digest;
    CngDigest(CertDer(certificate), "SHA256", digest);
    std::string text = HexLower(digest.data(), digest.size());
    // HexLower gives lower case, which is raised byte by byte, so a 32-byte SHA-256 digest becomes
    // 64 upper-case hex digits.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string CertThumbprint(X509* certificate) {
    std::vector<std::uint8_t> digest;
    CngDigest(CertDer(certificate), "SHA1", digest);
    // A 20-byte SHA-1 digest gives 40 lower-case hex digits, the form stored under the record's
    // certHash key.
    return HexLower(digest.data(), digest.size());
}
