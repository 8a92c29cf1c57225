/*
 * Wraps OpenSSL's PKCS#12 calls behind ErrorCode results and owning pointers. DecodePkcs12 only
 * turns bytes into a structure, and LoadPkcs12 adds the MAC check with the password. ParsePkcs12
 * extracts the key and certificates after EnableLegacyAlgorithms. EncodePkcs12 turns a structure
 * back into DER, and CreatePkcs12 builds a new one protected with AES-256-CBC and a SHA-256 MAC.
 */
#include "cert/Pkcs12.h"

#include <openssl/err.h>
#include <openssl/provider.h>

#include <climits>

#include "util/ErrorCodes.h"

namespace {
constexpr int kCode(ErrorCode code) { return static_cast<int>(code); }
// Returned by EncodePkcs12 when the memory BIO holds no bytes after encoding.
constexpr int kEmptyEncoding = 1214107;

}  // namespace

void EnableLegacyAlgorithms() {
    // Loaded once, and handed back when the process ends (before OpenSSL's own clean-up, which
    // was registered earlier), so that leak checkers see every provider reference returned.
    struct LoadedProviders {
        OSSL_PROVIDER* defaultProvider;
        OSSL_PROVIDER* legacyProvider;
        ~LoadedProviders() {
            if (legacyProvider != nullptr) OSSL_PROVIDER_unload(legacyProvider);
            if (defaultProvider != nullptr) OSSL_PROVIDER_unload(defaultProvider);
        }
    };
    // Built once, on the first call, even with concurrent callers; a provider that fails to load
    // stays null and is skipped at unload.
    static const LoadedProviders providers{OSSL_PROVIDER_load(nullptr, "default"),
                                           OSSL_PROVIDER_load(nullptr, "legacy")};
    static const bool fipsOff = EVP_default_properties_enable_fips(nullptr, 0) == 1;
    (void)providers;
    (void)fipsOff;
}

UniquePkcs12 DecodePkcs12(const std::uint8_t* bytes, std::size_t length) {
    // BIO_new_mem_buf takes an int length, so larger inputs are refused rather than truncated.
    if (length > static_cast<std::size_t>(INT_MAX)) return nullptr;
    const UniqueBio bio(BIO_new_mem_buf(bytes, static_cast<int>(length)));
    if (!bio) return nullptr;
    // The memory BIO is read-only over the caller's bytes; on failure the queued decode errors are
    // dropped.
    UniquePkcs12 structure(d2i_PKCS12_bio(bio.get(), nullptr));
    if (!structure) ERR_clear_error();
    return structure;
}

int LoadPkcs12(const std::uint8_t* bytes, std::size_t length, const std::string& password,
               UniquePkcs12& structure) {
    UniquePkcs12 decoded = DecodePkcs12(bytes, length);
    if (!decoded) return kCode(ErrorCode::ReadPfxFailed);
    // Registers all ciphers and digests so that the MAC digest the file names can be found.
    OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
    // The password length is passed explicitly, so the empty string is checked as a zero-length
    // password.
    if (PKCS12_verify_mac(decoded.get(), password.c_str(), static_cast<int>(password.size())) !=
        1) {
        ERR_clear_error();
        return kCode(ErrorCode::WrongPfxPassword);
    }
    // The output is replaced only on success; on failure it keeps what it held.
    structure = std::move(decoded);
    return 0;
}

int EncodePkcs12(PKCS12* structure, std::vector<std::uint8_t>& bytes) {
    const UniqueBio bio(BIO_new(BIO_s_mem()));
    if (!bio || i2d_PKCS12_bio(bio.get(), structure) != 1) {
        ERR_clear_error();
        return kCode(ErrorCode::Exception);
    }
    char* data = nullptr;
    // The pointer points into the BIO's own memory, so the bytes are copied before the BIO is
    // freed at return.
    const long length = BIO_get_mem_data(bio.get(), &data);
    if (length <= 0 || data == nullptr) return kEmptyEncoding;
    bytes.assign(data, data + length);
    return 0;
}

bool ParsePkcs12(PKCS12* structure, const std::string& password, Pkcs12Contents& contents,
                 bool withOtherCertificates) {
    EnableLegacyAlgorithms();
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    STACK_OF(X509)* others = nullptr;
    // A null third-certificate pointer makes PKCS12_parse skip the other certificates.
    if (PKCS12_parse(structure, password.c_str(), &key, &certificate,
                     withOtherCertificates ? &others : nullptr) != 1) {
        return false;
    }
    // Ownership moves into contents only on success, replacing whatever it held; on failure
    // contents is unchanged and the error queue is left for the caller.
    contents.key.reset(key);
    contents.certificate.reset(certificate);
    contents.otherCertificates.reset(others);
    return true;
}

UniquePkcs12 CreatePkcs12(const std::string& password, EVP_PKEY* key, X509* certificate,
                          STACK_OF(X509) * chain, const std::string& friendlyName) {
    // Key and certificate parts both use AES-256-CBC with the default iteration count; an empty
    // friendly name is passed as null, and -1 leaves the MAC out so that PKCS12_set_mac adds it
    // next.
    UniquePkcs12 structure(PKCS12_create_ex(
        password.c_str(), friendlyName.empty() ? nullptr : friendlyName.c_str(), key, certificate,
        chain, NID_aes_256_cbc, NID_aes_256_cbc, PKCS12_DEFAULT_ITER, -1, 0, nullptr, nullptr));
    // A null salt of length 0 lets OpenSSL generate a salt of its default length; any failure
    // gives an empty result.
    if (!structure || PKCS12_set_mac(structure.get(), password.c_str(), -1, nullptr, 0,
                                     PKCS12_DEFAULT_ITER, EVP_sha256()) != 1) {
        ERR_clear_error();
        return nullptr;
    }
    return structure;
}
