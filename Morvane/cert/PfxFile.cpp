/*
 * Reads, checks and rewrites PFX files on disk for the password change. VerifyPfxFile reads the
 * whole file, decodes it and checks its MAC through LoadPkcs12, then parses it. It compares the
 * certificate's serial using VerifiedSerialText. ChangePfxFilePassword runs that check, reads and
 * decodes the file again, re-protects the structure, encodes it and replaces the file. Each
 * returns 0 or an ErrorCode value as an int.
 */
#include "cert/PfxFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/err.h>

#include <cerrno>

#include "TovixUtil.h"
#include "cert/CertRecord.h"
#include "cert/Pkcs12.h"
#include "util/ErrorCodes.h"
#include "util/UniqueFd.h"
#include "util/UserPaths.h"

namespace {
constexpr int Code(ErrorCode code) { return static_cast<int>(code); }
}  // namespace

bool IsExistingFile(const std::u16string& path) {
    struct stat info {};
    const std::string native = TovixUtil::WideToUtf8(path);
    // An empty converted path fails before stat; only a directory is excluded, so a device or
    // socket also counts as a file.
    return !native.empty() && ::stat(native.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool ReadWholeFile(const std::u16string& path, std::vector<std::uint8_t>& bytes) {
    const std::string native = TovixUtil::WideToUtf8(path);
    // O_CLOEXEC keeps the descriptor out of child processes, and O_NOCTTY stops a terminal device
    // becoming the controlling terminal; UniqueFd closes it on every return.
    const UniqueFd fd(::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd) return false;
    bytes.clear();
    std::uint8_t buffer[16384];
    for (;;) {
        const ssize_t count = ::read(fd.Get(), buffer, sizeof buffer);
        // A read interrupted by a signal is retried; an empty file reads as true with no bytes.
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return false;
        if (count == 0) return true;
        bytes.insert(bytes.end(), buffer, buffer + count);
    }
}

std::string VerifiedSerialText(X509* certificate) {
    std::string hex = SerialHexText(certificate);
    // Trace: "-00A1B" has sign 1 and its first digit at 3, so two zeros are erased and "-A1B"
    // remains; "00" has no non-zero digit and gives "0".
    const std::size_t sign = !hex.empty() && hex.front() == '-' ? 1 : 0;
    const std::size_t firstDigit = hex.find_first_not_of('0', sign);
    if (firstDigit == std::string::npos) return "0";
    hex.erase(sign, firstDigit - sign);
    return hex;
}

int VerifyPfxFile(const std::u16string& path, const std::string& password,
                  const std::string& expectedSerial) {
    try {
        std::vector<std::uint8_t> bytes;
        if (!ReadWholeFile(path, bytes)) return Code(ErrorCode::NoReadPermission);
        UniquePkcs12 structure;
        // LoadPkcs12 returns its own nonzero code: ReadPfxFailed when the bytes are not PKCS#12,
        // WrongPfxPassword when the MAC fails.
        if (const int code = LoadPkcs12(bytes.data(), bytes.size(), password, structure)) {
            return code;
        }
        Pkcs12Contents contents;
        // A PFX holding only a key has nothing to verify: it is not the PFX that is asked for.
        if (!ParsePkcs12(structure.get(), password, contents) || !contents.certificate) {
            ERR_clear_error();
            return Code(ErrorCode::ReadPfxFailed);
        }
        // An empty expected serial skips the comparison; the comparison is exact, so letter case
        // matters.
        if (!expectedSerial.empty() &&
            VerifiedSerialText(contents.certificate.get()) != expectedSerial) {
            return Code(ErrorCode::PfxCertMismatch);
        }
        return 0;
    } catch (const std::exception&) {
        return Code(ErrorCode::NoReadPermission);
    }
}

int ChangePfxFilePassword(const std::u16string& path, const std::string& oldPassword,
                          const std::string& newPassword, const std::string& expectedSerial) {
    // The verify step checks the password and the serial, so a wrong one of either stops here
    // before anything is written.
    if (const int code = VerifyPfxFile(path, oldPassword, expectedSerial)) return code;
    std::vector<std::uint8_t> bytes;
    try {
        // The file is read again here; an empty file, or any failure to read it now, is
        // ReadPfxFailed.
        if (!ReadWholeFile(path, bytes) || bytes.empty()) return Code(ErrorCode::ReadPfxFailed);
    } catch (const std::exception&) {
        return Code(ErrorCode::ReadPfxFailed);
    }
    UniquePkcs12 structure;
    // Decoding again with the MAC check gives the structure that is re-protected in place.
    if (const int code = LoadPkcs12(bytes.data(), bytes.size(), oldPassword, structure)) {
        return code;
    }
    if (const int code = ChangePkcs12Password(structure.get(), oldPassword, newPassword)) {
        return code;
    }
    std::vector<std::uint8_t> encoded;
    // EncodePkcs12 yields 9999 when encoding fails or 1214107 when no bytes come out.
    if (const int code = EncodePkcs12(structure.get(), encoded)) return code;
    std::string native;
    try {
        native = TovixUtil::WideToUtf8(path);
    } catch (const std::exception&) {
        // A conversion failure here is NoReadPermission; the new encoding exists by now, but
        // nothing has been written.
        return Code(ErrorCode::NoReadPermission);
    }
    // Whole or not at all: a temporary file beside the old one, synced, then renamed over it.
    if (!ReplaceFileAtomically(native, encoded.data(), encoded.size())) {
        return Code(ErrorCode::OpenFileForWriteFailed);
    }
    return 0;
}
