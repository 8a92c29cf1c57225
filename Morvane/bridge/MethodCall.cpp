/*
 * Helpers every bridge method relies on: reading request keys, logging under the method's name,
 * framing and posting answers, and checking paths. Request reads go through at() and get, so a
 * missing or mistyped key throws and ends in the message handler's fatal-error path.
 */
#include "bridge/MethodCall.h"

#include <filesystem>
#include <system_error>

#include "log/Logger.h"

std::string RequestText(const MethodCall& call, const char* key) {
    return call.request.at(key).get<std::string>();
}

std::optional<std::string> OptionalRequestText(const MethodCall& call, const char* key) {
    if (!call.request.contains(key)) return std::nullopt;
    // A present key whose value is not a string, null included, throws.
    return call.request.at(key).get<std::string>();
}

void LogItem(const MethodCall& call, const char16_t* action, const char16_t* item,
             const std::string& utf8Value) {
    Logger::LogItem(call.method, action, item, TovixUtil::DecodeUtf8(utf8Value));
}

void LogInfo(const MethodCall& call, const std::u16string& text) {
    Logger::Info(call.method + text);
}

void LogError(const MethodCall& call, const std::u16string& text) {
    Logger::Error(call.method + text);
}

void PostAnswerAsIs(const MethodCall& call, const nlohmann::json& answer, AnswerLog log) {
    // Compact, UTF-8 unescaped, strict: a text that is not UTF-8 throws.
    const std::u16string text = TovixUtil::Utf8ToWide(answer.dump());
    if (log == AnswerLog::Full) {
        Logger::LogReply(call.method, text);
    } else {
        Logger::LogReplyHidden(call.method);
        if (answer.contains("userPath")) {
            LogItem(call, u"回傳", u"userPath", answer.at("userPath").get<std::string>());
        }
        LogItem(call, u"回傳", u"errorCode", answer.at("errorCode").get<std::string>());
        Logger::LogItem(call.method, u"回傳", u"errorMsg",
                        TovixUtil::Utf8ToWide(answer.at("errorMsg").get<std::string>()));
    }
    call.window.PostAnswer(text);
}

void PostAnswer(const MethodCall& call, nlohmann::json answer, AnswerLog log) {
    // Overwrites any method, errorCode or errorMsg the caller set; the code is sent as decimal
    // text, so 0 becomes "0".
    answer["method"] = call.methodUtf8;
    answer["errorCode"] = std::to_string(call.util.Status().errorCode);
    answer["errorMsg"] = call.util.Status().errorMsg;
    PostAnswerAsIs(call, answer, log);
}

std::string ToSlashPath(std::string path) {
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

bool IsExistingFolder(const std::string& utf8Path) {
    std::error_code error;
    // The error_code overload turns a missing or unreadable path into false instead of a throw.
    return !utf8Path.empty() && std::filesystem::is_directory(utf8Path, error);
}

bool IsPlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    // Without the length 3 the NUL would end the literal and drop out of the set; "a/b" and ".."
    // fail, "A123" passes.
    return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

std::string PfxFileInFolder(std::string folder, const std::string& fileName) {
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    return folder + fileName + ".pfx";
}
