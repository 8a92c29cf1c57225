/*
 * Writes time-stamped, level-tagged lines to one file whose path Init stores in g_logFilePath.
 * Write holds g_logMutex while it formats, masks identity numbers and appends, so lines written
 * through it in this process never interleave; the file is opened anew for each line. Before Init,
 * or with an empty path, lines are dropped. Init also creates a missing parent folder and removes
 * a file above kLogSizeLimit; exceptions on these paths are caught and sent to ReportToEventLog.
 */
#include "log/Logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "TovixUtil.h"
#include "util/UniqueFd.h"
#include "util/UserPaths.h"

namespace {
std::mutex g_logMutex;
std::u16string g_logFilePath;  // set by Init, read under g_logMutex afterwards

std::u16string LocalTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    // The format gives 19 ASCII characters, well within the buffer, and each byte widens to one
    // char16_t.
    const std::size_t length = std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
    return std::u16string(text, text + length);
}

// At most the first 1024 bytes of an exception's text, cut at a character boundary.
std::u16string ExceptionText(const char* what) {
    std::string text(what != nullptr ? what : "");
    if (text.size() > 1024) {
        text.resize(1024);
        // Trailing continuation bytes go first, then a lead byte whose sequence was cut: a
        // three-byte character starting at byte 1022 loses bytes 1023 and 1022, leaving 1022
        // bytes.
        while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) {
            text.pop_back();
        }
        if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
    }
    try {
        return TovixUtil::DecodeUtf8(text);
    } catch (const std::exception&) {
        // Text that still fails to decode is widened byte by byte so something is reported.
        return std::u16string(text.begin(), text.end());
    }
}

void RemoveOversizedLog(const std::filesystem::path& logFile) {
    std::error_code error;
    // The error_code overloads keep filesystem failures from throwing; a file that cannot be
    // checked is kept.
    if (!std::filesystem::exists(logFile, error) || error) return;
    const auto size = std::filesystem::file_size(logFile, error);
    if (error || size <= kLogSizeLimit) return;
    if (!std::filesystem::remove(logFile, error) || error) {
        const std::string reason = error.message();
        ReportToEventLog(u"Failed to delete log file: " + g_logFilePath + u" - " +
                         std::u16string(reason.begin(), reason.end()));
    }
}

void AppendLine(const std::string& path, const std::string& line) {
    // A new file is created readable and writable by its owner only.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (!fd) return;  // no folder, no access or no path yet: the line is dropped
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t written = ::write(fd.Get(), data, left);
        // A write interrupted by a signal is retried; any other failure throws, and Write catches
        // it and reports it to the system log.
        if (written < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "log write failed");
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}
}  // namespace

void Logger::Init(const std::u16string& logFilePath) {
    {
        std::lock_guard<std::mutex> lock(g_logMutex);
        g_logFilePath = logFilePath;
    }
    // The path is stored before conversion, so Write uses it even when creating the folder fails;
    // if the conversion throws, logFile stays empty and the size check is skipped.
    std::filesystem::path logFile;
    try {
        logFile = std::filesystem::path(TovixUtil::WideToUtf8(logFilePath));
        const auto folder = logFile.parent_path();
        if (!folder.empty() && !std::filesystem::exists(folder)) {
            CreateSecureDirectory(TovixUtil::DecodeUtf8(folder.string()));
        }
    } catch (const std::exception& e) {
        ReportToEventLog(u"Logger exception: " + ExceptionText(e.what()));
    }
    if (!logFile.empty()) RemoveOversizedLog(logFile);
}

void Logger::Write(const std::u16string& message, const std::u16string& level) {
    try {
        std::lock_guard<std::mutex> lock(g_logMutex);
        if (g_logFilePath.empty()) return;
        const std::u16string line =
            u"[" + LocalTimeText() + u"] " + level + u" - " + MaskIdentityNumbers(message) + u"\r\n";
        AppendLine(TovixUtil::WideToUtf8(g_logFilePath), TovixUtil::WideToUtf8(line));
    } catch (const std::exception& e) {
        ReportToEventLog(u"Logger exception: " + ExceptionText(e.what()));
    } catch (...) {
        ReportToEventLog(u"Logger encountered an unknown exception.");
    }
}

void Logger::Info(const std::u16string& message) { Write(message, u"INFO"); }

void Logger::Error(const std::u16string& message) { Write(message, u"ERROR"); }

void Logger::LogItem(const std::u16string& method, const std::u16string& action,
                     const std::u16string& item, const std::u16string& value) {
    Info(method + u" " + action + u" " + item + u" : " + value);
}

void Logger::LogReply(const std::u16string& method, const std::u16string& reply) {
    Info(method + u" 將回傳訊息 : " + reply);
}

// Logs the method name with a fixed text and no reply content.
void Logger::LogReplyHidden(const std::u16string& method) {
    Info(method + u" 將回傳訊息，此處不顯示完整回傳訊息內容");
}

std::u16string Logger::FilePath() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    return g_logFilePath;
}
