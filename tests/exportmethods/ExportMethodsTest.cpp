/*
 * Drives the page-facing export, path-selection, logout and close methods end to end. Each test
 * sends a JSON message through OnWebMessageReceived with the portal base URL as its origin. A
 * ScriptedWindow plays the path dialog from queued choices and records answers, dialog requests,
 * fatal errors, and close and reopen counts. The log is pointed inside the TempHome for each test,
 * and its text is searched for the expected lines. Export tests first import a generated
 * certificate and key into the user's store, then reopen the written PFX with OpenSSL and compare
 * fingerprints.
 */
#include <gtest/gtest.h>
#include <filesystem>
#include <string>
#include <vector>

#include "TovixUtil.h"
#include "bridge/MessageHandler.h"
#include "util/OpenSslDeleters.h"
#include "cert/PfxSession.h"
#include "host/ScriptedWindow.h"
#include "log/Logger.h"
#include "support/TempHome.h"
#include "support/TestPki.h"
#include "util/BuildSettings.h"
#include "util/TextCodec.h"

namespace {

// The export password; the export tests also check that it never appears in the log.
const std::string kPfxMima = "Exp0rt-Secret!";

class ExportMethodsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Logger::Init(Wide(m_home / ".durozuv/durozuv.log"));
        std::filesystem::create_directories(m_home / "certs");
    }
    // Pointing the logger at an empty path after each test leaves it no longer writing into this
    // test's home.
    void TearDown() override { Logger::Init(u""); }

    void Send(const std::string& utf8Message) {
        OnWebMessageReceived(m_window, BuildSettings::PortalBaseUrl,
                             TovixUtil::Utf8ToWide(utf8Message));
    }
    // Every send here expects exactly one answer; with none, the empty string keeps the comparison
    // failing instead of indexing past the end.
    std::string Answer() const {
        EXPECT_EQ(m_window.Seen().answers.size(), 1U);
        return m_window.Seen().answers.empty() ? std::string()
                                               : TovixUtil::WideToUtf8(m_window.Seen().answers[0]);
    }
    std::string Log() const {
        const std::string path = m_home / ".durozuv/durozuv.log";
        return std::filesystem::exists(path) ? ReadFileBytes(path) : std::string();
    }
    // A personal certificate with its key in the user's NSS database; its SHA-256 fingerprint.
    std::string ImportAliceIntoTheStore() {
        const TestPki::Chain chain = TestPki::MakeChain();
        // The import password differs from kPfxMima, so a written file that opens with kPfxMima
        // shows the export chose its own password.
        const std::string pfx = TestPki::MakePfx(chain.leaf, "import-pass");
        TovixUtil util;
        EXPECT_TRUE(util.ImportPfxToStore(reinterpret_cast<const std::uint8_t*>(pfx.data()),
                                          pfx.size(), u"import-pass", m_window));
        return chain.leaf.Fingerprint();
    }

    TempHome m_home;
    ScriptedWindow m_window;
};

// The fingerprint of the certificate in a PFX file opened with the password; empty when the
// file is not a PFX that this password opens.
std::string PfxFileFingerprint(const std::string& path, const std::string& password) {
    const std::string der = ReadFileBytes(path);
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
    // A parse failure leaves the holder null and the result empty.
    const UniquePkcs12 pkcs12(d2i_PKCS12(nullptr, &bytes, static_cast<long>(der.size())));
    if (!pkcs12) return {};
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    if (PKCS12_parse(pkcs12.get(), password.c_str(), &key, &cert, nullptr) != 1) return {};
    // PKCS12_parse gives the caller ownership of the key and the certificate; keyHolder and
    // parsed, with X509_free as its deleter, free them on every return.
    const UniqueEvpPkey keyHolder(key);
    TestPki::TestCert parsed;
    parsed.certificate.reset(cert, X509_free);
    // A file that carries a certificate but no key counts as no match.
    return key != nullptr ? parsed.Fingerprint() : std::string();
}

}  // namespace

