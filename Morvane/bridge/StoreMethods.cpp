// QueryIECert, GetIECertInfo, CompareIECert, ImportIECertWithPfxFile and ImportCertByMode: the
// methods that work on the user's certificate store.
#include <openssl/crypto.h>

#include "bridge/MethodCall.h"
#include "bridge/Methods.h"
#include "cert/CertInfoDto.h"
#include "cert/PfxSession.h"
#include "cert/SecretText.h"
#include "log/Logger.h"
#include "util/UserPaths.h"

namespace {

// A password in UTF-16 for the store import, wiped when it goes out of scope.
class WidePassword {
  public:
    // The UTF-8 password is decoded into UTF-16 once, and the object owns that copy.
    explicit WidePassword(const std::string& utf8) : m_text(TovixUtil::DecodeUtf8(utf8)) {}
    ~WidePassword() {
        // OPENSSL_cleanse overwrites the buffer in bytes, so 8 characters clear 16 bytes. An empty
        // text is skipped.
        if (!m_text.empty()) OPENSSL_cleanse(m_text.data(), m_text.size() * sizeof(char16_t));
    }
    // Copying is removed so the decoded password lives in one buffer only, the one the destructor
    // wipes.
    WidePassword(const WidePassword&) = delete;
    WidePassword& operator=(const WidePassword&) = delete;
    const std::u16string& Text() const { return m_text; }

  private:
    std::u16string m_text;
};

// Logs and parses the summary of the store certificate; the empty object when there is none.
nlohmann::json CertInfoAnswer(const MethodCall& call, const std::optional<CertInfoDto>& info) {
    // With no summary, the page gets an empty JSON object instead of a missing member.
    if (!info) return nlohmann::json::object();
    const std::u16string text = info->ToJsonText();
    LogInfo(call, u" certInfoDto : " + text);
    // The hand-written JSON text is converted back to UTF-8 and parsed, so the answer holds a
    // nested object, not a string. nlohmann::json::parse throws if that text is not valid JSON.
    return nlohmann::json::parse(TovixUtil::WideToUtf8(text));
}

// The answers of SavePfxFile and ImportCertByMode all go through here, with userPath as their only
// member and full logging.
void AnswerUserPath(const MethodCall& call, const std::string& userPath) {
    nlohmann::json answer;
    answer["userPath"] = userPath;
    PostAnswer(call, answer, AnswerLog::Full);
}

// The status is set before the empty userPath answer is posted.
void AnswerWithStatus(const MethodCall& call, ErrorCode code) {
    call.util.SetStatus(code);
    AnswerUserPath(call, "");
}

// Asks for a folder in save mode, with the cancel option and the close box turned off.
PathDialogRequest SaveFolderDialog() {
    PathDialogRequest request;
    request.saveMode = true;
    request.allowCancel = false;
    request.folderOnly = true;
    request.showCloseBox = false;
    return request;
}

// Saves the decoded PFX in the default folder or one the user picks, until a write succeeds or
// fails for a reason other than permission. Answers the page itself.
void SavePfxFile(MethodCall& call, const std::vector<std::uint8_t>& pfx) {
    // The dialog lives outside the loop, so a folder picked in one round becomes its starting path
    // in the next.
    PathDialogRequest dialog = SaveFolderDialog();
    const std::string expanded = ExpandUserPath(RequestText(call, "userPath"));
    LogItem(call, u"從接收訊息取得", u"userPath", expanded);
    // A default path that does not exist yet is created first, so the IsExistingFolder check below
    // can accept it.
    if (!expanded.empty()) call.util.CreateFolderChain(expanded);

    // A failed open for writing counts as missing permission. Once that code is the status, the
    // loop stops using the default folder.
    const auto noPermission = static_cast<std::int32_t>(ErrorCode::OpenFileForWriteFailed);
    while (true) {
        std::string folder;
        // The default folder is used only while it exists and the status does not hold the
        // permission code. For example, if the first write to the default folder fails that way,
        // the next round shows the dialog.
        if (IsExistingFolder(expanded) && call.util.Status().errorCode != noPermission) {
            LogInfo(call, u" 使用預設路徑產生PFX");
            dialog.path = expanded;
            folder = expanded;
        } else {
            LogInfo(call, u" 用使用者挑選的路徑產生PFX");
            const std::optional<std::string> chosen = call.window.RunPathDialog(dialog);
            // A cancelled dialog ends the call with UserCancelled and writes nothing.
            if (!chosen) {
                LogInfo(call, u" 使用者挑選路徑按下取消");
                return AnswerWithStatus(call, ErrorCode::UserCancelled);
            }
            // A choice that is not an existing folder ends the call with SaveFolderInvalid instead
            // of asking again.
            if (!IsExistingFolder(*chosen)) {
                LogError(call, u" 使用者挑選路徑不為資料夾目錄");
                return AnswerWithStatus(call, ErrorCode::SaveFolderInvalid);
            }
            dialog.path = *chosen;
            folder = *chosen;
        }

        const std::string memberNo = RequestText(call, "memberNo");
        LogItem(call, u"從接收訊息取得", u"memberNo", memberNo);
        // The file name is pcDefaultPfxName when the request has it, and memberNo otherwise. It is
        // read again in each round.
        const std::string fileName =
            OptionalRequestText(call, "pcDefaultPfxName").value_or(memberNo);
        LogItem(call, u"從接收訊息取得", u"pcDefaultPfxName", fileName);
        // A name with path parts is rejected, so the file can only land in the chosen folder.
        if (!IsPlainFileName(fileName)) {
            LogError(call, u" 檔案名稱不可包含路徑");
            return AnswerWithStatus(call, ErrorCode::SaveFolderInvalid);
        }
        const std::string filePath = PfxFileInFolder(folder, fileName);
        LogItem(call, u"產生", u"finalUserPath", filePath);
        LogInfo(call, u" 執行產生PFX檔案");
        call.util.WriteFileData(filePath, pfx.data(), pfx.size());

        // Only the permission failure leads to a retry: a warning is shown and the loop asks for
        // another folder. Any other write result falls through to the answer.
        if (call.util.Status().errorCode == noPermission) {
            LogError(call, u" 沒有在此位置儲存的權限");
            call.window.ShowMessage(u"您沒有在此位置儲存的權限，請選擇其他路徑。", u"Tovix PC 版",
                                    MessageIcon::Warning);
            continue;
        }
        LogInfo(call, u" 已產生PFX檔案");
        // The path is stored in PfxSession only after a successful write. The answer reports the
        // slash-form path either way.
        if (call.util.Succeeded()) PfxSession::SetPath(filePath);
        return AnswerUserPath(call, ToSlashPath(filePath));
    }
}

}  // namespace

