/*
 * Runs the bridge without a window through RunBridge, feeding one request per input line, and
 * checks the answers, the exit status, the error text and the log.
 */
#include <gtest/gtest.h>

#include "support/BridgeRun.h"
#include "support/TempHome.h"

TEST(HeadlessHost, AnswersOneLinePerRequestAndStopsAtAFatalError) {
    TempHome home;
    // GetVersion is answered, Nope is reported and skipped, and the second GetVersion is answered.
    // The empty object is fatal, so the last GetVersion never gets an answer: two answers and exit
    // status 1.
    const auto run = RunBridge({R"({"method":"GetVersion"})", R"({"method":"Nope"})",
                                R"({"method":"GetVersion"})", "{}", R"({"method":"GetVersion"})"});
    ASSERT_EQ(run.answers.size(), 2U);
    EXPECT_EQ(run.answers[0], R"({"method":"GetVersion","version":"1.0.3.0"})");
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.errors.find("發生非預期錯誤: "), std::string::npos);
    EXPECT_NE(run.errors.find("Unexpected message from main page:{\"method\":\"Nope\"}"),
              std::string::npos);
    EXPECT_NE(ReadFileBytes(home / ".durozuv/durozuv.log").find("GetVersion"), std::string::npos);
}

TEST(HeadlessHost, MessagesFromAnotherOriginAreIgnored) {
    TempHome home;
    // With another origin given, even GetVersion gets no answer, yet the run still exits normally.
    const auto run =
        RunBridge({R"({"method":"GetVersion"})"}, {"--origin", "https://evil.example"});
    EXPECT_TRUE(run.answers.empty());
    EXPECT_EQ(run.exitStatus, 0);
}

TEST(HeadlessHost, UnsupportedMethodLineNeverShowsPasswords) {
    TempHome home;
    const auto run =
        RunBridge({R"({"method":"setcertmima","mima":"Pw-Unsupported-77","userPfx":"TWFuTWFu"})"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_NE(run.errors.find("Unexpected message from main page:{"), std::string::npos);
    EXPECT_NE(run.errors.find("\"method\":\"setcertmima\""), std::string::npos);
    // The unsupported line is echoed with its method but without the mima and userPfx values.
    EXPECT_EQ(run.errors.find("Pw-Unsupported-77"), std::string::npos);
    EXPECT_EQ(run.errors.find("TWFuTWFu"), std::string::npos);
}
