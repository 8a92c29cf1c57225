// ExportCertDlg, ExportCert, SelectFilePath, SelectFolderPath, Logout and Close: saving the
// user's store certificate as a PFX file, letting the user pick a path, and ending the session.
#include "bridge/MethodCall.h"
#include "bridge/Methods.h"
#include "cert/PfxSession.h"
#include "cert/SecretText.h"
#include "util/UserPaths.h"

namespace {

// Writes the store certificate picked by certFilter to path; the outcome stays in call.util's
// status for the caller's answer, and this function only logs it.
void ExportToFile(MethodCall& call, const std::string& certFilter, const std::string& path,
                  const SecretText& password) {
    LogInfo(call, u" 將執行PFX匯出");
    call.util.ExportStoreCertToFile(certFilter, path, password.Text());
    if (!call.util.Succeeded()) {
        LogError(call, u" 匯出PFX失敗");
    } else {
        LogInfo(call, u" 已匯出PFX");
    }
}

// Exports into the folder the user confirmed; the file is named by the page.
void ExportIntoFolder(MethodCall& call, const std::string& folder) {
    const std::string memberNo = RequestText(call, "memberNo");
    const std::string certFilter = RequestText(call, "certFilter");
    const SecretText password(RequestText(call, "pfxMima"));
    // memberNo is read unconditionally above, so it must be present even when pcDefaultPfxName is
    // given; it names the file only when that key is absent.
    const std::string fileName = OptionalRequestText(call, "pcDefaultPfxName").value_or(memberNo);
    LogItem(call, u"從接收訊息取得", u"pcDefaultPfxName", fileName);
    if (!IsPlainFileName(fileName)) {
        LogError(call, u" 檔案名稱不可包含路徑");
        call.util.SetStatus(ErrorCode::SaveFolderInvalid);
        return;
    }
    // Example: folder C:\certs and name A123 give C:\certs/A123.pfx.
    const std::string filePath = PfxFileInFolder(folder, fileName);
    LogItem(call, u"產生", u"userPath", filePath);
    ExportToFile(call, certFilter, filePath, password);
}

// Read-mode setup shared by both pickers; the starting path is left empty.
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
    // A cancelled dialog still gets an answer: userPath is empty and the status is UserCancelled,
    // while a chosen path is sent with forward slashes.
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

// A save-mode folder dialog that starts at the page's expanded userPath; cancelling is allowed, so
// RunPathDialog may return nothing.
void ExportCertDlg(MethodCall& call) {
    PathDialogRequest request;
    request.saveMode = true;
    request.allowCancel = true;
    request.folderOnly = true;
    request.showCloseBox = true;
    request.path = ExpandUserPath(RequestText(call, "userPath"));
    LogItem(call, u"從接收訊息取得", u"userPath", request.path);

    if (std::optional<std::string> folder = call.window.RunPathDialog(request)) {
        // The dialog's result is checked again, because only an existing folder can take the file;
        // anything else sets SaveFolderInvalid and exports nothing.
        if (IsExistingFolder(*folder)) {
            ExportIntoFolder(call, *folder);
        } else {
            LogError(call, u" 使用者挑選路徑不為資料夾目錄");
            call.util.SetStatus(ErrorCode::SaveFolderInvalid);
        }
    } else {
        LogInfo(call, u" 使用者挑選路徑按下取消");
        call.util.SetStatus(ErrorCode::UserCancelled);
    }
    // Every outcome answers once, with only method, errorCode and errorMsg.
    PostAnswer(call, nlohmann::json::object(), AnswerLog::Full);
}

// No dialog and no folder check: the page's expanded userPath is the file path itself.
void ExportCert(MethodCall& call) {
    const std::string certFilter = RequestText(call, "certFilter");
    const std::string path = ExpandUserPath(RequestText(call, "userPath"));
    const SecretText password(RequestText(call, "pfxMima"));
    LogItem(call, u"從接收訊息取得", u"certFilter", certFilter);
    LogItem(call, u"從接收訊息取得", u"userPath", path);
    ExportToFile(call, certFilter, path, password);
    PostAnswer(call, nlohmann::json::object(), AnswerLog::Full);
}

void SelectFilePath(MethodCall& call) { SelectPath(call, false); }

void SelectFolderPath(MethodCall& call) { SelectPath(call, true); }

void Logout(MethodCall& call) {
    LogInfo(call, u" 使用者執行登出");
    // The session is cleared before the portal reopens; neither step posts an answer.
    PfxSession::Clear();
    call.window.ReopenPortal();
}

void Close(MethodCall& call) {
    LogInfo(call, u" 執行關閉程式");
    // No answer is posted; closing the window ends the program.
    call.window.Close();
}