void QueryIECert(MethodCall& call) {
    const std::string certFilter = RequestText(call, "certFilter");
    // SecretText holds mima, the password passed to QueryStorePfx, for the span of this call.
    const SecretText password(RequestText(call, "mima"));
    LogItem(call, u"從接收訊息取得", u"certFilter", certFilter);
    LogInfo(call, u" 將查詢Windows憑證儲存區，匯出PFX使用");
    nlohmann::json answer;
    // b64pfx is set whatever the query's outcome. Success only decides which log line is written.
    answer["b64pfx"] = call.util.QueryStorePfx(certFilter, password.Text());
    if (!call.util.Succeeded()) {
        LogInfo(call, u" 未查詢到Windows憑證儲存區的憑證");
    } else {
        LogInfo(call, u" 已查詢Windows憑證儲存區並取得PFX");
    }
    // The answer is posted with AnswerLog::Hidden, unlike the import methods, which use
    // AnswerLog::Full.
    PostAnswer(call, std::move(answer), AnswerLog::Hidden);
}

void GetIECertInfo(MethodCall& call) {
    const std::string certFilter = RequestText(call, "certFilter");
    LogItem(call, u"從接收訊息取得", u"certFilter", certFilter);
    LogInfo(call, u" 將查詢Windows憑證儲存區以取得憑證資訊");
    const std::optional<CertInfoDto> info = call.util.GetStoreCertInfo(certFilter);
    nlohmann::json answer;
    // A failed query answers certInfo as an empty object. A successful one answers the parsed
    // summary.
    if (!call.util.Succeeded()) {
        LogInfo(call, u" 未查詢到Windows憑證儲存區的憑證");
        answer["certInfo"] = nlohmann::json::object();
    } else {
        LogInfo(call, u" 已查詢Windows憑證儲存區並取得憑證資訊");
        answer["certInfo"] = CertInfoAnswer(call, info);
    }
    PostAnswer(call, std::move(answer), AnswerLog::Hidden);
}

