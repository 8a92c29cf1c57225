// The methods on PFX files in the user's folders and on the remembered PFX of PfxSession:
// QueryPfxCert, ChangePfxMima, ComparePfxCert, QueryPfxUserPath, GetPfxCertInfo, SetCertMima
// and DelData. Passwords and PFX contents never reach the log.
#include "bridge/MethodCall.h"
#include "bridge/Methods.h"
#include "cert/CertInfoDto.h"
#include "cert/PfxSession.h"
#include "cert/SecretText.h"
#include "log/Logger.h"
#include "util/UserPaths.h"

namespace {

// Action text shared by the lines that log values taken from the request.
const char16_t* const kTaken = u"從接收訊息取得";

// The summary's JSON text is logged as it is and answered as the object it describes.
nlohmann::json CertInfoObject(const std::u16string& jsonText) {
    // Text that is not valid JSON throws into the fatal-error path; the {} default parses to an
    // empty object.
    return nlohmann::json::parse(TovixUtil::WideToUtf8(jsonText));
}

void LogCertInfo(const MethodCall& call, const std::u16string& jsonText) {
    LogInfo(call, u" certInfoDto : " + jsonText);
}

}  // namespace

void QueryPfxCert(MethodCall& call) {
    // The request carries no path: the session's path is used, as set by QueryPfxUserPath or a
    // matching ComparePfxCert.
    const std::string path = PfxSession::GetPath();
    LogInfo(call, u" 將查詢指定路徑以取得PFX");
    const std::string b64pfx = call.util.ReadPfxAsBase64(path);
    if (!call.util.Succeeded()) {
        LogInfo(call, u" 於指定路徑未取得PFX");
    } else {
        LogInfo(call, u" 已查詢指定路徑並取得PFX");
    }
    nlohmann::json answer;
    answer["b64pfx"] = b64pfx;
    answer["userPath"] = ToSlashPath(path);
    // Hidden logging keeps b64pfx out of the log; only userPath and the status are written.
    PostAnswer(call, std::move(answer), AnswerLog::Hidden);
}

void QueryPfxUserPath(MethodCall& call) {
    const std::string path = ExpandUserPath(RequestText(call, "userPath"));
    LogItem(call, kTaken, u"userPath", path);
    LogInfo(call, u" 將查詢指定路徑以取得PFX");
    const std::string b64pfx = call.util.ReadPfxAsBase64(path);
    if (!call.util.Succeeded()) {
        LogInfo(call, u" 查詢指定路徑未取得PFX");
    } else {
        LogInfo(call, u" 已查詢指定路徑並取得PFX");
        // The path goes into the session only when a PFX was read from it, so a failed lookup
        // keeps the previous one.
        PfxSession::SetPath(path);
    }
    nlohmann::json answer;
    answer["b64pfx"] = b64pfx;
    // Unlike QueryPfxCert, the expanded path is answered without turning backslashes into slashes.
    answer["userPath"] = path;
    PostAnswer(call, std::move(answer), AnswerLog::Hidden);
}

void GetPfxCertInfo(MethodCall& call) {
    const std::string path = PfxSession::GetPath();
    std::u16string certText = u"{}";
    // Without session credentials no file is read: the status becomes ParsePfxFailed and certInfo
    // stays {}.
    if (PfxSession::HasCredentials()) {
        LogInfo(call, u" 將查詢指定路徑PFX以取得憑證資訊");
        const SecretText password(PfxSession::RecallMima());
        const CertInfoDto summary = call.util.ReadPfxSummary(path, password.Text());
        if (!call.util.Succeeded()) {
            LogInfo(call, u" 查詢指定路徑未取得PFX以及憑證資訊");
        } else {
            LogInfo(call, u" 已查詢指定路徑PFX並取得憑證資訊");
            certText = summary.ToJsonText();
            LogCertInfo(call, certText);
        }
    } else {
        call.util.SetStatus(ErrorCode::ParsePfxFailed);
    }
    nlohmann::json answer;
    // certInfo goes out as a nested object, not as a JSON string.
    answer["certInfo"] = CertInfoObject(certText);
    answer["userPath"] = ToSlashPath(path);
    PostAnswer(call, std::move(answer), AnswerLog::Hidden);
}

