// GetVersion, GetIdentifyNo and GenIdentifyNo: the methods that touch no certificate.
#include "bridge/MethodCall.h"
#include "bridge/Methods.h"
#include "util/ProductVersion.h"

void GetVersion(MethodCall& call) {
    nlohmann::json answer;
    answer["method"] = call.methodUtf8;
    answer["version"] = CurrentProductVersion;
    PostAnswerAsIs(call, answer, AnswerLog::Full);
}
