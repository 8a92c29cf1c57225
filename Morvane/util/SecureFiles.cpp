// TovixUtil's file operations: folder chains, whole-file writes and deletion.
#include <unistd.h>

#include <cerrno>

#include "TovixUtil.h"
#include "util/UserPaths.h"

namespace {
// Creates every folder named before a "/" of the path; the text after the last "/" is not a
// folder. Throws std::range_error when a prefix is not UTF-8.
void CreateFoldersAlong(std::string_view utf8Path) {
    for (std::size_t slash = utf8Path.find('/'); slash != std::string_view::npos;
         slash = utf8Path.find('/', slash + 1)) {
        if (slash == 0) continue;  // the root folder exists
        CreateSecureDirectory(TovixUtil::DecodeUtf8(utf8Path.substr(0, slash)));
    }
}
}  // namespace

void TovixUtil::SetStatus(ErrorCode code) {
    m_status.errorCode = static_cast<std::int32_t>(code);
    m_status.errorMsg = ErrorMessage(code);
}

void TovixUtil::CreateFolderChain(std::string_view utf8Path) {
    try {
        CreateFoldersAlong(utf8Path);
    } catch (const std::exception&) {
        // A prefix that is not UTF-8 stops the chain; the folders made so far stay.
    }
}

void TovixUtil::WriteFileData(std::string_view utf8Path, const std::uint8_t* data,
                              std::size_t count) {
    try {
        CreateFoldersAlong(utf8Path);
    } catch (const std::exception&) {
        SetStatus(ErrorCode::CreateFolderFailed);
        return;
    }
    try {
        const std::string native = WideToUtf8(DecodeUtf8(utf8Path));
        if (native.empty() || native.back() == '/' ||
            !ReplaceFileAtomically(native, data, count)) {
            SetStatus(ErrorCode::OpenFileForWriteFailed);
            return;
        }
    } catch (const std::exception&) {
        SetStatus(ErrorCode::OpenFileForWriteFailed);
        return;
    }
    SetStatus(ErrorCode::Success);
}

void TovixUtil::DeleteDataFile(std::string_view big5Path) {
    std::string native;
    try {
        native = Big5ToUtf8(big5Path);
    } catch (const std::exception&) {
        SetStatus(ErrorCode::DeleteDataFailed);
        return;
    }
    if (native.empty() || ::unlink(native.c_str()) != 0) {
        SetStatus(ErrorCode::DeleteDataFailed);
        return;
    }
    SetStatus(ErrorCode::Success);
}
