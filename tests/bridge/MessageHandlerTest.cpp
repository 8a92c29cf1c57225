/*
 * Feeds web messages straight into OnWebMessageReceived through a scripted window, then checks
 * what comes back as answers, what is reported as a fatal error, and what is written to the log.
 * Each test has its own temp home. SetUp points the logger at a file there and TearDown resets the
 * logger. Send uses the portal origin unless another one is passed. Log reads the file back, or
 * gives empty text if the file was never created.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "TovixUtil.h"
#include "bridge/MessageHandler.h"
#include "host/ScriptedWindow.h"
#include "log/Logger.h"
#include "support/TempHome.h"
#include "util/BuildSettings.h"
#include "util/ProductVersion.h"
#include "util/TextCodec.h"

namespace {
class MessageHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Logger::Init(Wide(m_home / ".durozuv/durozuv.log"));
        CurrentProductVersion = ReadProductVersion();
    }
    // An empty path is passed, so the logger is no longer set to this test's home after the test.
    void TearDown() override { Logger::Init(u""); }

    void Send(const std::u16string& message, const std::string& origin = BuildSettings::PortalBaseUrl) {
        OnWebMessageReceived(m_window, origin, message);
    }
    std::string Log() const {
        const std::string path = m_home / ".durozuv/durozuv.log";
        // Some tests expect no logging at all, so empty text must also be the result when the file
        // was never created.
        return std::filesystem::exists(path) ? ReadFileBytes(path) : std::string();
    }

    TempHome m_home;
    ScriptedWindow m_window;
};
}  // namespace

TEST_F(MessageHandlerTest, GetVersionAnswersTheProductVersionOnly) {
    Send(uR"({"method":"GetVersion","extra":"ignored"})");
    ASSERT_EQ(m_window.Seen().answers.size(), 1U);
    EXPECT_EQ(m_window.Seen().answers[0], u"{\"method\":\"GetVersion\",\"version\":\"1.0.3.0\"}");
    const std::string log = Log();
    EXPECT_NE(log.find("INFO - 已接收訊息，將執行 method : GetVersion\r\n"), std::string::npos);
    EXPECT_NE(log.find("INFO - GetVersion 將回傳訊息 : {\"method\":\"GetVersion\",\"version\":\"1.0.3.0\"}"),
              std::string::npos);
}

TEST_F(MessageHandlerTest, MessagesFromOtherOriginsOrNotStringsAreIgnored) {
    const std::string base = BuildSettings::PortalBaseUrl;
    const auto schemeEnd = base.find("://");
    const std::string scheme = base.substr(0, schemeEnd);
    const std::string otherScheme = scheme == "https" ? "http" : "https";
    for (const std::string& origin :
         {otherScheme + base.substr(schemeEnd), std::string("https://evil.example/Tovix"),
          base.substr(0, base.find('/', schemeEnd + 3)) + "0/Tovix", std::string("data:text/html,x"),
          std::string("about:blank"), std::string()}) {
        Send(uR"({"method":"GetVersion"})", origin);
    }
    // A missing message body from the right origin is rejected as well, and none of these cases
    // writes anything to the log, not even the received line.
    OnWebMessageReceived(m_window, BuildSettings::PortalBaseUrl, std::nullopt);
    EXPECT_TRUE(m_window.Seen().answers.empty());
    EXPECT_EQ(Log(), "");
}

TEST_F(MessageHandlerTest, OriginComparisonIgnoresCaseAndPathAndFillsDefaultPorts) {
    EXPECT_TRUE(IsPortalOrigin(BuildSettings::PortalBaseUrl + "/page?x=1#y"));
    std::string upper = BuildSettings::PortalBaseUrl;
    // Only the scheme and authority, the text before the first slash after "://", are upper-cased;
    // the path keeps its case.
    for (std::size_t i = 0; i < upper.find('/', upper.find("://") + 3); ++i) {
        upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i])));
    }
    EXPECT_TRUE(IsPortalOrigin(upper));
    EXPECT_FALSE(IsPortalOrigin("https://user@" + BuildSettings::PortalBaseUrl.substr(
                                                       BuildSettings::PortalBaseUrl.find("://") + 3)));
}

TEST_F(MessageHandlerTest, UnsupportedMethodIsLoggedAndUnanswered) {
    // Method names are matched case-sensitively. The lower-case name is logged as an ERROR, but it
    // is neither answered nor treated as fatal.
    Send(uR"({"method":"getversion"})");
    EXPECT_TRUE(m_window.Seen().answers.empty());
    EXPECT_TRUE(m_window.Seen().fatalError.empty());
    EXPECT_NE(Log().find("ERROR - getversion 不支援的method\r\n"), std::string::npos);
}

TEST_F(MessageHandlerTest, MalformedRequestsEndInTheFatalExit) {
    struct Case {
        std::u16string message;
    } cases[] = {{u"{}"}, {u"not json"}, {u"[1,2]"}, {uR"({"method":5})"}, {u"{\"method\":\"GetVersion\"} x"}};
    for (const auto& c : cases) {
        // Each case gets a fresh window, so its answers and fatal error are kept apart. rfind at
        // position 0 checks that the text starts with the prefix.
        ScriptedWindow window;
        OnWebMessageReceived(window, BuildSettings::PortalBaseUrl, c.message);
        EXPECT_TRUE(window.Seen().answers.empty());
        EXPECT_EQ(window.Seen().fatalError.rfind(u"發生非預期錯誤: ", 0), 0U)
            << TovixUtil::WideToUtf8(c.message);
    }
    EXPECT_NE(Log().find("ERROR - 發生非預期錯誤: "), std::string::npos);
}
