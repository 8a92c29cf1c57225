// GetVersion, GetIdentifyNo and GenIdentifyNo: the methods that touch no certificate.
#include "bridge/MethodCall.h"
#include "bridge/Methods.h"
#include "log/Logger.h"
#include "util/BuildSettings.h"
#include "util/Encoding.h"
#include "util/ProductVersion.h"

namespace {
// Copies the build setting into a std::string for the generator call and the answer.
std::string ApiVersion() { return std::string(BuildSettings::ApiVersion); }
}  // namespace

// Built by hand and posted as is: it carries method and version but no errorCode or errorMsg.
void GetVersion(MethodCall& call) {
    nlohmann::json answer;
    answer["method"] = call.methodUtf8;
    answer["version"] = CurrentProductVersion;
    PostAnswerAsIs(call, answer, AnswerLog::Full);
}

void GetIdentifyNo(MethodCall& call) {
    // The member number is read before anything is logged: a request without it leaves no line.
    const std::string verifyNo = GuidText();
    const std::string memberNo = RequestText(call, "memberNo");
    LogItem(call, u"產生", u"verifyNo", verifyNo);
    LogItem(call, u"從接收訊息取得", u"memberNo", memberNo);
    // Key number "2" selects the hash key here and is echoed as hashKeyNo below; the two literals
    // must stay equal.
    const std::u16string identifyNo =
        call.util.GenerateIdentifyNo(BuildSettings::BusinessNumber, verifyNo, ApiVersion(), "2",
                                     BuildSettings::HashKey("2"), memberNo);
    Logger::LogItem(call.method, u"產生", u"identifyNo", identifyNo);

    // Every generator input except the hash key itself is returned; PostAnswer adds the status.
    nlohmann::json answer;
    answer["identifyNo"] = TovixUtil::WideToUtf8(identifyNo);
    answer["businessNo"] = BuildSettings::BusinessNumber;
    answer["verifyNo"] = verifyNo;
    answer["apiVersion"] = ApiVersion();
    answer["hashKeyNo"] = "2";
    answer["raFunc"] = std::string(BuildSettings::FunctionName);
    PostAnswer(call, std::move(answer), AnswerLog::Full);
}

void GenIdentifyNo(MethodCall& call) {
    const std::string memberNo = RequestText(call, "memberNo");
    LogItem(call, u"從接收訊息取得", u"memberNo", memberNo);
    // Unlike GetIdentifyNo, memberNo is read and logged before the GUID is made, and key number
    // "1" is used.
    const std::string verifyNo = GuidText();
    LogItem(call, u"產生", u"verifyNo", verifyNo);
    std::u16string identifyNo =
        call.util.GenerateIdentifyNo(BuildSettings::BusinessNumber, verifyNo, ApiVersion(), "1",
                                     BuildSettings::HashKey("1"), memberNo);
    Logger::LogItem(call.method, u"產生", u"identifyNo", identifyNo);
    if (!call.util.Succeeded()) {
        LogError(call, u" 產生identifyNo失敗");
        // On failure the answer carries an empty identifyNo alongside the error status instead of
        // the generator's return value.
        identifyNo.clear();
    } else {
        LogInfo(call, u" 已產生identifyNo");
    }

    nlohmann::json answer;
    answer["identifyNo"] = TovixUtil::WideToUtf8(identifyNo);
    answer["hashKeyNo"] = "1";
    answer["verifyNo"] = verifyNo;
    PostAnswer(call, std::move(answer), AnswerLog::Full);
}