TEST_F(ExportMethodsTest, SelectPathAnswersTheChosenPathWithForwardSlashes) {
    // Both methods open the dialog in read mode, without cancel, with the close box and an empty
    // start path. A chosen path comes back with backslashes turned into forward slashes, and a
    // cancel answers 1213000 with an empty userPath.
    const struct {
        const char* method;
        bool folderOnly;
        const char* chosen;  // nullptr: cancelled
        const char* answer;
    } cases[] = {
        {"SelectFolderPath", true, R"(C:\Certs\)",
         R"({"errorCode":"0","errorMsg":"成功","method":"SelectFolderPath","userPath":"C:/Certs/"})"},
        {"SelectFolderPath", true, nullptr,
         R"({"errorCode":"1213000","errorMsg":"使用者取消","method":"SelectFolderPath","userPath":""})"},
        {"SelectFilePath", false, "/home/u/證書/a.pfx",
         R"({"errorCode":"0","errorMsg":"成功","method":"SelectFilePath","userPath":"/home/u/證書/a.pfx"})"},
        {"SelectFilePath", false, nullptr,
         R"({"errorCode":"1213000","errorMsg":"使用者取消","method":"SelectFilePath","userPath":""})"},
    };
    for (const auto& c : cases) {
        // A fresh window per case, so Seen() holds only this case's dialog and answer.
        m_window = ScriptedWindow();
        if (c.chosen != nullptr) m_window.QueueChoice(c.chosen);
        Send(std::string(R"({"method":")") + c.method + R"("})");
        EXPECT_EQ(Answer(), c.answer);
        ASSERT_EQ(m_window.Seen().dialogs.size(), 1U);
        const PathDialogRequest& dialog = m_window.Seen().dialogs[0];
        EXPECT_FALSE(dialog.saveMode);
        EXPECT_FALSE(dialog.allowCancel);
        EXPECT_EQ(dialog.folderOnly, c.folderOnly);
        EXPECT_TRUE(dialog.showCloseBox);
        EXPECT_EQ(dialog.path, "");
    }
    // The log gathers lines from every case, so both cancel lines are looked for after the loop.
    EXPECT_NE(Log().find("INFO - SelectFolderPath 使用者挑選路徑按下取消\r\n"), std::string::npos);
    EXPECT_NE(Log().find("INFO - SelectFilePath 使用者挑選路徑按下取消\r\n"), std::string::npos);
}

TEST_F(ExportMethodsTest, ExportCertDlgCancelledAnswers1213000AndExportsNothing) {
    // The keys that name the file are read only once a folder is confirmed.
    Send(R"({"method":"ExportCertDlg","userPath":"[@user]\\certs\\"})");
    EXPECT_EQ(Answer(),
              R"({"errorCode":"1213000","errorMsg":"使用者取消","method":"ExportCertDlg"})");
    ASSERT_EQ(m_window.Seen().dialogs.size(), 1U);
    const PathDialogRequest& dialog = m_window.Seen().dialogs[0];
    EXPECT_TRUE(dialog.saveMode && dialog.allowCancel && dialog.folderOnly && dialog.showCloseBox);
    EXPECT_EQ(dialog.path, m_home / "certs/");
    EXPECT_TRUE(std::filesystem::is_empty(m_home / "certs"));
    EXPECT_NE(Log().find("INFO - ExportCertDlg 使用者挑選路徑按下取消\r\n"), std::string::npos);
}

TEST_F(ExportMethodsTest, ExportCertDlgRefusesAChosenPathThatIsNotAFolder) {
    WriteFileBytes(m_home / "plain.txt", "x");
    // A missing folder, an existing plain file and an empty choice all answer 1212015.
    for (const std::string& chosen : {m_home / "missing/", m_home / "plain.txt", std::string()}) {
        m_window = ScriptedWindow();
        m_window.QueueChoice(chosen);
        Send(
            R"({"method":"ExportCertDlg","userPath":"","memberNo":"A1","certFilter":"S_CN=Alice","pfxMima":"p"})");
        EXPECT_EQ(
            Answer(),
            R"({"errorCode":"1212015","errorMsg":"儲存檔案路徑有誤或資料夾不存在","method":"ExportCertDlg"})");
    }
    EXPECT_NE(Log().find("ERROR - ExportCertDlg 使用者挑選路徑不為資料夾目錄\r\n"),
              std::string::npos);
}

TEST_F(ExportMethodsTest, ExportCertDlgRefusesFileNamesThatLeaveTheChosenFolder) {
    // Each row either names a file outside the chosen folder, through ".." or a slash or
    // backslash, or leaves no name at all, as with an empty memberNo.
    for (const char* names :
         {R"("memberNo":"../escaped")", R"("memberNo":"A1","pcDefaultPfxName":"sub/x")",
          R"("memberNo":"..")", R"("memberNo":"")",
          R"("memberNo":"A1","pcDefaultPfxName":"..\\x")"}) {
        m_window = ScriptedWindow();
        m_window.QueueChoice(m_home / "certs/");
        Send(std::string(R"({"method":"ExportCertDlg","userPath":"",)") + names +
             R"(,"certFilter":"S_CN=Alice","pfxMima":"p"})");
        EXPECT_EQ(
            Answer(),
            R"({"errorCode":"1212015","errorMsg":"儲存檔案路徑有誤或資料夾不存在","method":"ExportCertDlg"})")
            << names;
    }
    // Nothing was written beside the folder or inside it.
    EXPECT_FALSE(std::filesystem::exists(m_home / "escaped.pfx"));
    EXPECT_TRUE(std::filesystem::is_empty(m_home / "certs"));
}

TEST_F(ExportMethodsTest, ExportCertDlgWritesTheStoreCertificateIntoTheConfirmedFolder) {
    const std::string fingerprint = ImportAliceIntoTheStore();
    const struct {
        std::string chosen;
        const char* extraKeys;
        std::string written;
    } cases[] = {
        {m_home / "certs/", "", m_home / "certs/M123.pfx"},
        {m_home / "certs/", R"(,"pcDefaultPfxName":"我的憑證")", m_home / "certs/我的憑證.pfx"},
        // A folder confirmed without its separator still receives the file.
        {m_home / "certs", R"(,"pcDefaultPfxName":"plain")", m_home / "certs/plain.pfx"},
    };
    for (const auto& c : cases) {
        m_window = ScriptedWindow();
        m_window.QueueChoice(c.chosen);
        // userPath is only the dialog's start here; the file goes wherever the queued choice says.
        Send(std::string(
                 R"({"method":"ExportCertDlg","userPath":"[@user]/certs","memberNo":"M123",)") +
             R"("certFilter":"S_CN=Alice","pfxMima":")" + kPfxMima + "\"" + c.extraKeys + "}");
        EXPECT_EQ(Answer(), R"({"errorCode":"0","errorMsg":"成功","method":"ExportCertDlg"})");
        EXPECT_EQ(PfxFileFingerprint(c.written, kPfxMima), fingerprint) << c.written;
    }
    const std::string log = Log();
    EXPECT_NE(log.find("ExportCertDlg 已匯出PFX"), std::string::npos);
    // The export password must never reach the log.
    EXPECT_EQ(log.find(kPfxMima), std::string::npos);
}

