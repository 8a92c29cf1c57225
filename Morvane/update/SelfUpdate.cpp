/*
 * Carries out the single steps the update check calls in order: portal queries over HttpClient,
 * version parsing and comparison against the shared CurrentProductVersion, download with signature
 * verification, the two-rename swap, and a child process start. Every step reports failure by
 * throwing, mostly TovixException with a message for the user. LoadProductVersion must run before
 * CompareVersions, since the comparison reads the global it fills. Each portal request builds its
 * own HttpClient, so no connection state carries over between calls.
 */
#include "update/SelfUpdate.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "TovixUtil.h"
#include "log/Logger.h"
#include "update/HttpClient.h"
#include "update/UpdateSignature.h"
#include "util/IntegerText.h"
#include "util/ProductVersion.h"
#include "util/TextCodec.h"
#include "util/TovixException.h"
#include "util/UniqueFd.h"
#include "util/UserPaths.h"

extern char** environ;

namespace {

// Also printed in the failure text; with the default 500 ms pause the loop sleeps 19 times, about
// 9.5 seconds, before giving up.
constexpr int kDeleteAttempts = 20;

std::string Endpoint(std::string baseUrl, const char* path) {
    baseUrl.erase(std::remove(baseUrl.begin(), baseUrl.end(), ' '), baseUrl.end());
    return baseUrl + path;
}

// Uses lstat, so a symbolic link counts as existing even when its target is gone, and
// DeleteFileWithRetry then unlinks the link itself.
bool PathExists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

std::u16string DownloadFailure() {
    return Wide("新版本檔案下載失敗, 目前版本: ") + NarrowToWide(CurrentProductVersion);
}

std::u16string DownloadFailure(const std::exception& error) {
    return DownloadFailure() + Wide(", 錯誤訊息: ") + NarrowToWide(error.what());
}

// Folder part of a path: "/opt/app/prog" gives "/opt/app", "/prog" gives "/", and a bare "prog"
// gives ".".
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The download must be complete on disk and executable before it replaces the program.
void PrepareDownload(const std::string& downloadPath) {
    // Read-only access is enough for fchmod and fsync; 0755 lets every user execute it, and fsync
    // forces its bytes to disk before the renames make it the program.
    UniqueFd file(::open(downloadPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file || fchmod(file.Get(), 0755) != 0 || fsync(file.Get()) != 0) {
        throw TovixException(Wide("轉置新檔案失敗, 請手動重新下載用戶端軟體"));
    }
}

}  // namespace

// Tries UTF-8 first, then Big-5; when both decoders throw, ASCII bytes are kept and every other
// byte becomes U+FFFD, so "ab\xFF" gives "ab" plus one replacement character.
std::u16string NarrowToWide(const std::string& text) {
    try {
        return TovixUtil::DecodeUtf8(text);
    } catch (const std::exception&) {
    }
    try {
        return TovixUtil::Big5ToWide(text);
    } catch (const std::exception&) {
    }
    std::u16string wide;
    for (const unsigned char byte : text) wide.push_back(byte < 0x80 ? byte : u'\uFFFD');
    return wide;
}

std::string GetServerVersion(const std::string& baseUrl) {
    return HttpClient().GetString(Endpoint(baseUrl, "/tovixpfx/version"));
}

std::string GetUpdateFileUrl(const std::string& baseUrl) {
    return HttpClient().GetString(Endpoint(baseUrl, "/tovixpfx/YbexFileUrl"));
}

std::string RunningProgramPath() {
    char path[PATH_MAX];
    // readlink writes no terminating NUL and truncates silently, so a length equal to the buffer
    // size may be a cut path and is rejected along with errors.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path));
    if (length <= 0 || static_cast<size_t>(length) >= sizeof(path)) {
        throw TovixException(Wide("取得當前執行檔路徑失敗"));
    }
    return std::string(path, static_cast<size_t>(length));
}

void LoadProductVersion() {
    // Fills the global that CompareVersions and the download failure messages read; an empty
    // result is the only failure detected here.
    CurrentProductVersion = ReadProductVersion();
    if (CurrentProductVersion.empty()) {
        throw TovixException(Wide("取得當前執行檔版本資訊失敗，pFileInfo = nullptr"));
    }
    Logger::Info(Wide("產品版本號 : ") + NarrowToWide(CurrentProductVersion));
}

void DeleteFileWithRetry(const std::string& path, std::chrono::milliseconds wait) {
    for (int attempt = 1; attempt <= kDeleteAttempts; ++attempt) {
        if (!PathExists(path) || ::unlink(path.c_str()) == 0) return;
        if (attempt < kDeleteAttempts) std::this_thread::sleep_for(wait);
    }
    throw TovixException(Wide("嘗試刪除失敗(") + Wide(std::to_string(kDeleteAttempts)) +
                         Wide("/20): ") + NarrowToWide(path));
}

std::vector<int> ParseVersion(const std::string& text) {
    std::vector<int> numbers;
    std::istringstream pieces(text);
    std::string piece;
    while (std::getline(pieces, piece, '.')) numbers.push_back(LeadingInteger(piece));
    return numbers;
}

// Compares place by place up to the longer list, padding the shorter with zeros: server "1.2.1"
// against current "1.2" differs at the third place, 1 > 0, and returns 1.
int CompareVersions(const std::string& serverVersion) {
    const std::vector<int> server = ParseVersion(serverVersion);
    const std::vector<int> current = ParseVersion(CurrentProductVersion);
    for (size_t i = 0; i < std::max(server.size(), current.size()); ++i) {
        const int serverNumber = i < server.size() ? server[i] : 0;
        const int currentNumber = i < current.size() ? current[i] : 0;
        if (serverNumber != currentNumber) return serverNumber > currentNumber ? 1 : -1;
    }
    return 0;
}

void DownloadUpdate(const std::string& path, const std::string& url,
                    const std::string& publicKeyPem) {
    try {
        // Every transfer error, an empty body included, is rewrapped with the current version and
        // the reason; this branch removes no file.
        HttpClient().DownloadFile(url, path);
    } catch (const std::exception& error) {
        throw TovixException(DownloadFailure(error));
    }
    if (!PathExists(path)) throw TovixException(DownloadFailure());
    // Nothing downloaded runs unless its publisher signed it.
    try {
        // The signature comes over a second connection only once the file is on disk, so a missing
        // or bad .sig also removes the downloaded file.
        const std::string signature = HttpClient().GetString(url + ".sig");
        VerifyUpdateSignature(path, signature, publicKeyPem);
    } catch (const std::exception& error) {
        ::unlink(path.c_str());
        throw TovixException(DownloadFailure(error));
    }
    Logger::Info(Wide("新版本檔案下載成功"));
}

void InstallUpdateAndRestart(const std::string& downloadPath, const std::string& backupPath,
                             const std::string& programPath,
                             const std::function<void(const std::string&)>& startProgram) {
    // The order is fixed: prepare the download, move the program aside, move the download in, sync
    // the folder, start. A startProgram failure comes after the swap, so the new program stays
    // installed and the old one remains at backupPath.
    PrepareDownload(downloadPath);
    if (::rename(programPath.c_str(), backupPath.c_str()) != 0) {
        throw TovixException(Wide("備份舊檔失敗, 請手動重新下載用戶端軟體"));
    }
    if (::rename(downloadPath.c_str(), programPath.c_str()) != 0) {
        // Without this the user would be left with no program at all.
        ::rename(backupPath.c_str(), programPath.c_str());
        throw TovixException(Wide("轉置新檔案失敗, 請手動重新下載用戶端軟體"));
    }
    SyncFolder(FolderOf(programPath));
    try {
        startProgram(programPath);
    } catch (const std::exception&) {
        throw TovixException(Wide("新版本軟體已完成更新但重新啟動失敗。"));
    }
}

pid_t SpawnProgram(const std::string& programPath) {
    // The new program starts clean: no descriptors beyond the standard three, no blocked
    // signals, default signal handling.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // closefrom_np is a glibc extension that closes every descriptor from 3 upward in the child,
    // whatever the parent has open.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t noSignals, allSignals;
    sigemptyset(&noSignals);
    sigfillset(&allSignals);
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    posix_spawnattr_setsigdefault(&attributes, &allSignals);
    // The mask and default set take effect only because both flags are set here; otherwise the
    // child inherits the caller's mask and ignored signals.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char* const arguments[] = {const_cast<char*>(programPath.c_str()), nullptr};
    pid_t child = 0;
    const int result =
        posix_spawn(&child, programPath.c_str(), &actions, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number instead of setting errno, hence strerror(result); both
    // spawn objects are already destroyed before this throw.
    if (result != 0) throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(result));
    return child;
}
