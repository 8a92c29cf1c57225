/*
 * Builds certificates and PKCS#12 files with OpenSSL for tests. MakeCert turns a CertSpec into a
 * signed certificate: it takes a cached key, sets version, serial, names and validity, adds
 * extensions, then signs with the issuer's key or its own, and MakeChain stacks three such calls
 * into root, intermediate and leaf. MakePfx packs a TestCert into DER PKCS#12 in one of three
 * encodings, while the two command helpers drive the openssl command line with the password passed
 * through an environment variable. Every OpenSSL failure goes through Check, which prints the
 * error queue and throws.
 */
#include "support/TestPki.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace TestPki {
namespace {

// The exception only names the step, so OpenSSL's own reasons are printed to standard error first.
void Check(bool ok, const char* what) {
    if (!ok) {
        ERR_print_errors_fp(stderr);
        throw std::runtime_error(std::string("TestPki: ") + what);
    }
}

// RC2-40 and single-DES-era algorithms of the legacy encoding live in the legacy provider.
void LoadProviders() {
    // A function-local static loads both providers once per process and unloads them in reverse
    // order at exit; the default provider is loaded explicitly because loading a provider by hand
    // stops OpenSSL from loading the default one implicitly.
    struct LoadedProviders {
        OSSL_PROVIDER* defaultProvider;
        OSSL_PROVIDER* legacyProvider;
        ~LoadedProviders() {
            OSSL_PROVIDER_unload(legacyProvider);
            OSSL_PROVIDER_unload(defaultProvider);
        }
    };
    static const LoadedProviders providers{OSSL_PROVIDER_load(nullptr, "default"),
                                           OSSL_PROVIDER_load(nullptr, "legacy")};
    (void)providers;
}

// Throws when generation returned null; otherwise the key is freed with EVP_PKEY_free when its
// last owner goes away.
std::shared_ptr<EVP_PKEY> Share(EVP_PKEY* key) {
    Check(key != nullptr, "key generation");
    return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

// Text copies the memory BIO's contents into a string, so the result stays valid after the
// destructor frees the BIO.
struct BioText {
    BIO* bio = BIO_new(BIO_s_mem());
    ~BioText() { BIO_free(bio); }
    std::string Text() const {
        char* data = nullptr;
        const long length = BIO_get_mem_data(bio, &data);
        return std::string(data, static_cast<std::size_t>(length));
    }
};

void SetTime(X509* certificate, const std::string& text, bool notBefore) {
    ASN1_TIME* time = ASN1_TIME_new();
    Check(time != nullptr, "time");
    // Only the length picks the type: 250101000000Z has 13 characters and becomes UTCTime,
    // 20400101000000Z has 15 and becomes GeneralizedTime; the type is assigned after
    // ASN1_STRING_set, which stores only the bytes.
    const int type = text.size() == 13 ? V_ASN1_UTCTIME : V_ASN1_GENERALIZEDTIME;
    const bool set = ASN1_STRING_set(time, text.data(), static_cast<int>(text.size())) == 1;
    time->type = type;
    const bool stored = set && (notBefore ? X509_set1_notBefore(certificate, time)
                                          : X509_set1_notAfter(certificate, time)) == 1;
    // The set1 calls copy the time, so the local one is freed before Check can throw.
    ASN1_TIME_free(time);
    Check(stored, "validity time");
}

void SetSerial(X509* certificate, const std::vector<std::uint8_t>& bytes) {
    // The bytes are read big-endian, so {0x0A, 0x1B} gives serial 2587 and an empty vector gives
    // 0.
    BIGNUM* number = BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr);
    Check(number != nullptr, "serial");
    ASN1_INTEGER* serial = BN_to_ASN1_INTEGER(number, nullptr);
    BN_free(number);
    Check(serial != nullptr && X509_set_serialNumber(certificate, serial) == 1, "serial");
    ASN1_INTEGER_free(serial);
}

// Entries are appended at the end (position -1) in vector order, each under its own string type,
// such as C as PrintableString; the caller frees the returned name.
X509_NAME* BuildName(const std::vector<NameEntry>& entries) {
    X509_NAME* name = X509_NAME_new();
    Check(name != nullptr, "name");
    for (const NameEntry& entry : entries) {
        Check(X509_NAME_add_entry_by_txt(name, entry.field.c_str(), entry.stringType,
                                         reinterpret_cast<const unsigned char*>(entry.value.data()),
                                         static_cast<int>(entry.value.size()), -1, 0) == 1,
              "name entry");
    }
    return name;
}

void AddExtension(X509* certificate, X509V3_CTX& context, int nid, const char* value) {
    // No configuration database is needed because every value passed is a literal; the context
    // supplies the certificates that hash and keyid values are derived from.
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    Check(extension != nullptr, "extension");
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    Check(added, "extension");
}

std::string WriteTemp(const std::string& folder, const std::string& name,
                      const std::string& bytes) {
    const std::string path = folder + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    Check(static_cast<bool>(out), "temporary file");
    return path;
}

// Any nonzero status from pclose throws with the command and its output, so callers append 2>&1 to
// get the tool's error text into that message.
std::string RunCommand(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    Check(pipe != nullptr, "popen");
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    const int status = ::pclose(pipe);
    if (status != 0)
        throw std::runtime_error("TestPki: command failed: " + command + "\n" + output);
    return output;
}

}  // namespace