TEST_F(ExportMethodsTest, ExportCertWritesExactlyTheExpandedPath) {
    const std::string fingerprint = ImportAliceIntoTheStore();
    Send(
        R"({"method":"ExportCert","certFilter":"S_CN=Alice","userPath":"[@user]\\certs\\noextension","pfxMima":")" +
        kPfxMima + "\"}");
    EXPECT_EQ(Answer(), R"({"errorCode":"0","errorMsg":"成功","method":"ExportCert"})");
    // ExportCert adds no extension: the file is written at exactly the expanded path.
    EXPECT_EQ(PfxFileFingerprint(m_home / "certs/noextension", kPfxMima), fingerprint);
    // The folder started empty, so its first entry is the only file written.
    EXPECT_EQ(std::filesystem::directory_iterator(m_home / "certs")->path().filename(),
              "noextension");
    const std::string log = Log();
    EXPECT_NE(log.find("ExportCert 已匯出PFX"), std::string::npos);
    EXPECT_EQ(log.find(kPfxMima), std::string::npos);
}

TEST_F(ExportMethodsTest, ExportFailuresReachThePageAsTheExportStatus) {
    ImportAliceIntoTheStore();
    Send(
        R"({"method":"ExportCert","certFilter":"S_CN=Nobody","userPath":"[@user]/certs/x.pfx","pfxMima":"p"})");
    // A filter that matches no certificate answers 1214104 and leaves no file behind.
    EXPECT_NE(Answer().find(R"("errorCode":"1214104")"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(m_home / "certs/x.pfx"));
    EXPECT_NE(Log().find("ERROR - ExportCert 匯出PFX失敗\r\n"), std::string::npos);
}

TEST_F(ExportMethodsTest, MissingKeysEndInTheUnexpectedErrorPath) {
    // A missing pfxMima, a numeric userPath, missing keys, a missing memberNo after a confirmed
    // folder, and a numeric pcDefaultPfxName all end with no answer and with a fatal error
    // carrying the fixed unexpected-error prefix.
    const struct {
        const char* message;
        bool confirmFolder;
    } cases[] = {
        {R"({"method":"ExportCert","certFilter":"S_CN=Alice","userPath":"x"})", false},
        {R"({"method":"ExportCert","certFilter":"S_CN=Alice","userPath":5,"pfxMima":"p"})", false},
        {R"({"method":"ExportCertDlg"})", false},
        {R"({"method":"ExportCertDlg","userPath":"","certFilter":"S_CN=Alice","pfxMima":"p"})",
         true},
        {R"({"method":"ExportCertDlg","userPath":"","memberNo":"A","certFilter":"S_CN=Alice","pfxMima":"p","pcDefaultPfxName":1})",
         true},
    };
    for (const auto& c : cases) {
        m_window = ScriptedWindow();
        // ExportCertDlg rows that must get past the dialog need a queued folder, since the name
        // keys are read only after confirmation.
        if (c.confirmFolder) m_window.QueueChoice(m_home / "certs/");
        Send(c.message);
        EXPECT_TRUE(m_window.Seen().answers.empty()) << c.message;
        // rfind starting at position 0 checks that the message begins with the prefix.
        EXPECT_EQ(m_window.Seen().fatalError.rfind(u"發生非預期錯誤: ", 0), 0U) << c.message;
    }
}

TEST_F(ExportMethodsTest, LogoutForgetsTheRememberedPfxAndReopensThePortalWithoutAnswer) {
    const TestPki::Chain chain = TestPki::MakeChain();
    WriteFileBytes(m_home / "remembered.pfx", TestPki::MakePfx(chain.leaf, "remembered-pass"));
    // With the path and password remembered, GetPfxCertInfo can open the file without asking for
    // anything.
    PfxSession::SetPath(m_home / "remembered.pfx");
    PfxSession::RememberMima("remembered-pass");
    Send(R"({"method":"GetPfxCertInfo"})");
    ASSERT_NE(Answer().find(R"("errorCode":"0")"), std::string::npos);

    m_window = ScriptedWindow();
    Send(R"({"method":"Logout"})");
    EXPECT_EQ(m_window.Seen().reopenCount, 1);
    EXPECT_TRUE(m_window.Seen().answers.empty());
    EXPECT_NE(Log().find("INFO - Logout 使用者執行登出\r\n"), std::string::npos);

    // After logout the remembered password is gone, so the same request now fails to parse the
    // file with 1212014.
    Send(R"({"method":"GetPfxCertInfo"})");
    EXPECT_NE(Answer().find(R"("errorCode":"1212014","errorMsg":"解析PFX檔案失敗")"),
              std::string::npos);
}

TEST_F(ExportMethodsTest, CloseClosesTheWindowWithoutAnswer) {
    Send(R"({"method":"Close"})");
    EXPECT_EQ(m_window.Seen().closeCount, 1);
    EXPECT_EQ(m_window.Seen().reopenCount, 0);
    EXPECT_TRUE(m_window.Seen().answers.empty());
    EXPECT_NE(Log().find("INFO - Close 執行關閉程式\r\n"), std::string::npos);
}
