// Exporting the user's certificate with its key as a PFX, and comparing its fingerprint.
#include <openssl/crypto.h>

#include <algorithm>
#include <cctype>

#include "cert/CertDigest.h"
#include "cert/CertRecord.h"
#include "cert/Pkcs12.h"
#include "store/ClassifyCertificate.h"
#include "store/PersonalStore.h"
#include "util/Encoding.h"

namespace {

using Pkcs12Holder = std::unique_ptr<PKCS12_st, void (*)(PKCS12_st*)>;

std::string UpperText(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// d2i_X509 advances only the local cursor; the result is null when the bytes are not a
// certificate.
UniqueX509 DecodeCertificate(const std::vector<std::uint8_t>& der) {
    const unsigned char* cursor = der.data();
    return UniqueX509(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
}

// The personal certificate whose SHA-1 thumbprint is the hex text (any case).
std::optional<std::vector<std::uint8_t>> FindByThumbprint(const UserCertStore& store,
                                                          std::string_view certHash) {
    // Both sides are compared upper-case, so a thumbprint in either case matches; certificates
    // whose digest cannot be made are skipped. A thumbprint match not classified EE, such as a CA
    // or root, does not end the search.
    const std::string wanted = UpperText(certHash);
    for (std::vector<std::uint8_t>& der : store.CertificateValues()) {
        std::vector<std::uint8_t> digest;
        if (!CngDigest(der, "SHA1", digest)) continue;
        if (UpperText(HexLower(digest.data(), digest.size())) != wanted) continue;
        const UniqueX509 certificate = DecodeCertificate(der);
        if (certificate && ClassifyCertificate(certificate.get()) == "EE") return std::move(der);
    }
    return std::nullopt;
}

// The selected certificate exported and encoded: the steps that the Base64, file and fingerprint
// exports share. False with the failing step's status.
bool ExportSelected(TovixUtil& util, std::string_view certFilter, std::string_view password,
                    Pkcs12Holder& pkcs12, std::vector<std::uint8_t>& bytes) {
    // Each failing step has already set the status; only a failure to encode the PKCS#12 is marked
    // Exception here.
    CertRecord chosen;
    if (!SearchPersonalStore(util, certFilter, chosen)) return false;
    CertRecord exported;
    if (util.ExportStoreCert(chosen.Value(CertRecordKey::CertHash), password, pkcs12, exported) !=
        0) {
        return false;
    }
    if (EncodePkcs12(pkcs12.get(), bytes) != 0) {
        util.SetStatus(ErrorCode::Exception);
        return false;
    }
    util.SetStatus(ErrorCode::Success);
    return true;
}

}  // namespace

int TovixUtil::ExportStoreCert(std::string_view certHash, std::string_view password,
                               std::unique_ptr<PKCS12_st, void (*)(PKCS12_st*)>& pkcs12,
                               CertRecord& record) {
    // Status starts as Exception, so every early return below reports it unless a step sets
    // another; only an unexportable key gets KeyNotExportable.
    SetStatus(ErrorCode::Exception);
    const std::optional<UserCertStore> store = OpenPersonalStore();
    if (!store) return Status().errorCode;
    const std::optional<std::vector<std::uint8_t>> der = FindByThumbprint(*store, certHash);
    if (!der) return Status().errorCode;

    SecretBytes pkcs8;
    if (store->ExportPrivateKey(*der, pkcs8) != UserCertStore::KeyExport::Exported) {
        SetStatus(ErrorCode::KeyNotExportable);
        return Status().errorCode;
    }
    const unsigned char* cursor = pkcs8.data();
    const UniqueEvpPkey key(d2i_AutoPrivateKey(nullptr, &cursor, static_cast<long>(pkcs8.size())));
    // The plaintext key bytes are wiped as soon as OpenSSL has decoded them, before any later step
    // can return.
    pkcs8.Wipe();
    const UniqueX509 certificate = DecodeCertificate(*der);
    if (!key || !certificate) return Status().errorCode;

    const std::string passwordText(password);
    // The PKCS#12 holds the one certificate and its key, with no chain.
    UniquePkcs12 created = CreatePkcs12(passwordText, key.get(), certificate.get(), nullptr);
    if (!created) return Status().errorCode;
    // Ownership moves to the caller's holder, which frees it with PKCS12_free; it is set even when
    // the check below fails.
    pkcs12 = Pkcs12Holder(created.release(), PKCS12_free);

    // Opening it again with the password proves that the page will be able to.
    Pkcs12Contents contents;
    if (ParsePkcs12(pkcs12.get(), passwordText, contents) && contents.certificate &&
        BuildCertRecord(contents.certificate.get(), record) == 0) {
        // Success needs both the reopen and a record built from its certificate; otherwise the
        // status stays Exception.
        SetStatus(ErrorCode::Success);
    }
    return Status().errorCode;
}

std::string TovixUtil::QueryStorePfx(std::string_view certFilter, std::string_view password) {
    SetStatus(ErrorCode::Exception);
    Pkcs12Holder pkcs12(nullptr, PKCS12_free);
    std::vector<std::uint8_t> bytes;
    if (!ExportSelected(*this, certFilter, password, pkcs12, bytes)) return {};
    // On failure the result is empty and the status tells why.
    return Base64Encode(bytes.data(), bytes.size());
}

int TovixUtil::ExportStoreCertToFile(std::string_view certFilter, std::string_view utf8Path,
                                     std::string_view password) {
    SetStatus(ErrorCode::Exception);
    Pkcs12Holder pkcs12(nullptr, PKCS12_free);
    std::vector<std::uint8_t> bytes;
    if (ExportSelected(*this, certFilter, password, pkcs12, bytes)) {
        // The file is written only after a successful export; the returned code is the status as
        // it stands after the write.
        WriteFileData(utf8Path, bytes.data(), bytes.size());
    }
    return Status().errorCode;
}

std::string TovixUtil::StoreCertFingerprint(std::string_view certFilter,
                                            std::string_view password) {
    SetStatus(ErrorCode::Exception);
    Pkcs12Holder pkcs12(nullptr, PKCS12_free);
    std::vector<std::uint8_t> bytes;
    // The export's own PKCS#12 is parsed again with the same password to reach its certificate; a
    // parse failure gives ParsePfxFailed, and a PKCS#12 without a certificate gives an empty
    // fingerprint.
    if (!ExportSelected(*this, certFilter, password, pkcs12, bytes)) return {};
    Pkcs12Contents contents;
    if (!ParsePkcs12(pkcs12.get(), std::string(password), contents)) {
        SetStatus(ErrorCode::ParsePfxFailed);
        return {};
    }
    return contents.certificate ? CertFingerprint(contents.certificate.get()) : std::string();
}

bool TovixUtil::CompareStoreCert(std::string_view certFilter, std::string_view certHash,
                                 std::string_view password) {
    const std::string fingerprint = StoreCertFingerprint(certFilter, password);
    // A fingerprint that could not be made never matches, not even an empty certHash.
    const bool equal = !fingerprint.empty() && fingerprint == certHash;
    // Any failure status from the export is replaced by StoreCertNotFound; the comparison is exact
    // text, case included, unlike the thumbprint search.
    SetStatus(equal ? ErrorCode::Success : ErrorCode::StoreCertNotFound);
    return equal;
}
