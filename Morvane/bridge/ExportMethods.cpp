// ExportCertDlg, ExportCert, SelectFilePath, SelectFolderPath, Logout and Close: saving the
// user's store certificate as a PFX file, letting the user pick a path, and ending the session.
#include <openssl/crypto.h>

#include <filesystem>
#include <system_error>

#include "bridge/MethodCall.h"
#include "bridge/Methods.h"
#include "cert/PfxSession.h"
#include "util/UserPaths.h"

namespace {

// A password taken from the request, wiped when it goes out of scope.
class RequestPassword {
  public:
    RequestPassword(const MethodCall& call, const char* key) : m_text(RequestText(call, key)) {}
    ~RequestPassword() { OPENSSL_cleanse(m_text.data(), m_text.size()); }
    RequestPassword(const RequestPassword&) = delete;
    RequestPassword& operator=(const RequestPassword&) = delete;
    const std::string& Text() const { return m_text; }

  private:
    std::string m_text;
};

bool IsExistingFolder(const std::string& utf8Path) {
    std::error_code error;
    return !utf8Path.empty() && std::filesystem::is_directory(utf8Path, error);
}

// The page names the file; the user chose the folder. A name that is not a single plain
// component could place the file somewhere else than the folder the user confirmed.
bool IsPlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

void ExportToFile(MethodCall& call, const std::string& certFilter, const std::string& path,
                  const RequestPassword& password) {
    LogInfo(call, u" 將執行PFX匯出");
    call.util.ExportStoreCertToFile(certFilter, path, password.Text());
    if (!call.util.Succeeded()) {
        LogError(call, u" 匯出PFX失敗");
    } else {
        LogInfo(call, u" 已匯出PFX");
    }
}

// Exports into the folder the user confirmed; the file is named by the page.
void ExportIntoFolder(MethodCall& call, std::string folder) {
    const std::string memberNo = RequestText(call, "memberNo");
    const std::string certFilter = RequestText(call, "certFilter");
    const RequestPassword password(call, "pfxMima");
    const std::string fileName = OptionalRequestText(call, "pcDefaultPfxName").value_or(memberNo);
    LogItem(call, u"從接收訊息取得", u"pcDefaultPfxName", fileName);
    if (!IsPlainFileName(fileName)) {
        LogError(call, u" 檔案名稱不可包含路徑");
        call.util.SetStatus(ErrorCode::SaveFolderInvalid);
        return;
    }
    // A folder typed or passed without its separator still gets the file inside it.
    if (folder.back() != '/') folder += '/';
    const std::string filePath = folder + fileName + ".pfx";
    LogItem(call, u"產生", u"userPath", filePath);
    ExportToFile(call, certFilter, filePath, password);
}

PathDialogRequest PickerRequest(bool folderOnly) {
    PathDialogRequest request;
    request.saveMode = false;
    request.allowCancel = false;  // not in save mode: cancelling is always possible
    request.folderOnly = folderOnly;
    request.showCloseBox = true;
    return request;
}

void SelectPath(MethodCall& call, bool folderOnly) {
    std::string path;
    if (std::optional<std::string> chosen = call.window.RunPathDialog(PickerRequest(folderOnly))) {
        path = std::move(*chosen);
    } else {
        LogInfo(call, u" 使用者挑選路徑按下取消");
        call.util.SetStatus(ErrorCode::UserCancelled);
    }
    nlohmann::json answer;
    answer["userPath"] = ToSlashPath(path);
    PostAnswer(call, answer, AnswerLog::Full);
}

}  // namespace

void ExportCertDlg(MethodCall& call) {
    PathDialogRequest request;
    request.saveMode = true;
    request.allowCancel = true;
    request.folderOnly = true;
    request.showCloseBox = true;
    request.path = ExpandUserPath(RequestText(call, "userPath"));
    LogItem(call, u"從接收訊息取得", u"userPath", request.path);

    if (std::optional<std::string> folder = call.window.RunPathDialog(request)) {
        if (IsExistingFolder(*folder)) {
            ExportIntoFolder(call, std::move(*folder));
        } else {
            LogError(call, u" 使用者挑選路徑不為資料夾目錄");
            call.util.SetStatus(ErrorCode::SaveFolderInvalid);
        }
    } else {
        LogInfo(call, u" 使用者挑選路徑按下取消");
        call.util.SetStatus(ErrorCode::UserCancelled);
    }
    PostAnswer(call, nlohmann::json::object(), AnswerLog::Full);
}

void ExportCert(MethodCall& call) {
    const std::string certFilter = RequestText(call, "certFilter");
    const std::string path = ExpandUserPath(RequestText(call, "userPath"));
    const RequestPassword password(call, "pfxMima");
    LogItem(call, u"從接收訊息取得", u"certFilter", certFilter);
    LogItem(call, u"從接收訊息取得", u"userPath", path);
    ExportToFile(call, certFilter, path, password);
    PostAnswer(call, nlohmann::json::object(), AnswerLog::Full);
}

void SelectFilePath(MethodCall& call) { SelectPath(call, false); }

void SelectFolderPath(MethodCall& call) { SelectPath(call, true); }

void Logout(MethodCall& call) {
    LogInfo(call, u" 使用者執行登出");
    PfxSession::Clear();
    call.window.ReopenPortal();
}

void Close(MethodCall& call) {
    LogInfo(call, u" 執行關閉程式");
    call.window.Close();
}
