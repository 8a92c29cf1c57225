#pragma once
// TovixUtil: the per-message operations object of the portal bridge. One is created for every
// web message and holds that message's status; every certificate, PFX, store, path, Base64 and
// conversion operation that a bridge method calls is a member, implemented in the subsystem
// folder that owns it (util/, cert/, store/).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/ErrorCodes.h"

struct CertRecord;
struct CertInfoDto;
class BridgeWindow;
class UserCertStore;
struct PKCS12_st;

// The status pair of one message: 0 and "成功" until an operation sets something else.
// The message is held as UTF-8 (the page and the log both need it so).
struct OperationStatus {
    std::int32_t errorCode = 0;
    std::string errorMsg = ErrorMessage(ErrorCode::Success);
};

class TovixUtil {
public:
    TovixUtil() = default;
    TovixUtil(const TovixUtil&) = delete;
    TovixUtil& operator=(const TovixUtil&) = delete;

    const OperationStatus& Status() const { return m_status; }
    void SetStatus(ErrorCode code);
    bool Succeeded() const { return m_status.errorCode == 0; }

    // ---- Text conversions (util/TextCodec.cpp); throw std::runtime_error on bad input ----
    static std::u16string Big5ToWide(std::string_view big5);
    static std::u16string Utf8ToWide(std::string_view utf8);
    static std::string WideToUtf8(std::u16string_view wide);
    static std::string Big5ToUtf8(std::string_view big5);
    static std::string Utf8ToBig5(std::string_view utf8);
    // Strict UTF-8 decoder; throws std::range_error on malformed input.
    static std::u16string DecodeUtf8(std::string_view utf8);
    static std::string BoolText(bool value) { return value ? "true" : "false"; }

    // ---- Base64 (util/Base64.cpp) ----
    // Lenient decoder; an input without any Base64 symbol sets 1214010 and returns nothing.
    std::vector<std::uint8_t> Base64Decode(std::string_view text);

    // ---- Files (util/SecureFiles.cpp) ----
    void CreateFolderChain(std::string_view utf8Path);
    void WriteFileData(std::string_view utf8Path, const std::uint8_t* data, std::size_t count);
    // The path arrives as Big-5 text; it is turned back into the native UTF-8 path first.
    void DeleteDataFile(std::string_view big5Path);

    // ---- Certificates and PFX containers (cert/) ----
    // Paths are the page's UTF-8 texts; passwords are passed to OpenSSL as their UTF-8 bytes.
    // Each sets the status as the PFX container rules say and never throws for a failure.
    // The summary of the PFX's certificate (four empty texts unless the status is 0): 1212010,
    // 1212012 (unreadable, not PKCS#12, no certificate in it) or 1212013 (wrong password).
    CertInfoDto ReadPfxSummary(std::string_view utf8Path, const std::string& password);
    // The whole file in Base64 (no password needed): 1212010, 1212011 or 1212014.
    std::string ReadPfxAsBase64(std::string_view utf8Path);
    // SHA-256 fingerprint of the PFX's certificate, 64 upper-case hex digits: 1212010, 1212011
    // or 1212014 (not PKCS#12, wrong password, no certificate in it).
    std::string PfxFingerprint(std::string_view utf8Path, const std::string& password);
    // Whether the fingerprint equals certHash exactly: (0, "成功") or 1214110.
    bool ComparePfxFileCert(std::string_view utf8Path, const std::string& password,
                            const std::string& certHash);
    // Rewrites the file under the new password (whole or not at all); returns the status code:
    // 0, 1212013, 1214105 or 1214111.
    std::int32_t ChangePfxPassword(std::string_view utf8Path, const std::string& oldPassword,
                                   const std::string& newPassword,
                                   const std::string& expectedSerial);

    // ---- Identity codes (cert/IdentityCode.cpp) ----
    // SHA-256 over the UTF-16LE bytes of businessNo + apiVersion + hashKeyNo + verifyNo +
    // memberNo + "TovixPFX" + hashKey, 64 upper-case hex digits. On failure: 1212001 and empty.
    std::u16string GenerateIdentifyNo(const std::string& businessNo, const std::string& verifyNo,
                                      const std::string& apiVersion, const std::string& hashKeyNo,
                                      const std::string& hashKey, const std::string& memberNo);

    // ---- The user's certificate store (store/) ----
    // The personal certificates ("MY") of the user's NSS database; each operation below opens the
    // store itself and reports through the status.
    // Builds the record of one DER certificate of the store; 0 when the record was built.
    int StoreCertToRecord(const std::vector<std::uint8_t>& der, CertRecord& record);
    // The records of the store's personal certificates, in the store's order (unreadable ones
    // are skipped).
    std::vector<CertRecord> CollectStoreRecords(const UserCertStore& store);
    // Keeps the candidates valid now that pass the filter and picks the newest; its code.
    int SelectCertificate(std::string_view certFilter, std::vector<CertRecord> candidates,
                          CertRecord& chosen);
    std::optional<CertInfoDto> GetStoreCertInfo(std::string_view certFilter);
    // Every certificate of the PFX into the store that fits it; a root only when the user says
    // yes to the window's question (declining still counts as a successful import).
    bool ImportPfxToStore(const std::uint8_t* data, std::size_t count,
                          const std::u16string& password, BridgeWindow& window);
    bool ImportPfxFileToStore(const std::u16string& path, const std::u16string& password,
                              BridgeWindow& window);
    // The personal certificate with this SHA-1 thumbprint (hex, any case) and its key as a
    // PKCS#12 object protected by the password; its code.
    int ExportStoreCert(std::string_view certHash, std::string_view password,
                        std::unique_ptr<PKCS12_st, void (*)(PKCS12_st*)>& pkcs12,
                        CertRecord& record);
    // The selected certificate with its key as PFX in Base64; empty on failure.
    std::string QueryStorePfx(std::string_view certFilter, std::string_view password);
    // The selected certificate with its key written as a PFX file; the status code.
    int ExportStoreCertToFile(std::string_view certFilter, std::string_view utf8Path,
                              std::string_view password);
    // The SHA-256 fingerprint of the selected certificate; empty on failure.
    std::string StoreCertFingerprint(std::string_view certFilter, std::string_view password);
    bool CompareStoreCert(std::string_view certFilter, std::string_view certHash,
                          std::string_view password);

private:
    OperationStatus m_status;
};
