/*
 * Tests Logger's file output: line format, directory and file modes, identity masking, the item
 * and reply helpers, the size limit at Init, silence when uninitialised or when the folder is
 * gone, and whole lines under concurrent writers. Each test logs into a temporary home, and
 * TearDown switches logging off again.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "log/Logger.h"
#include "support/TempHome.h"
#include "util/TextCodec.h"

namespace {
class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override { m_logFile = m_home / ".durozuv/durozuv.log"; }
    // Init with an empty path stops further writes, so later tests cannot touch this test's
    // removed temporary home.
    void TearDown() override { Logger::Init(u""); }
    std::string Log() const { return ReadFileBytes(m_logFile); }

    TempHome m_home;
    std::string m_logFile;
};
}  // namespace

TEST_F(LoggerTest, LineFormatIsExactAndUtf8WithoutBom) {
    Logger::Init(Wide(m_logFile));
    EXPECT_EQ(FileMode(m_home / ".durozuv"), 0700);
    Logger::Info(u"憑證 A123456789");
    Logger::Error(u"失敗");
    const std::string log = Log();
    const std::regex line(
        R"(\[\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\] INFO - 憑證 A123\*\*\*789\r\n)"
        R"(\[\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\] ERROR - 失敗\r\n)");
    EXPECT_TRUE(std::regex_match(log, line)) << log;
    // A leading '[' shows no byte-order mark precedes the first line.
    EXPECT_EQ(log[0], '[');
    EXPECT_EQ(FileMode(m_logFile), 0600);
}

TEST_F(LoggerTest, ItemAndReplyHelpersComposeTheirLines) {
    Logger::Init(Wide(m_logFile));
    Logger::LogItem(u"GenIdentifyNo", u"產生", u"verifyNo", u"ABC");
    Logger::LogReply(u"GetVersion", u"{\"x\":1}");
    Logger::LogReplyHidden(u"QueryIECert");
    const std::string log = Log();
    EXPECT_NE(log.find("INFO - GenIdentifyNo 產生 verifyNo : ABC\r\n"), std::string::npos);
    EXPECT_NE(log.find("INFO - GetVersion 將回傳訊息 : {\"x\":1}\r\n"), std::string::npos);
    EXPECT_NE(log.find("INFO - QueryIECert 將回傳訊息，此處不顯示完整回傳訊息內容\r\n"),
              std::string::npos);
}

TEST_F(LoggerTest, SizeLimitAppliesAtInitOnly) {
    std::filesystem::create_directories(m_home / ".durozuv");
    // A file of exactly kLogSizeLimit bytes is kept and appended to; one byte more and Init starts
    // the file afresh.
    for (const auto& [size, kept] : {std::pair{kLogSizeLimit, true}, {kLogSizeLimit + 1, false}}) {
        WriteFileBytes(m_logFile, std::string(size, 'x'));
        Logger::Init(Wide(m_logFile));
        Logger::Info(u"first");
        const std::string log = Log();
        if (kept) {
            // The 20 extra bytes are the timestamp prefix "[YYYY/MM/DD HH:MM:SS": 1 + 10 + 1 + 8.
            EXPECT_EQ(log.size(), size + std::string("] INFO - first\r\n").size() + 20);
        } else {
            EXPECT_EQ(log.front(), '[');
            EXPECT_LT(log.size(), 64U);
        }
    }
}

TEST_F(LoggerTest, NothingIsWrittenBeforeInitOrWithoutTheFolder) {
    Logger::Init(u"");
    Logger::Info(u"dropped");
    EXPECT_FALSE(std::filesystem::exists(m_logFile));

    Logger::Init(Wide(m_logFile));
    std::filesystem::remove_all(m_home / ".durozuv");
    Logger::Info(u"dropped too");
    // Logging does not recreate a deleted folder; the message is dropped.
    EXPECT_FALSE(std::filesystem::exists(m_home / ".durozuv"));
}

TEST_F(LoggerTest, ConcurrentWritersNeverInterleaveLines) {
    Logger::Init(Wide(m_logFile));
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                Logger::Info(u"writer " + std::u16string(1, static_cast<char16_t>(u'0' + t)) +
                             u" line with some length to make a torn write visible");
            }
        });
    }
    for (auto& writer : writers) writer.join();
    const std::string log = Log();
    // Lines are split on '\n', so each piece still ends in '\r'. Four writers at 200 lines each
    // must give exactly 800 well-formed lines.
    const std::regex line(
        R"(\[[^\]]+\] INFO - writer [0-3] line with some length to make a torn write visible\r)");
    std::size_t lines = 0;
    std::size_t from = 0;
    for (std::size_t end; (end = log.find('\n', from)) != std::string::npos; from = end + 1) {
        ASSERT_TRUE(std::regex_match(log.substr(from, end - from), line));
        ++lines;
    }
    EXPECT_EQ(lines, 800U);
}