void ComparePfxCert(MethodCall& call) {
    const std::string certHash = RequestText(call, "certHash");
    const std::string certSerial = RequestText(call, "certSerial");
    const std::string userPfxPath = RequestText(call, "userPfxPath");
    // The mima value is read but never logged, unlike the other three inputs.
    const SecretText password(RequestText(call, "mima"));
    std::u16string certText = u"{}";
    bool matched = false;
    LogItem(call, kTaken, u"certHash", certHash);
    LogItem(call, kTaken, u"certSerial", certSerial);
    LogItem(call, kTaken, u"userPfxPath", userPfxPath);

    LogInfo(call, u" 將查詢指定路徑PFX以取得憑證資訊");
    const CertInfoDto summary = call.util.ReadPfxSummary(userPfxPath, password.Text());
    if (!call.util.Succeeded()) {
        LogInfo(call, u" 於指定路徑未取得PFX以及憑證資訊");
    } else {
        LogInfo(call, u" 已查詢指定路徑PFX並取得憑證資訊");
        certText = summary.ToJsonText();
        LogCertInfo(call, certText);
        LogInfo(call, u" 將進行指定路徑PFX之憑證比對");
        // With an empty certHash only the summary's serial is compared with certSerial; otherwise
        // the util compares the file's certificate with the hash.
        matched = certHash.empty()
                      ? summary.Serial() == certSerial
                      : call.util.ComparePfxFileCert(userPfxPath, password.Text(), certHash);
    }
    if (matched) {
        LogInfo(call, u" 指定路徑PFX之憑證比對結果 : 一致");
        // A match stores this password and path in PfxSession; GetPfxCertInfo, QueryPfxCert and
        // ChangePfxMima read the path back through GetPath.
        PfxSession::RememberMima(password.Text());
        PfxSession::SetPath(userPfxPath);
    } else {
        LogInfo(call, u" 指定路徑PFX之憑證比對結果 : 不一致");
        // A failed read or compare keeps its own error; only a clean run that did not match gets
        // ComparePfxFailed.
        if (call.util.Succeeded()) call.util.SetStatus(ErrorCode::ComparePfxFailed);
    }
    nlohmann::json answer;
    answer["certInfo"] = CertInfoObject(certText);
    // result is the BoolText of matched; userPath echoes userPfxPath unchanged.
    answer["result"] = TovixUtil::BoolText(matched);
    answer["userPath"] = userPfxPath;
    PostAnswer(call, std::move(answer), AnswerLog::Hidden);
}

void SetCertMima(MethodCall& call) {
    const SecretText password(RequestText(call, "mima"));
    LogInfo(call, u" 將對憑證密碼設置");
    // Only the password is stored; the session path stays whatever it was.
    PfxSession::RememberMima(password.Text());
    LogInfo(call, u" 已設置憑證密碼");
    // Fixed values: the answer does not read the status.
    nlohmann::json answer;
    answer["method"] = call.methodUtf8;
    answer["errorCode"] = "0";
    answer["errorMsg"] = ErrorMessage(ErrorCode::Success);
    PostAnswerAsIs(call, answer, AnswerLog::Full);
}

void ChangePfxMima(MethodCall& call) {
    const std::string path = PfxSession::GetPath();
    const SecretText oldPassword(RequestText(call, "oldMima"));
    const SecretText newPassword(RequestText(call, "newMima"));
    // sn is optional and defaults to empty; it is logged, while neither password is.
    const std::string sn = OptionalRequestText(call, "sn").value_or(std::string());
    LogItem(call, kTaken, u"sn", sn);
    LogInfo(call, u" 將對PFX進行憑證密碼變更");
    call.util.ChangePfxPassword(path, oldPassword.Text(), newPassword.Text(), sn);
    if (!call.util.Succeeded()) {
        LogError(call, u" 變更PFX憑證密碼失敗");
    } else {
        LogInfo(call, u" 已對PFX憑證密碼變更");
        // After a successful change the session holds the new password rather than the old one.
        PfxSession::RememberMima(newPassword.Text());
    }
    nlohmann::json answer;
    // Full logging here, since the answer holds only the path and the status.
    answer["userPfxPath"] = ToSlashPath(path);
    PostAnswer(call, std::move(answer), AnswerLog::Full);
}

void DelData(MethodCall& call) {
    // The path goes through Big-5 as the original's narrow file call did: a character that Big-5
    // lacks throws here, before anything is removed.
    const std::string big5Path = TovixUtil::Utf8ToBig5(RequestText(call, "userPfxPath"));
    // The logged path is decoded back from the Big-5 bytes, so it shows exactly what
    // DeleteDataFile receives.
    Logger::LogItem(call.method, kTaken, u"userPfxPath", TovixUtil::Big5ToWide(big5Path));
    LogInfo(call, u" 將執行PFX刪除");
    call.util.DeleteDataFile(big5Path);
    if (!call.util.Succeeded()) {
        LogError(call, u" PFX刪除失敗");
    } else {
        LogInfo(call, u" 已執行PFX刪除");
    }
    // Answers with only method and status, whatever the deletion did.
    PostAnswer(call, nlohmann::json::object(), AnswerLog::Full);
}
