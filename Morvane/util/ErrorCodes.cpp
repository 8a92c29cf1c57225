/*
 * Maps each ErrorCode to its fixed message text through one table built on first use.
 */
#include "util/ErrorCodes.h"

#include <map>

const std::string& ErrorMessage(ErrorCode code) {
    // A function-local static is built once, on the first call, and C++ makes that initialisation
    // thread-safe; the returned reference stays valid for the whole program.
    static const std::map<ErrorCode, std::string> messages = {
        {ErrorCode::Success, "成功"},
        {ErrorCode::ParameterError, "參數錯誤"},
        {ErrorCode::GenerateIdentifyNoFailed, "產生IdentifyNo失敗"},
        {ErrorCode::FileNotFound, "無檔案"},
        {ErrorCode::NoReadPermission, "無讀取檔案權限"},
        {ErrorCode::ReadPfxFailed, "讀取PFX檔案失敗"},
        {ErrorCode::WrongPfxPassword, "輸入PFX檔案密碼錯誤"},
        {ErrorCode::ParsePfxFailed, "解析PFX檔案失敗"},
        {ErrorCode::SaveFolderInvalid, "儲存檔案路徑有誤或資料夾不存在"},
        {ErrorCode::UserCancelled, "使用者取消"},
        {ErrorCode::OpenFileForWriteFailed, "開啟檔案寫入資料失敗"},
        {ErrorCode::DeleteDataFailed, "刪除資料失敗"},
        {ErrorCode::CreateFolderFailed, "建立目錄失敗"},
        {ErrorCode::Base64DecodeFailed, "Base64解碼失敗"},
        {ErrorCode::OpenPersonalStoreFailed, "開啟IE 個人憑證儲存區失敗"},
        {ErrorCode::OpenCaStoreFailed, "開啟IE CA憑證儲存區失敗"},
        {ErrorCode::OpenRootStoreFailed, "開啟IE ROOT憑證儲存區失敗"},
        {ErrorCode::CertFilterNoMatch, "比對憑證過濾條件失敗"},
        {ErrorCode::PfxCertMismatch, "本機憑證與伺服器端憑證不一致，請重新瀏覽檔案"},
        {ErrorCode::KeyNotExportable, "系統certStore中私鑰被標記不可匯出或無私鑰"},
        {ErrorCode::StoreCertNotFound, "Windows CertStore中找不到所屬用戶憑證"},
        {ErrorCode::ComparePfxFailed, "比對 PFX 憑證失敗, 請檢查輸入密碼及檔案"},
        {ErrorCode::ChangePfxPasswordFailed, "變更 PFX 憑證密碼失敗"},
        {ErrorCode::Exception, "例外"},
    };
    // map::at throws std::out_of_range for a code missing from the table instead of returning an
    // empty text.
    return messages.at(code);
}
