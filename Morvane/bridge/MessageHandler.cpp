/*
 * Takes each message the portal posts, checks that it came from the portal origin, parses it as
 * JSON, looks its method up in the method table and runs it with a fresh TovixUtil. Secret values
 * in the request are wiped when the run ends, whether it returned or threw. Any exception that
 * leaves a method becomes a logged error text and ShowErrorAndQuit, with the parser's quoted input
 * cut out first. An unknown method is only logged and gets no answer.
 */
#include "bridge/MessageHandler.h"

#include <openssl/crypto.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <iostream>

#include "TovixUtil.h"
#include "bridge/BridgeWindow.h"
#include "bridge/MethodCall.h"
#include "bridge/Methods.h"
#include "log/Logger.h"
#include "util/BuildSettings.h"
#include "util/TovixException.h"

namespace {

// Compared field by field; ParseOrigin lower-cases scheme and host and fills in the default port,
// so an explicit default port and an omitted one compare equal.
struct Origin {
    std::string scheme;
    std::string host;
    int port = -1;
    bool operator==(const Origin& other) const {
        return scheme == other.scheme && host == other.host && port == other.port;
    }
};

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Scheme, host and port of an absolute http(s) URL; the port defaults to the scheme's.
std::optional<Origin> ParseOrigin(std::string_view url) {
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos) return std::nullopt;
    Origin origin;
    origin.scheme = Lower(std::string(url.substr(0, schemeEnd)));
    if (origin.scheme != "http" && origin.scheme != "https") return std::nullopt;
    std::string_view rest = url.substr(schemeEnd + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (rest.find('@') != std::string_view::npos) return std::nullopt;  // no user info
    std::string_view host = rest;
    std::string_view port;
    // A bracketed IPv6 host keeps its brackets, and anything after ']' must be ':' and a port; for
    // other hosts the last colon splits host from port.
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = rest.substr(0, close + 1);
        if (close + 1 < rest.size()) {
            if (rest[close + 1] != ':') return std::nullopt;
            port = rest.substr(close + 2);
        }
    } else if (const auto colon = rest.rfind(':'); colon != std::string_view::npos) {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
    }
    if (host.empty()) return std::nullopt;
    origin.host = Lower(std::string(host));
    if (port.empty()) {
        origin.port = origin.scheme == "https" ? 443 : 80;
    } else {
        // At most five ASCII digits, so stoi never sees a sign and cannot overflow.
        if (port.size() > 5 || !std::all_of(port.begin(), port.end(), ::isdigit)) {
            return std::nullopt;
        }
        origin.port = std::stoi(std::string(port));
    }
    return origin;
}

// Keys whose values are passwords or PFX contents: never printed, wiped when the message is done.
constexpr const char* kSecretKeys[] = {"mima",    "oldMima", "newMima",
                                       "pfxMima", "userPfx", "b64pfx"};

// The request's texts stay in memory until the allocator reuses them; passwords among them are
// overwritten as soon as the message has been handled, whichever way it ended.
class RequestWiper {
  public:
    // Holds a reference, so the json must outlive the wiper; only top-level string values under
    // the secret keys are cleansed, in place, with their length kept.
    explicit RequestWiper(nlohmann::json& request) : m_request(request) {}
    RequestWiper(const RequestWiper&) = delete;
    RequestWiper& operator=(const RequestWiper&) = delete;
    ~RequestWiper() {
        if (!m_request.is_object()) return;
        for (const char* key : kSecretKeys) {
            const auto found = m_request.find(key);
            if (found != m_request.end() && found->is_string()) {
                auto& text = found->get_ref<std::string&>();
                OPENSSL_cleanse(text.data(), text.size());
            }
        }
    }

  private:
    nlohmann::json& m_request;
};

// The message as the debugging line shows it: secret values replaced by "***".
std::string RedactedMessage(const nlohmann::json& request) {
    // Masks a copy, so the request's own values stay in place for the wiper; the replace handler
    // stops invalid UTF-8 from throwing while the line is built.
    nlohmann::json copy = request;
    for (const char* key : kSecretKeys) {
        if (copy.contains(key)) copy[key] = "***";
    }
    return copy.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void RunMethod(BridgeWindow& window, const std::u16string& text, TovixUtil& util) {
    nlohmann::json request = nlohmann::json::parse(text);
    // Declared right after parsing so its destructor runs on every exit from here, a throw from
    // the method included; a parse failure leaves no request to wipe.
    const RequestWiper wiper(request);
    // A missing or non-string method throws and ends in the fatal-error path.
    const std::string method = request.at("method").get<std::string>();
    const std::u16string methodWide = TovixUtil::DecodeUtf8(method);
    Logger::Info(u"已接收訊息，將執行 method : " + methodWide);
    if (const MethodEntry* entry = FindMethod(method)) {
        MethodCall call{window, request, util, methodWide, method};
        entry->run(call);
        return;
    }
    // An unknown name posts no answer; the stderr line shows the message with secrets masked.
    Logger::Error(methodWide + u" 不支援的method");
    std::cerr << "Unexpected message from main page:" << RedactedMessage(request) << std::endl;
}

// The JSON parser quotes the text it read up to the error ("; last read: '...'"), which can be
// the start of a password: the quote is left out of what is logged and shown.
std::string WithoutParserQuote(std::string what) {
    // Example: "...invalid literal; last read: 'ab'; expected value" becomes "...invalid literal;
    // expected value"; with no expected part, everything from the quote to the end is cut.
    const std::size_t start = what.find("; last read: '");
    if (start == std::string::npos) return what;
    std::size_t end = what.rfind("'; expected ");
    end = end == std::string::npos || end < start ? what.size() : end + 1;
    what.erase(start, end - start);
    return what;
}

std::u16string ExceptionText(const std::exception& e) {
    std::string what = e.what();
    if (dynamic_cast<const nlohmann::json::parse_error*>(&e) != nullptr) {
        what = WithoutParserQuote(std::move(what));
    }
    try {
        // Strict decoding throws on bytes that are not UTF-8; then each byte is widened on its
        // own.
        return TovixUtil::Utf8ToWide(what);
    } catch (const std::exception&) {
        return std::u16string(what.begin(), what.end());
    }
}

}  // namespace

bool IsPortalOrigin(std::string_view url) {
    // Parsed once; if the base URL does not parse, every URL is rejected.
    static const std::optional<Origin> portal = ParseOrigin(BuildSettings::PortalBaseUrl);
    const std::optional<Origin> origin = ParseOrigin(url);
    return portal && origin && *origin == *portal;
}

void OnWebMessageReceived(BridgeWindow& window, std::string_view sourceUrl,
                          const std::optional<std::u16string>& message) {
    // Messages from other origins and non-string values are dropped with no answer and no log
    // line.
    if (!IsPortalOrigin(sourceUrl) || !message) return;
    // A new TovixUtil for each message, so status from one request does not carry into the next.
    TovixUtil util;
    std::u16string failure;
    try {
        RunMethod(window, *message, util);
        return;
    } catch (const TovixException& e) {
        failure = u"發生錯誤: " + e.Message();
    } catch (const std::exception& e) {
        failure = u"發生非預期錯誤: " + ExceptionText(e);
    } catch (...) {
        failure = u"發生非預期的未知錯誤";
    }
    Logger::Error(failure);
    window.ShowErrorAndQuit(failure);
}