// One lock guards the map, so concurrent callers generate each (kind, slot) key only once;
// operator[] inserts an empty pointer for a new pair, which is then filled. Every certificate made
// with the same pair shares one key object.
std::shared_ptr<EVP_PKEY> CachedKey(KeyKind kind, int slot) {
    static std::mutex mutex;
    static std::map<std::pair<KeyKind, int>, std::shared_ptr<EVP_PKEY>> keys;
    const std::lock_guard<std::mutex> lock(mutex);
    auto& key = keys[{kind, slot}];
    if (!key) {
        key = kind == KeyKind::Rsa2048 ? Share(EVP_RSA_gen(2048)) : Share(EVP_EC_gen("P-256"));
    }
    return key;
}

std::string TestCert::Der() const {
    unsigned char* bytes = nullptr;
    // i2d_X509 allocates the buffer because bytes starts null; it is copied into a string and
    // freed with OPENSSL_free.
    const int length = i2d_X509(certificate.get(), &bytes);
    Check(length > 0, "DER");
    std::string der(reinterpret_cast<char*>(bytes), static_cast<std::size_t>(length));
    OPENSSL_free(bytes);
    return der;
}

std::string TestCert::Pem() const {
    BioText out;
    Check(PEM_write_bio_X509(out.bio, certificate.get()) == 1, "PEM");
    return out.Text();
}

