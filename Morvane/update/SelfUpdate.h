#pragma once
// The steps of the start-up update check. Each throws on failure; the check catches them all
// in one place (UpdateCheck.cpp).

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// The two portal endpoints, fetched from baseUrl with its spaces removed. Bodies are used byte
// for byte.
std::string GetServerVersion(const std::string& baseUrl);
std::string GetUpdateFileUrl(const std::string& baseUrl);

// The running program's file; throws TovixException "取得當前執行檔路徑失敗".
std::string RunningProgramPath();

// Stores the product version in CurrentProductVersion and logs it; throws TovixException.
void LoadProductVersion();

// Deletes the file, retrying while that fails; after 20 failed attempts throws TovixException
// "嘗試刪除失敗(20/20): " and the path. A file that does not exist counts as deleted.
void DeleteFileWithRetry(const std::string& path,
                         std::chrono::milliseconds wait = std::chrono::milliseconds(500));

// Dotted decimal text to its numbers, each piece read like std::stoi. Throws
// std::invalid_argument "invalid stoi argument" or std::out_of_range "stoi argument out of range".
std::vector<int> ParseVersion(const std::string& text);

// 1 when serverVersion is newer than CurrentProductVersion, 0 when equal, -1 when older;
// missing places count as 0 (1.2 equals 1.2.0, 1.10 is newer than 1.9).
int CompareVersions(const std::string& serverVersion);

// Downloads url into path and checks the publisher's signature (url + ".sig"); throws
// TovixException "新版本檔案下載失敗, 目前版本: ..." with the reason. A file whose signature
// fails is removed.
void DownloadUpdate(const std::string& path, const std::string& url,
                    const std::string& publicKeyPem);

// Makes the download executable and durable, renames the program to backupPath and the download
// to the program's path (renaming the backup back when that fails), then starts the program.
void InstallUpdateAndRestart(const std::string& downloadPath, const std::string& backupPath,
                             const std::string& programPath,
                             const std::function<void(const std::string&)>& startProgram);

// Starts the program with no arguments, the current environment and no inherited descriptors
// beyond the standard three; returns its process id or throws std::runtime_error.
pid_t SpawnProgram(const std::string& programPath);

// Narrow text (UTF-8 here; Big-5 accepted) to UTF-16 for messages and the log; never throws.
std::u16string NarrowToWide(const std::string& text);
