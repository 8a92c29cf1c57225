#pragma once
// What a bridge method works with, and the helpers that frame every method.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "TovixUtil.h"
#include "bridge/BridgeWindow.h"

struct MethodCall {
    BridgeWindow& window;
    const nlohmann::json& request;
    TovixUtil& util;
    std::u16string method;  // the request's method name, for the log lines
    std::string methodUtf8;
};

enum class AnswerLog { Full, Hidden };

// The request's value of a key; a missing key or a value that is not a string throws.
std::string RequestText(const MethodCall& call, const char* key);
// The same for optional keys: empty when absent (still throws for a non-string value).
std::optional<std::string> OptionalRequestText(const MethodCall& call, const char* key);

// Logger::LogItem with the method name and a UTF-8 value (decoded strictly).
void LogItem(const MethodCall& call, const char16_t* action, const char16_t* item,
             const std::string& utf8Value);
// Logger::Info / Logger::Error of the method name followed by the text (which starts with a space).
void LogInfo(const MethodCall& call, const std::u16string& text);
void LogError(const MethodCall& call, const std::u16string& text);

// Adds "method", and "errorCode"/"errorMsg" from the status, serializes, logs and posts.
void PostAnswer(const MethodCall& call, nlohmann::json answer, AnswerLog log);
// Serializes, logs and posts an answer that is already complete (GetVersion, SetCertMima).
void PostAnswerAsIs(const MethodCall& call, const nlohmann::json& answer, AnswerLog log);

// Every backslash turned into a forward slash.
std::string ToSlashPath(std::string path);

// Whether the UTF-8 path names an existing folder.
bool IsExistingFolder(const std::string& utf8Path);

// The page names the file; the folder is the default or the user's choice. A name that is not a
// single plain component ("..", a separator, a NUL) would place the file somewhere else.
bool IsPlainFileName(const std::string& name);

// The PFX file named fileName inside the folder, which has just been checked to be a folder:
// the file goes inside it whether or not the folder text ends with its separator.
std::string PfxFileInFolder(std::string folder, const std::string& fileName);
