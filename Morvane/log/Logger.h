#pragma once
// The program's log: one UTF-8 file, one line per event, national identity numbers masked.
// Nothing here throws; the logger's own failures go to syslog.

#include <string>

class Logger {
public:
    static void Init(const std::u16string& logFilePath);
    static void Write(const std::u16string& message, const std::u16string& level);
    static void Info(const std::u16string& message);
    static void Error(const std::u16string& message);
    static void LogItem(const std::u16string& method, const std::u16string& action,
                        const std::u16string& item, const std::u16string& value);
    static void LogReply(const std::u16string& method, const std::u16string& reply);
    static void LogReplyHidden(const std::u16string& method);

    // The configured log file path (empty before Init).
    static std::u16string FilePath();
};

// Log files larger than this are removed at Init.
inline constexpr unsigned long long kLogSizeLimit = 3145728;

std::u16string MaskIdentityNumbers(const std::u16string& text);
bool IsValidIdentityNumber(std::u16string_view tenCharacters);

// One error entry in the system log (identity "durozuv", facility user, id 9999 in the text).
void ReportToEventLog(const std::u16string& text);
