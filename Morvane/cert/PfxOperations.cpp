// TovixUtil's operations on PFX files: summary, Base64 content, fingerprint, comparison and
// password change. They report through the status and never throw for a failure.
#include <openssl/asn1.h>
#include <openssl/err.h>

#include <cstdio>
#include <stdexcept>

#include "TovixUtil.h"
#include "cert/CertDigest.h"
#include "cert/CertFilter.h"
#include "cert/CertInfoDto.h"
#include "cert/CertRecord.h"
#include "cert/PfxFile.h"
#include "cert/Pkcs12.h"
#include "util/Encoding.h"

namespace {

// ASN1_TIME_print's form ("Jan  1 00:00:00 2030 GMT", or "Bad time value"), at most 255 bytes.
std::string PrintedTime(BIO* bio, const ASN1_TIME* time) {
    // Emptying the BIO first keeps the notBefore text out of the notAfter read, since SummaryOf
    // reuses one BIO for both.
    BIO_reset(bio);
    ASN1_TIME_print(bio, time);
    char buffer[256] = {};
    // At most 255 bytes are read, so the buffer keeps room; a failed print or read gives an empty
    // text, and any queued error is dropped.
    const int count = BIO_read(bio, buffer, 255);
    ERR_clear_error();
    return count > 0 ? std::string(buffer, static_cast<std::size_t>(count)) : std::string();
}

CertInfoDto SummaryOf(X509* certificate) {
    // The common name is taken from the subject's one-line form, which is limited to 256 bytes.
    const std::string cn =
        CommonNameFromOneLine(OneLineName(X509_get_subject_name(certificate), 256));
    const UniqueBio bio(BIO_new(BIO_s_mem()));
    // The throw is caught by ReadPfxSummary and reported as ReadPfxFailed.
    if (!bio) throw std::runtime_error("BIO_new failed");
    std::string notBefore = PrintedTime(bio.get(), X509_get0_notBefore(certificate));
    std::string notAfter = PrintedTime(bio.get(), X509_get0_notAfter(certificate));
    return CertInfoDto(std::move(notBefore), std::move(notAfter), SerialHexText(certificate), cn);
}

}  // namespace

namespace {
// The bytes of an existing, readable file: FileNotFound or NoReadPermission otherwise. A path
// that is not UTF-8 throws std::range_error.
ErrorCode ReadPfxFile(std::string_view utf8Path, std::vector<std::uint8_t>& bytes) {
    const std::u16string path = TovixUtil::DecodeUtf8(utf8Path);
    if (!IsExistingFile(path)) return ErrorCode::FileNotFound;
    if (!ReadWholeFile(path, bytes)) return ErrorCode::NoReadPermission;
    return ErrorCode::Success;
}
}  // namespace

CertInfoDto TovixUtil::ReadPfxSummary(std::string_view utf8Path, const std::string& password) {
    // The status is set first; each return path below replaces it with its own.
    SetStatus(ErrorCode::Exception);
    try {
        const std::u16string path = DecodeUtf8(utf8Path);
        if (!IsExistingFile(path)) {
            SetStatus(ErrorCode::FileNotFound);
            return {};
        }
        std::vector<std::uint8_t> bytes;
        UniquePkcs12 structure;
        // A read failure and a non-PKCS#12 file both leave the structure empty, and both report
        // ReadPfxFailed.
        if (ReadWholeFile(path, bytes)) structure = DecodePkcs12(bytes.data(), bytes.size());
        if (!structure) {
            SetStatus(ErrorCode::ReadPfxFailed);
            return {};
        }
        Pkcs12Contents contents;
        // Parsing checks the password, so a wrong one is reported as WrongPfxPassword here, while
        // an undecodable file was already reported as ReadPfxFailed.
        if (!ParsePkcs12(structure.get(), password, contents)) {
            ERR_clear_error();
            SetStatus(ErrorCode::WrongPfxPassword);
            return {};
        }
        if (!contents.certificate) {  // a PFX holding only a key has nothing to summarise
            SetStatus(ErrorCode::ReadPfxFailed);
            return {};
        }
        CertInfoDto summary = SummaryOf(contents.certificate.get());
        SetStatus(ErrorCode::Success);
        return summary;
    } catch (const std::exception&) {
        SetStatus(ErrorCode::ReadPfxFailed);
        return {};
    }
}