void CompareIECert(MethodCall& call) {
    const std::string certHash = RequestText(call, "certHash");
    const std::string certSerial = RequestText(call, "certSerial");
    const std::string certFilter = RequestText(call, "certFilter");
    const SecretText password(RequestText(call, "mima"));
    LogItem(call, u"從接收訊息取得", u"certHash", certHash);
    LogItem(call, u"從接收訊息取得", u"certSerial", certSerial);
    LogItem(call, u"從接收訊息取得", u"certFilter", certFilter);

    LogInfo(call, u" 將查詢Windows憑證儲存區以取得憑證資訊");
    const std::optional<CertInfoDto> info = call.util.GetStoreCertInfo(certFilter);
    nlohmann::json answer;
    // certInfo starts as an empty object, so a failed query still answers an object.
    answer["certInfo"] = nlohmann::json::object();
    bool matched = false;
    if (!call.util.Succeeded()) {
        LogInfo(call, u" 未查詢到Windows憑證儲存區的憑證");
    } else {
        LogInfo(call, u" 已查詢Windows憑證儲存區並取得憑證資訊");
        answer["certInfo"] = CertInfoAnswer(call, info);
        LogInfo(call, u" 將進行Windows憑證儲存區之憑證比對");
        // Without certHash, the match is exact string equality between certSerial and the
        // summary's serial, with no zero or case folding as in the filter's S_SN. With a hash,
        // CompareStoreCert decides from the filter, the hash and the password.
        if (certHash.empty()) {
            matched = info->Serial() == certSerial;
        } else {
            matched = call.util.CompareStoreCert(certFilter, certHash, password.Text());
        }
    }
    if (matched) {
        LogInfo(call, u" Windows憑證儲存區之憑證比對結果 : 一致");
    } else {
        LogInfo(call, u" Windows憑證儲存區之憑證比對結果 : 不一致");
        // A mismatch sets StoreCertNotFound only when no earlier error is recorded, so a failed
        // query keeps its own status.
        if (call.util.Succeeded()) call.util.SetStatus(ErrorCode::StoreCertNotFound);
    }
    answer["result"] = TovixUtil::BoolText(matched);
    PostAnswer(call, std::move(answer), AnswerLog::Hidden);
}

void ImportIECertWithPfxFile(MethodCall& call) {
    const SecretText password(RequestText(call, "pfxMima"));
    // The path is expanded in UTF-8 before it is widened for the import call.
    const std::u16string path =
        TovixUtil::Utf8ToWide(ExpandUserPath(RequestText(call, "userPath")));
    Logger::LogItem(call.method, u"從接收訊息取得", u"userPath", path);
    LogInfo(call, u" 執行將指定路徑PFX匯入Windows憑證儲存區");
    // The password is converted to UTF-16 for the store import, and this copy is wiped when the
    // method returns.
    const WidePassword widePassword(password.Text());
    const bool imported = call.util.ImportPfxFileToStore(path, widePassword.Text(), call.window);
    if (imported) {
        LogInfo(call, u" 已將指定路徑PFX匯入Windows憑證儲存區");
    } else {
        LogError(call, u" 將指定路徑PFX匯入Windows憑證儲存區失敗");
    }
    nlohmann::json answer;
    answer["result"] = TovixUtil::BoolText(imported);
    PostAnswer(call, std::move(answer), AnswerLog::Full);
}

void ImportCertByMode(MethodCall& call) {
    // pfx is declared outside the block, so the password text and the Base64 input go out of scope
    // right after decoding.
    std::vector<std::uint8_t> pfx;
    {
        const SecretText password(RequestText(call, "mima"));
        const std::string userPfx = RequestText(call, "userPfx");
        LogInfo(call, u" 執行憑證匯入前置動作");
        // From here on the remembered password is this one, whatever happens next.
        PfxSession::RememberMima(password.Text());
        pfx = call.util.Base64Decode(userPfx);
    }
    // A decode failure answers an empty userPath before mode is read, so nothing is imported or
    // saved.
    if (!call.util.Succeeded()) {
        LogError(call, u" 執行憑證匯入前置動作發生錯誤");
        return AnswerUserPath(call, "");
    }

    const std::string mode = RequestText(call, "mode");
    LogItem(call, u"從接收訊息取得", u"mode", mode);
    // Mode "1" only saves a file, "2" only imports into the store, and "3" does both, store first.
    // Any other value does neither and leads to ParameterError.
    const bool toStore = mode == "2" || mode == "3";
    const bool toFile = mode == "1" || mode == "3";
    if (toStore) {
        LogInfo(call, u" 執行將憑證匯入Windows憑證儲存區");
        // The store import uses the password recalled from PfxSession, which is the one remembered
        // above.
        const SecretText remembered(PfxSession::RecallMima());
        const WidePassword widePassword(remembered.Text());
        call.util.ImportPfxToStore(pfx.data(), pfx.size(), widePassword.Text(), call.window);
        // A failed store import ends the call before any file is saved, even in mode "3".
        if (!call.util.Succeeded()) {
            LogError(call, u" 將憑證匯入Windows憑證儲存區發生錯誤");
            return AnswerUserPath(call, "");
        }
        LogInfo(call, u" 已將憑證匯入Windows憑證儲存區");
    }
    // SavePfxFile posts its own answer, so the method returns here.
    if (toFile) return SavePfxFile(call, pfx);
    if (!toStore) {
        LogError(call, u" 傳入的mode不被支援");
        call.util.SetStatus(ErrorCode::ParameterError);
    }
    // This is reached only after a successful store-only import or an unsupported mode.
    AnswerUserPath(call, "");
}
