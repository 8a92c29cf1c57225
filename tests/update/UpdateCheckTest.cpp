/*
 * Runs RunStartupUpdateCheck end to end against a LoopbackServer that publishes a version, a
 * download address, the program file and its signature. The fixture copies a small probe program
 * into a temporary app folder, logs to a file there, and reads the logged lines afterwards. When a
 * newer version is installed, the check starts the probe through SpawnProgram, and the test waits
 * for that child and reads the file it leaves behind. The return value of the check tells whether
 * startup goes on, and the ScriptedWindow records any close request or fatal error.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <optional>

#include "../../demo/UpdateRoutes.h"
#include "LoopbackServer.h"
#include "TovixUtil.h"
#include "UpdateTestKeys.h"
#include "host/ScriptedWindow.h"
#include "log/Logger.h"
#include "support/TempHome.h"
#include "update/SelfUpdate.h"
#include "update/UpdateCheck.h"
#include "util/BuildSettings.h"
#include "util/TextCodec.h"

namespace fs = std::filesystem;

namespace {

const std::string kErrorPage = "<html><body><h1>404 Not Found</h1></body></html>";

// The product version with its last number raised by one ("1.0.3.0" gives "1.0.3.1").
std::string NewerThanProduct() {
    std::string version = BuildSettings::ProductVersion;
    const size_t lastDot = version.find_last_of('.');
    const int last = std::stoi(version.substr(lastDot + 1));
    return version.substr(0, lastDot + 1) + std::to_string(last + 1);
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// What the test portal publishes.
struct Release {
    std::string version;
    std::string file;
    // nullopt makes the signature route answer 404 with an HTML page.
    std::optional<std::string> signature;
    // When set, the file route announces twice the file's length and then breaks off after sending
    // the file once.
    bool cutMidway = false;
};

class UpdateCheckTest : public ::testing::Test {
  protected:
    // The probe's bytes with text appended still run as the probe but differ from the installed
    // copy, so a swap can be seen by comparing bytes.
    void SetUp() override {
        Logger::Init(Wide(m_home / "durozuv.log"));
        fs::create_directories(m_app);
        fs::copy_file(UPDATE_PROBE_PATH, m_program);
        m_oldProgram = ReadFileBytes(m_program);
        // Bytes after the end of an ELF file do not change how it runs.
        m_newProgram = m_oldProgram + "next release";
    }
    void TearDown() override { Logger::Init(u""); }

    // Routes must be registered before Start, because Start begins listening straight away.
    void ServeRelease() {
        auto& routes = m_server.Routes();
        routes.Get("/Tovix/tovixpfx/version",
                   [this](const httplib::Request&, httplib::Response& response) {
                       response.set_content(m_release.version, "text/plain");
                   });
        routes.Get("/Tovix/tovixpfx/YbexFileUrl",
                   [this](const httplib::Request&, httplib::Response& response) {
                       // The file address is absolute and points back at this same server.
                       response.set_content(m_server.BaseUrl() + "/files/client", "text/plain");
                   });
        routes.Get("/files/client", [this](const httplib::Request&, httplib::Response& response) {
            if (!m_release.cutMidway) return response.set_content(m_release.file, "text/plain");
            // The provider writes the whole file on its first call, at offset 0, and returns false
            // on any later call. That ends the response early, so the client gets half of the
            // promised Content-Length.
            response.set_content_provider(
                m_release.file.size() * 2, "application/octet-stream",
                [this](size_t offset, size_t, httplib::DataSink& sink) {
                    return offset == 0 && sink.write(m_release.file.data(), m_release.file.size());
                });
        });
        routes.Get("/files/client.sig",
                   [this](const httplib::Request&, httplib::Response& response) {
                       if (m_release.signature)
                           return response.set_content(*m_release.signature, "text/plain");
                       response.status = 404;
                       response.set_content(kErrorPage, "text/html");
                   });
        m_server.Start();
    }

    UpdateSettings Settings() {
        UpdateSettings settings;
        // Routes live under "/Tovix", so the check appends its own paths to this base.
        settings.baseUrl = m_server.BaseUrl() + "/Tovix";
        settings.programPath = m_program;
        settings.publicKeyPem = m_publisher.PublicPem();
        // One millisecond keeps the twenty delete attempts in the leftover test short.
        settings.retryWait = std::chrono::milliseconds(1);
        // m_child stays 0 unless the update actually starts the new program.
        settings.startProgram = [this](const std::string& path) { m_child = SpawnProgram(path); };
        return settings;
    }

    std::string Log() const { return ReadFileBytes(m_home / "durozuv.log"); }

    // m_home is declared first because the path members below are built from it, and members are
    // initialized in declaration order.
    TempHome m_home;
    const std::string m_app = m_home / "app";
    const std::string m_program = m_app + "/morvane";
    std::string m_oldProgram;
    std::string m_newProgram;
    TestPublisherKey m_publisher;
    LoopbackServer m_server;
    Release m_release;
    ScriptedWindow m_window;
    pid_t m_child = 0;
};

}  // namespace

TEST_F(UpdateCheckTest, EqualVersionGoesOnWithoutDownloading) {
    m_release.version = BuildSettings::ProductVersion;
    ServeRelease();
    UpdateSettings settings = Settings();
    // The check drops the spaces, so the requests still reach "/Tovix" on the server.
    settings.baseUrl = " " + m_server.BaseUrl() + "/To vix ";  // spaces are dropped
    // true means startup goes on; with equal versions nothing is downloaded and the program stays
    // as it was.
    EXPECT_TRUE(RunStartupUpdateCheck(m_window, settings));
    EXPECT_FALSE(m_window.QuitRequested());
    const std::string log = Log();
    EXPECT_TRUE(Contains(log, "產品版本號 : " + BuildSettings::ProductVersion)) << log;
    EXPECT_TRUE(Contains(log, "執行版號比對")) << log;
    EXPECT_FALSE(Contains(log, "=== 發現新版本, 開始更新 ===")) << log;
    EXPECT_FALSE(fs::exists(m_app + "/durozuv.dl"));
    EXPECT_EQ(ReadFileBytes(m_program), m_oldProgram);
}

// Publishes through the routes of the demo portal, which serve the files in the published folder.
TEST_F(UpdateCheckTest, NewerVersionFromTheDemoPortalIsInstalledAndRestarted) {
    const std::string published = m_home / "published";
    fs::create_directories(published);
    WriteFileBytes(published + "/version", NewerThanProduct());
    WriteFileBytes(published + "/client", m_newProgram);
    WriteFileBytes(published + "/client.sig", m_publisher.Sign(m_newProgram));
    RegisterUpdateRoutes(m_server.Routes(), published);
    m_server.Start();

    // false means the running program must end, since the new one has been started in its place.
    EXPECT_FALSE(RunStartupUpdateCheck(m_window, Settings()));
    EXPECT_EQ(m_window.Seen().closeCount, 1);
    EXPECT_TRUE(m_window.Seen().fatalError.empty())
        << TovixUtil::WideToUtf8(m_window.Seen().fatalError);
    ASSERT_GT(m_child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(m_child, &status, 0), m_child);
    // The probe writes its argument count, so "0" shows it was restarted without arguments.
    EXPECT_EQ(ReadFileBytes(m_app + "/restarted"), "0");  // started with no arguments
    EXPECT_EQ(ReadFileBytes(m_program), m_newProgram);
    EXPECT_EQ(FileMode(m_program), 0755);
    // The old program is kept as durozuv.tmp until the next start.
    EXPECT_EQ(ReadFileBytes(m_app + "/durozuv.tmp"), m_oldProgram);
    EXPECT_FALSE(fs::exists(m_app + "/durozuv.dl"));
    const std::string log = Log();
    const size_t found = log.find("=== 發現新版本, 開始更新 ===");
    const size_t versions = log.find("伺服器版本: " + NewerThanProduct() +
                                     " ,目前版本: " + BuildSettings::ProductVersion);
    const size_t downloaded = log.find("新版本檔案下載成功");
    const size_t success = log.find("update success");
    // A missing marker gives npos, the largest value, so the chain of less-than tests fails when
    // any earlier marker is absent; only the last one needs its own npos check.
    EXPECT_TRUE(found < versions && versions < downloaded && downloaded < success &&
                success != std::string::npos)
        << log;

    // The next start removes what the update left behind.
    WriteFileBytes(published + "/version", BuildSettings::ProductVersion);
    ScriptedWindow nextStart;
    EXPECT_TRUE(RunStartupUpdateCheck(nextStart, Settings()));
    EXPECT_FALSE(fs::exists(m_app + "/durozuv.tmp"));
}

// Each failing release must end the program with a fatal error that is also logged, while leaving
// the installed program, the backup path and the child pid untouched.
TEST_F(UpdateCheckTest, FailuresEndTheProgramAndSwapNothing) {
    ServeRelease();
    const TestPublisherKey stranger;
    const std::string newer = NewerThanProduct();
    const std::string downloadFailed =
        "發生錯誤: 新版本檔案下載失敗, 目前版本: " + BuildSettings::ProductVersion + ", 錯誤訊息: ";
    struct Case {
        const char* name;
        Release release;
        std::string fatal;
        bool wholeText;
    };
    // Release fields are given in order: version, file, signature, and whether the download is
    // cut.
    const Case cases[] = {
        {"HTML error page as version",
         {kErrorPage, "", std::nullopt},
         "發生非預期錯誤: invalid stoi argument",
         true},
        {"empty download",
         {newer, "", m_publisher.Sign("")},
         downloadFailed + "The downloaded file is empty(0KB)",
         true},
        {"wrong signature",
         {newer, m_newProgram, stranger.Sign(m_newProgram)},
         downloadFailed + "Update signature does not match the downloaded file",
         true},
        {"missing signature",
         {newer, m_newProgram, std::nullopt},
         downloadFailed + "Update signature is missing or malformed",
         true},
        {"connection cut mid-download",
         {newer, m_newProgram, m_publisher.Sign(m_newProgram), true},
         downloadFailed + "Download interrupted: ",
         false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // The running server reads m_release on each request, so assigning it here switches what
        // is published.
        m_release = each.release;
        ScriptedWindow window;
        EXPECT_FALSE(RunStartupUpdateCheck(window, Settings()));
        const std::string fatal = TovixUtil::WideToUtf8(window.Seen().fatalError);
        if (each.wholeText) {
            EXPECT_EQ(fatal, each.fatal);
        } else {
            EXPECT_EQ(fatal.substr(0, each.fatal.size()), each.fatal);
        }
        EXPECT_TRUE(Contains(Log(), "ERROR - " + fatal));
        EXPECT_EQ(ReadFileBytes(m_program), m_oldProgram);
        EXPECT_FALSE(fs::exists(m_app + "/durozuv.tmp"));
        EXPECT_EQ(m_child, 0);
    }
}

// A non-empty folder at the leftover path fails every delete attempt, so even with an equal
// version the check ends the program once the twenty attempts are used up.
TEST_F(UpdateCheckTest, UndeletableLeftoverEndsTheProgramAfterTwentyAttempts) {
    m_release.version = BuildSettings::ProductVersion;
    ServeRelease();
    fs::create_directories(m_app + "/durozuv.tmp/in-use");  // cannot be unlinked, even by root
    EXPECT_FALSE(RunStartupUpdateCheck(m_window, Settings()));
    EXPECT_EQ(TovixUtil::WideToUtf8(m_window.Seen().fatalError),
              "發生錯誤: 嘗試刪除失敗(20/20): " + m_app + "/durozuv.tmp");
}