std::string TovixUtil::ReadPfxAsBase64(std::string_view utf8Path) {
    // The status starts at Success; only a failed read, a non-PKCS#12 file or an exception changes
    // it.
    SetStatus(ErrorCode::Success);
    try {
        std::vector<std::uint8_t> bytes;
        if (const ErrorCode read = ReadPfxFile(utf8Path, bytes); read != ErrorCode::Success) {
            SetStatus(read);
            return {};
        }
        // Decoding only proves the bytes are PKCS#12; no password is asked for, and the file's own
        // bytes, not a re-encoding, are Base64-encoded.
        if (!DecodePkcs12(bytes.data(), bytes.size())) {
            SetStatus(ErrorCode::ParsePfxFailed);
            return {};
        }
        return Base64Encode(bytes.data(), bytes.size());
    } catch (const std::exception&) {
        SetStatus(ErrorCode::NoReadPermission);
        return {};
    }
}

std::string TovixUtil::PfxFingerprint(std::string_view utf8Path, const std::string& password) {
    SetStatus(ErrorCode::Exception);
    try {
        std::vector<std::uint8_t> bytes;
        if (const ErrorCode read = ReadPfxFile(utf8Path, bytes); read != ErrorCode::Success) {
            SetStatus(read);
            return {};
        }
        const UniquePkcs12 structure = DecodePkcs12(bytes.data(), bytes.size());
        Pkcs12Contents contents;
        // A failed parse prints OpenSSL's error queue to stderr, which also empties it; a null
        // structure skips parsing and leaves contents empty.
        if (structure && !ParsePkcs12(structure.get(), password, contents)) {
            ERR_print_errors_fp(stderr);
        }
        if (!contents.certificate) {  // not PKCS#12, wrong password, or only a key in it
            SetStatus(ErrorCode::ParsePfxFailed);
            return {};
        }
        std::string fingerprint = CertFingerprint(contents.certificate.get());
        SetStatus(ErrorCode::Success);
        return fingerprint;
    } catch (const std::exception&) {
        SetStatus(ErrorCode::NoReadPermission);
        return {};
    }
}

bool TovixUtil::ComparePfxFileCert(std::string_view utf8Path, const std::string& password,
                                   const std::string& certHash) {
    // This overwrites the status PfxFingerprint set, so a missing file or a wrong password also
    // ends as ComparePfxFailed.
    const bool equal = PfxFingerprint(utf8Path, password) == certHash;
    SetStatus(equal ? ErrorCode::Success : ErrorCode::ComparePfxFailed);
    return equal;
}

std::int32_t TovixUtil::ChangePfxPassword(std::string_view utf8Path, const std::string& oldPassword,
                                          const std::string& newPassword,
                                          const std::string& expectedSerial) {
    SetStatus(ErrorCode::Exception);
    // The code is preset so that a path DecodeUtf8 rejects, which throws before
    // ChangePfxFilePassword runs, falls to the default case.
    int code = static_cast<int>(ErrorCode::NoReadPermission);
    try {
        code =
            ChangePfxFilePassword(DecodeUtf8(utf8Path), oldPassword, newPassword, expectedSerial);
    } catch (const std::exception&) {
        // A path that is not UTF-8 cannot be opened: the change fails as a whole.
    }
    // Only success, a wrong password and another serial keep their own status; every other code,
    // such as NoReadPermission, ReadPfxFailed or an encoding failure, becomes
    // ChangePfxPasswordFailed.
    switch (code) {
        case 0:
            SetStatus(ErrorCode::Success);
            break;
        case static_cast<int>(ErrorCode::WrongPfxPassword):
            SetStatus(ErrorCode::WrongPfxPassword);
            break;
        case static_cast<int>(ErrorCode::PfxCertMismatch):
            SetStatus(ErrorCode::PfxCertMismatch);
            break;
        default:
            SetStatus(ErrorCode::ChangePfxPasswordFailed);
    }
    // The returned number is the status just set, so callers get the mapped code, not the raw one.
    return Status().errorCode;
}