std::string TestCert::KeyPem() const {
    BioText out;
    Check(PEM_write_bio_PrivateKey(out.bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "key PEM");
    return out.Text();
}

std::string TestCert::Fingerprint() const {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    Check(X509_digest(certificate.get(), EVP_sha256(), digest, &length) == 1, "digest");
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    // Each digest byte gives two upper-case hex digits, high nibble first, so 0xA7 becomes A7 and
    // the 32-byte SHA-256 digest becomes 64 characters.
    for (unsigned int i = 0; i < length; ++i) {
        text.push_back(digits[digest[i] >> 4]);
        text.push_back(digits[digest[i] & 0x0F]);
    }
    return text;
}

TestCert MakeCert(const CertSpec& wanted, const TestCert* issuer) {
    TestCert made;
    made.key = CachedKey(wanted.keyKind, wanted.keySlot);
    X509* raw = X509_new();
    Check(raw != nullptr, "X509_new");
    // The shared pointer owns the certificate at once, so it is freed if any later Check throws.
    made.certificate = std::shared_ptr<X509>(raw, X509_free);
    X509* certificate = made.certificate.get();
    Check(X509_set_version(certificate, X509_VERSION_3) == 1, "version");
    SetSerial(certificate, wanted.serial);
    X509_NAME* subject = BuildName(wanted.subject);
    Check(X509_set_subject_name(certificate, subject) == 1, "subject");
    X509_NAME_free(subject);
    // With no issuer the issuer name is the certificate's own subject, which makes it self-signed.
    Check(X509_set_issuer_name(certificate, issuer ? X509_get_subject_name(issuer->Get())
                                                   : X509_get_subject_name(certificate)) == 1,
          "issuer");
    SetTime(certificate, wanted.notBefore, true);
    SetTime(certificate, wanted.notAfter, false);
    Check(X509_set_pubkey(certificate, made.key.get()) == 1, "public key");

    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The issuer certificate, or the certificate itself when self-signed, is where the authority
    // key identifier is taken from.
    X509V3_set_ctx(&context, issuer ? issuer->Get() : certificate, certificate, nullptr, nullptr,
                   0);
    if (wanted.isCa) {
        AddExtension(certificate, context, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(certificate, context, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(certificate, context, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(certificate, context, NID_key_usage, "critical,digitalSignature");
    }
    // The hash form is derived from the public key, so X509_set_pubkey must already have run.
    AddExtension(certificate, context, NID_subject_key_identifier, "hash");
    if (issuer != nullptr) {
        // Only issued certificates get an authority key identifier, copied from the issuer's
        // subject key identifier.
        AddExtension(certificate, context, NID_authority_key_identifier, "keyid:always");
    }
    EVP_PKEY* signer = issuer ? issuer->key.get() : made.key.get();
    // Signing comes last because the signature covers every field set above.
    Check(X509_sign(certificate, signer, EVP_sha256()) > 0, "signature");
    return made;
}

Chain MakeChain(const CertSpec& leafSpec) {
    Chain chain;
    CertSpec root;
    root.subject = {{"C", "TW", V_ASN1_PRINTABLESTRING},
                    {"O", "Example", V_ASN1_UTF8STRING},
                    {"CN", "Example Root CA", V_ASN1_UTF8STRING}};
    root.serial = {0x01};
    root.notBefore = "20200101000000Z";
    root.notAfter = "20400101000000Z";
    root.isCa = true;
    root.keySlot = 1;
    chain.root = MakeCert(root);

    // The intermediate keeps the root's validity and CA flag and changes only the last name entry
    // (the CN), the serial to 2 and the key slot to 2.
    CertSpec intermediate = root;
    intermediate.subject.back().value = "Example Issuing CA";
    intermediate.serial = {0x02};
    intermediate.keySlot = 2;
    chain.intermediate = MakeCert(intermediate, &chain.root);

    chain.leaf = MakeCert(leafSpec, &chain.intermediate);
    return chain;
}

std::string MakePfx(const TestCert& cert, const std::string& password, const PfxSpec& wanted) {
    // The legacy PBE algorithms chosen below are only available through the legacy provider.
    LoadProviders();
    int keyNid = NID_aes_256_cbc;
    int certNid = NID_aes_256_cbc;
    const EVP_MD* macDigest = EVP_sha256();
    if (wanted.encoding == PfxEncoding::Legacy) {
        keyNid = NID_pbe_WithSHA1And3_Key_TripleDES_CBC;
        certNid = NID_pbe_WithSHA1And40BitRC2_CBC;
        macDigest = EVP_sha1();
    }
    STACK_OF(X509)* chain = sk_X509_new_null();
    Check(chain != nullptr, "chain");
    for (const TestCert* extra : wanted.chain) sk_X509_push(chain, extra->Get());
    // A mac_iter of -1 makes PKCS12_create_ex omit its own MAC, so the MAC is added below with the
    // chosen digest, or not at all for NoMac; an empty friendly name, an excluded key or
    // certificate and an empty chain are all passed as null.
    PKCS12* pfx = PKCS12_create_ex(
        password.c_str(), wanted.friendlyName.empty() ? nullptr : wanted.friendlyName.c_str(),
        wanted.withKey ? cert.key.get() : nullptr, wanted.withCertificate ? cert.Get() : nullptr,
        sk_X509_num(chain) > 0 ? chain : nullptr, keyNid, certNid, PKCS12_DEFAULT_ITER, -1, 0,
        nullptr, nullptr);
    sk_X509_free(chain);  // the certificates themselves belong to their TestCert
    Check(pfx != nullptr, "PKCS12_create");
    // On failure the PKCS12 structure is freed before Check throws.
    if (wanted.encoding != PfxEncoding::NoMac &&
        PKCS12_set_mac(pfx, password.c_str(), -1, nullptr, 0, PKCS12_DEFAULT_ITER, macDigest) !=
            1) {
        PKCS12_free(pfx);
        Check(false, "PKCS12_set_mac");
    }
    unsigned char* bytes = nullptr;
    const int length = i2d_PKCS12(pfx, &bytes);
    PKCS12_free(pfx);
    Check(length > 0, "i2d_PKCS12");
    std::string der(reinterpret_cast<char*>(bytes), static_cast<std::size_t>(length));
    OPENSSL_free(bytes);
    return der;
}

void ExportPfxWithOpenSslCommand(const TestCert& cert, const std::string& password, bool legacy,
                                 const std::string& pfxPath, const std::string& workFolder) {
    // The certificate and key are written as PEM into the work folder, overwriting files left by
    // an earlier call.
    const std::string certPath = WriteTemp(workFolder, "export-cert.pem", cert.Pem());
    const std::string keyPath = WriteTemp(workFolder, "export-key.pem", cert.KeyPem());
    ::setenv("MORVANE_TEST_PFX_PASSWORD", password.c_str(), 1);
    // The -passout env: form reads the password from the variable set just before, so it does not
    // appear in the command text.
    RunCommand("openssl pkcs12 -export -in '" + certPath + "' -inkey '" + keyPath + "' -out '" +
               pfxPath + "' -passout env:MORVANE_TEST_PFX_PASSWORD" + (legacy ? " -legacy" : "") +
               " 2>&1");
    ::unsetenv("MORVANE_TEST_PFX_PASSWORD");
}

std::string OpenSslPkcs12Info(const std::string& der, const std::string& password, bool legacy,
                              const std::string& workFolder) {
    const std::string path = WriteTemp(workFolder, "info.pfx", der);
    ::setenv("MORVANE_TEST_PFX_PASSWORD", password.c_str(), 1);
    // 2>&1 merges the tool's error output into the returned text, which tests inspect for the
    // encoding details.
    std::string output = RunCommand("openssl pkcs12 -info -noout -in '" + path +
                                    "' -passin env:MORVANE_TEST_PFX_PASSWORD" +
                                    (legacy ? " -legacy" : "") + " 2>&1");
    ::unsetenv("MORVANE_TEST_PFX_PASSWORD");
    return output;
}

}  // namespace TestPki
