#pragma once
// Certificates, keys and PFX files made with OpenSSL at test time: a root CA, an intermediate,
// end-entity certificates with chosen serials, subjects, string types and validity times, and
// PFX files in the encodings that real tools write.

#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace TestPki {

enum class KeyKind { Rsa2048, EcP256 };

// A process-wide cached key: RSA 2048 generation is slow, so each (kind, slot) pair is made once.
std::shared_ptr<EVP_PKEY> CachedKey(KeyKind kind, int slot = 0);

// One name entry: a short name ("C", "O", "CN", "emailAddress"...), its value as UTF-8 bytes and
// the ASN.1 string type it is stored as (V_ASN1_UTF8STRING, V_ASN1_PRINTABLESTRING, ...).
struct NameEntry {
    std::string field;
    std::string value;
    int stringType = V_ASN1_UTF8STRING;
};

// A validity time: "YYMMDDhhmmssZ" is written as UTCTime, "YYYYMMDDhhmmssZ" as GeneralizedTime
// (the type follows the length, whatever the year).
struct CertSpec {
    std::vector<NameEntry> subject = {{"C", "TW", V_ASN1_PRINTABLESTRING},
                                      {"O", "Example", V_ASN1_UTF8STRING},
                                      {"CN", "Alice", V_ASN1_UTF8STRING}};
    std::vector<std::uint8_t> serial = {0x0A, 0x1B};  // big-endian bytes; empty means 0
    std::string notBefore = "250101000000Z";
    std::string notAfter = "300101000000Z";
    KeyKind keyKind = KeyKind::Rsa2048;
    int keySlot = 0;
    bool isCa = false;
};

struct TestCert {
    std::shared_ptr<X509> certificate;
    std::shared_ptr<EVP_PKEY> key;

    X509* Get() const { return certificate.get(); }
    std::string Der() const;
    std::string Pem() const;
    std::string KeyPem() const;
    // SHA-256 over the DER encoding, 64 upper-case hex digits, computed here independently.
    std::string Fingerprint() const;
};

// Signed by the issuer, or self-signed when there is none.
TestCert MakeCert(const CertSpec& wanted, const TestCert* issuer = nullptr);

// Root CA -> intermediate CA -> end entity (RSA keys in slots 1, 2 and 0).
struct Chain {
    TestCert root;
    TestCert intermediate;
    TestCert leaf;
};
Chain MakeChain(const CertSpec& leafSpec = {});

enum class PfxEncoding {
    OpenSsl3Default,  // PBES2 AES-256-CBC for key and certificates, SHA-256 MAC
    Legacy,           // PBE-SHA1-3DES key, PBE-SHA1-RC2-40 certificates, SHA-1 MAC
    NoMac,            // OpenSSL 3's default encryption, no integrity MAC
};

struct PfxSpec {
    PfxEncoding encoding = PfxEncoding::OpenSsl3Default;
    bool withKey = true;
    bool withCertificate = true;
    std::vector<const TestCert*> chain;  // extra certificates after the end entity
    std::string friendlyName;
};

// The DER bytes of a PFX of the certificate (and its key) under the password.
std::string MakePfx(const TestCert& cert, const std::string& password, const PfxSpec& wanted = {});

// The same through the "openssl pkcs12 -export" command line (legacy adds "-legacy"); the PFX
// is written to pfxPath. Throws when the command fails.
void ExportPfxWithOpenSslCommand(const TestCert& cert, const std::string& password, bool legacy,
                                 const std::string& pfxPath, const std::string& workFolder);

// What "openssl pkcs12 -info -noout" says of the PFX (standard output and error together), for
// tests that check how a PFX is encoded. legacy adds "-legacy".
std::string OpenSslPkcs12Info(const std::string& der, const std::string& password, bool legacy,
                              const std::string& workFolder);

}  // namespace TestPki
