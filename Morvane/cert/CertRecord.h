#pragma once
// CertRecord: the text description of one X.509 certificate, built from OpenSSL's view of it.
// The store queries build one per candidate certificate and the certificate filters test it.

#include <openssl/x509.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>

// Keys set by BuildCertRecord, in the order it sets them.
namespace CertRecordKey {
inline constexpr std::string_view CommonName = "cn";
inline constexpr std::string_view Subject = "subject";
inline constexpr std::string_view Serial = "serial";
inline constexpr std::string_view NotBefore = "notBefore";
inline constexpr std::string_view NotAfter = "notAfter";
inline constexpr std::string_view Issuer = "issuer";
inline constexpr std::string_view CertHash = "certHash";  // SHA-1 thumbprint, 40 lower-case hex
}  // namespace CertRecordKey

// An ordered map from key to value text; a key that was never set reads as the empty text
// (the filters rely on that for "classLevel").
struct CertRecord {
    std::map<std::string, std::string, std::less<>> values;

    const std::string& Value(std::string_view key) const;
    void Set(std::string_view key, std::string value);
};

// Fills the record from a certificate the caller owns; returns 0. Throws std::runtime_error
// "Failed to encode certificate to DER format" when the certificate has no DER form (the keys set
// before that stay), std::out_of_range for a name without entries, std::invalid_argument or
// std::out_of_range for a malformed validity time.
int BuildCertRecord(X509* certificate, CertRecord& record);

// A certificate time as 14 digits YYYYMMDDhhmmss of local time; empty for a type other than
// UTCTime/GeneralizedTime or a year of 1900 or earlier. UTCTime years are 2000 + YY, always.
std::string CertTimeToLocalText(const ASN1_TIME* time);

// The string bytes of the first entry with the NID as stored (no conversion), or the empty text.
std::string NameEntryText(X509_NAME* name, int nid);

// The one-line form of the name without its leading "/", every "/" turned into ",":
// C=TW,O=Example CA,CN=A123. Throws std::out_of_range for a name without entries.
std::string NameToCommaText(X509_NAME* name);

// X509_NAME_oneline of the name into a zero-filled buffer of the given size (entries that do not
// fit are left out).
std::string OneLineName(X509_NAME* name, int bufferSize);

// BN_bn2hex of the serial: upper-case hex in whole bytes, "0" for zero, "-" for a negative one.
std::string SerialHexText(X509* certificate);
