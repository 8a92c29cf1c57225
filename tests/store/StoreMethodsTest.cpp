// The page's certificate-store methods, through the message handler and through morvane-bridge.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <sstream>

#include "StoreTestKit.h"
#include "bridge/MessageHandler.h"
#include "cert/PfxSession.h"
#include "cert/Pkcs12.h"
#include "log/Logger.h"
#include "support/BridgeRun.h"
#include "support/TempHome.h"
#include "util/BuildSettings.h"
#include "util/Encoding.h"

using namespace StoreTestKit;
using nlohmann::json;

namespace {

// The page sends PFX bytes as base64 in userPfx, so the test encodes its raw bytes the same way.
std::string Base64Of(const std::string& bytes) {
    return Base64Encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// certutil -L's trust column of the certificate whose nickname starts with the name.
std::string TrustOf(const std::string& listing, const std::string& name) {
    // TrustOf takes the first line that starts with name + " - ". It skips trailing spaces and
    // returns the last space-separated word. For "Example Root CA - x   C,C,C  ", end lands on the
    // last 'C', start on the space before "C,C,C", and the result is "C,C,C". It returns "absent"
    // when no line matches.
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(name + " - ", 0) != 0) continue;
        const auto end = line.find_last_not_of(' ');
        const auto start = line.find_last_of(' ', end);
        return line.substr(start + 1, end - start);
    }
    return "absent";
}

class StoreMethods : public ::testing::Test {
  protected:
    // The store is placed in the temporary HOME's .pki/nssdb, and the log is written under that
    // same HOME so tests can read it. The destructor re-inits the logger with an empty path before
    // the members, m_home among them, are destroyed.
    StoreMethods() {
        std::filesystem::create_directories(Folder());
        Logger::Init(Wide(m_home / ".durozuv/durozuv.log"));
    }
    ~StoreMethods() override { Logger::Init(u""); }

    std::string Folder() const { return m_home / ".pki/nssdb"; }

    // Send delivers the request as UTF-16 JSON from the portal base URL and expects no fatal
    // error. It counts the window's answers first. Unless exactly one new answer arrives, it
    // returns a null json, so a later .at() throws and the test fails.
    json Send(const json& request) {
        const std::size_t before = m_window.Seen().answers.size();
        OnWebMessageReceived(m_window, BuildSettings::PortalBaseUrl,
                             TovixUtil::Utf8ToWide(request.dump()));
        EXPECT_TRUE(m_window.Seen().fatalError.empty())
            << TovixUtil::WideToUtf8(m_window.Seen().fatalError);
        if (m_window.Seen().answers.size() != before + 1) return json();
        return json::parse(TovixUtil::WideToUtf8(m_window.Seen().answers.back()));
    }

    // A separate util object imports the leaf and intermediate without the root, so the store
    // already holds them when the request comes.
    void ImportChain() {
        TovixUtil util;
        ASSERT_TRUE(ImportPfx(
            util, TestPki::MakePfx(m_chain.leaf, "pw", WithChain({&m_chain.intermediate})), "pw"));
    }

    std::string Log() const { return ReadFileBytes(m_home / ".durozuv/durozuv.log"); }

    TempHome m_home;
    ScriptedWindow m_window;
    // A fresh root, intermediate and leaf for each test.
    TestPki::Chain m_chain = TestPki::MakeChain();
};

// One mode "2" request runs twice through the headless bridge process. With "--no" the answer is
// success with an empty userPath, and the root stays out of the listing. The second run with
// "--yes" leaves the leaf at u,u,u, the intermediate at ",,", the root at "C,C,C", and a key
// listed under the leaf's nickname.
TEST_F(StoreMethods, ImportCertByModeTwoThroughTheHeadlessHostFillsTheStores) {
    const std::string pfx =
        TestPki::MakePfx(m_chain.leaf, "pw", WithChain({&m_chain.intermediate, &m_chain.root}));
    const json request = {
        {"method", "ImportCertByMode"}, {"mima", "pw"}, {"userPfx", Base64Of(pfx)}, {"mode", "2"}};

    const BridgeRunResult declined = RunBridge({request.dump()}, {"--no"});
    ASSERT_EQ(declined.answers.size(), 1U) << declined.errors;
    EXPECT_EQ(json::parse(declined.answers[0]), json({{"method", "ImportCertByMode"},
                                                      {"userPath", ""},
                                                      {"errorCode", "0"},
                                                      {"errorMsg", "成功"}}));
    EXPECT_EQ(TrustOf(CertutilList(Folder()), "Example Root CA"), "absent");

    const BridgeRunResult accepted = RunBridge({request.dump()}, {"--yes"});
    ASSERT_EQ(accepted.answers.size(), 1U) << accepted.errors;
    EXPECT_EQ(json::parse(accepted.answers[0]).at("errorCode"), "0");
    const std::string listing = CertutilList(Folder());
    EXPECT_EQ(TrustOf(listing, "Alice"), "u,u,u") << listing;
    EXPECT_EQ(TrustOf(listing, "Example Issuing CA"), ",,") << listing;
    EXPECT_EQ(TrustOf(listing, "Example Root CA"), "C,C,C") << listing;
    EXPECT_NE(CertutilKeys(Folder()).find("Alice - "), std::string::npos) << CertutilKeys(Folder());
}

// Nobody can type a master password: the headless host answers at once instead of prompting.
TEST_F(StoreMethods, DatabaseWithMasterPasswordAnswers1214100) {
    // certutil -N with -f sets a master password on a new database. Both a read and an export are
    // then sent in one run, and each must answer 1214100.
    WriteFileBytes(m_home / "pw.txt", "master-secret\n");
    StoreTestKit::Run("certutil -N -d sql:'" + Folder() + "' -f '" + (m_home / "pw.txt") + "'");
    const BridgeRunResult run =
        RunBridge({R"({"method":"GetIECertInfo","certFilter":"S_CN=Alice"})",
                   R"({"method":"QueryIECert","certFilter":"S_CN=Alice","mima":"pw"})"});
    ASSERT_EQ(run.answers.size(), 2U) << run.errors;
    for (const std::string& answer : run.answers) {
        EXPECT_EQ(json::parse(answer).at("errorCode"), "1214100") << answer;
    }
}

// The PFX comes back protected by the page's mima, not by the import password "pw". OpenSSL's info
// must show a shrouded key bag, and parsing with that mima must give the leaf with a key that
// X509_check_private_key accepts (returns 1).
TEST_F(StoreMethods, QueryIECertAnswersAPfxOfTheCertificateAndKey) {
    ImportChain();
    const json answer =
        Send({{"method", "QueryIECert"}, {"certFilter", "S_CN=Alice"}, {"mima", "page secret"}});
    ASSERT_EQ(answer.at("errorCode"), "0");
    TovixUtil util;
    const std::vector<std::uint8_t> der = util.Base64Decode(answer.at("b64pfx").get<std::string>());
    const std::string info = TestPki::OpenSslPkcs12Info(std::string(der.begin(), der.end()),
                                                        "page secret", false, m_home.Path());
    EXPECT_NE(info.find("Shrouded Keybag"), std::string::npos) << info;
    UniquePkcs12 structure = DecodePkcs12(der.data(), der.size());
    Pkcs12Contents contents;
    ASSERT_TRUE(ParsePkcs12(structure.get(), "page secret", contents));
    EXPECT_EQ(X509_cmp(contents.certificate.get(), m_chain.leaf.Get()), 0);
    EXPECT_EQ(X509_check_private_key(contents.certificate.get(), contents.key.get()), 1);

    // Neither the first 40 base64 characters of the PFX nor the mima may reach the log, but the
    // success line must.
    const std::string log = Log();
    EXPECT_EQ(log.find(answer.at("b64pfx").get<std::string>().substr(0, 40)), std::string::npos);
    EXPECT_EQ(log.find("page secret"), std::string::npos);
    EXPECT_NE(log.find("QueryIECert 已查詢Windows憑證儲存區並取得PFX"), std::string::npos);
}

// After CKA_EXTRACTABLE is cleared on the leaf's key, the export is refused with 1214108 and an
// empty b64pfx, and the log holds the line checked below.
TEST_F(StoreMethods, QueryIECertRefusesAKeyThatIsNotExtractable) {
    ImportChain();
    ASSERT_TRUE(MarkKeyNotExtractable(m_chain.leaf));
    const json answer =
        Send({{"method", "QueryIECert"}, {"certFilter", "S_CN=Alice"}, {"mima", "pw"}});
    EXPECT_EQ(answer.at("errorCode"), "1214108");
    EXPECT_EQ(answer.at("b64pfx"), "");
    EXPECT_NE(Log().find("QueryIECert 未查詢到Windows憑證儲存區的憑證"), std::string::npos);
}

// Before any import, certInfo is an empty object, not null or absent, with 1214104. After the
// import it carries the cn, the serial 0A1B, and validity times of exactly 14 digits.
TEST_F(StoreMethods, GetIECertInfoAnswersAnObjectWithLocalTimes) {
    const json none = Send({{"method", "GetIECertInfo"}, {"certFilter", "S_CN=Alice"}});
    EXPECT_EQ(none.at("certInfo"), json::object());
    EXPECT_EQ(none.at("errorCode"), "1214104");

    ImportChain();
    const json found = Send({{"method", "GetIECertInfo"}, {"certFilter", "S_CN=Alice"}});
    ASSERT_EQ(found.at("errorCode"), "0");
    const json& info = found.at("certInfo");
    ASSERT_TRUE(info.is_object());
    EXPECT_EQ(info.at("cn"), "Alice");
    EXPECT_EQ(info.at("serial"), "0A1B");
    for (const char* key : {"notBefore", "notAfter"}) {
        const std::string text = info.at(key);
        EXPECT_EQ(text.size(), 14U) << key;
        EXPECT_EQ(text.find_first_not_of("0123456789"), std::string::npos) << key;
    }
    EXPECT_NE(Log().find("GetIECertInfo certInfoDto : {\"notBefore\": "), std::string::npos);
}

// Both the exact fingerprint and the serial 0A1B match. A lower-cased fingerprint and the serial
// 0A1C give 1214109, and an unknown CN gives 1214104. tolower works on unsigned char because a
// negative char would be out of its range.
TEST_F(StoreMethods, CompareIECertComparesFingerprintsExactlyOrSerials) {
    ImportChain();
    const std::string fingerprint = m_chain.leaf.Fingerprint();
    std::string lower = fingerprint;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const struct {
        const char* name;
        std::string certHash;
        std::string certSerial;
        std::string certFilter;
        std::string result;
        std::string code;
    } cases[] = {
        {"fingerprint", fingerprint, "", "S_CN=Alice", "true", "0"},
        {"lower-case fingerprint", lower, "", "S_CN=Alice", "false", "1214109"},
        {"serial", "", "0A1B", "S_CN=Alice", "true", "0"},
        {"other serial", "", "0A1C", "S_CN=Alice", "false", "1214109"},
        {"no certificate", fingerprint, "", "S_CN=Nobody", "false", "1214104"},
    };
    for (const auto& c : cases) {
        const json answer = Send({{"method", "CompareIECert"},
                                  {"certHash", c.certHash},
                                  {"certSerial", c.certSerial},
                                  {"certFilter", c.certFilter},
                                  {"mima", "pw"}});
        EXPECT_EQ(answer.at("result"), c.result) << c.name;
        EXPECT_EQ(answer.at("errorCode"), c.code) << c.name;
        // certInfo is left empty only when no certificate was found; a failed comparison still
        // fills it.
        EXPECT_EQ(answer.at("certInfo").empty(), c.code == "1214104") << c.name;
    }
}

// "[@user]" expands to HOME with either separator. A missing file gives result "false" and
// 1212012.
TEST_F(StoreMethods, ImportIECertWithPfxFileExpandsTheUserPath) {
    WriteFileBytes(m_home / "alice.pfx", TestPki::MakePfx(m_chain.leaf, "pw"));
    const json imported = Send({{"method", "ImportIECertWithPfxFile"},
                                {"pfxMima", "pw"},
                                {"userPath", "[@user]\\alice.pfx"}});
    EXPECT_EQ(imported.at("result"), "true");
    EXPECT_EQ(imported.at("errorCode"), "0");
    const json missing = Send({{"method", "ImportIECertWithPfxFile"},
                               {"pfxMima", "pw"},
                               {"userPath", "[@user]/missing.pfx"}});
    EXPECT_EQ(missing.at("result"), "false");
    EXPECT_EQ(missing.at("errorCode"), "1212012");
}

// What ImportCertByMode does with the PFX, by mode and request; "[@user]" is the temporary HOME.
struct ByModeCase {
    const char* name;
    json request;                      // merged over a mode "1" request of a good PFX
    std::vector<std::string> prepare;  // folders to create under HOME
    std::vector<std::string> choices;  // answers of the folder dialog, under HOME
    const char* code;
    const char* userPath;  // under HOME; empty: ""
    // Number of message boxes the window shows during the request.
    int messages;
    // Number of folder dialogs the window opens during the request.
    int dialogs;
};

class ImportCertByMode : public StoreMethods, public ::testing::WithParamInterface<ByModeCase> {};

TEST_P(ImportCertByMode, SavesImportsOrRefuses) {
    const ByModeCase& c = GetParam();
    for (const std::string& folder : c.prepare)
        std::filesystem::create_directories(m_home / folder);
    // Each queued path is the answer to the next folder dialog, in order.
    for (const std::string& choice : c.choices) m_window.QueueChoice(m_home / choice);
    // Every case ends by checking that the remembered mima equals the request's. Seeding "earlier"
    // shows that each request replaces it, even refused ones such as NoBase64Symbols with "new".
    PfxSession::RememberMima("earlier");
    const std::string pfx = TestPki::MakePfx(m_chain.leaf, "pw");
    json request = {{"method", "ImportCertByMode"},
                    {"mima", "pw"},
                    {"userPfx", Base64Of(pfx)},
                    {"mode", "1"},
                    {"memberNo", "A1"},
                    {"userPath", "[@user]/certs"}};
    // Keys given by the case replace those of the base request, and json::object() keeps the base
    // unchanged.
    request.merge_patch(c.request);

    const json answer = Send(request);
    EXPECT_EQ(answer.at("errorCode"), c.code);
    // The expected path is HOME joined with the case's relative path, for example
    // HOME/certs/A1.pfx.
    const std::string expectedPath = std::string(c.userPath).empty() ? "" : m_home / c.userPath;
    EXPECT_EQ(answer.at("userPath"), expectedPath);
    EXPECT_EQ(static_cast<int>(m_window.Seen().messages.size()), c.messages);
    EXPECT_EQ(static_cast<int>(m_window.Seen().dialogs.size()), c.dialogs);
    EXPECT_EQ(PfxSession::RecallMima(), request.at("mima").get<std::string>());
    // A written file must hold exactly the PFX bytes sent, and PfxSession must remember its path.
    if (!expectedPath.empty()) {
        EXPECT_EQ(ReadFileBytes(expectedPath), pfx);
        EXPECT_EQ(PfxSession::GetPath(), expectedPath);
    }
    // With no file expected, the default name built from memberNo A1 must not exist either.
    if (expectedPath.empty()) {
        EXPECT_FALSE(std::filesystem::is_regular_file(m_home / "certs/A1.pfx"));
    }
}

// The default case joins "[@user]/certs" with memberNo A1 to give certs/A1.pfx. In
// DefaultNameFromThePage, pcDefaultPfxName replaces memberNo and no folder is prepared. In
// NoPermissionAsksForAnotherFolder, a folder named certs/A1.pfx blocks the file, so one box
// appears, then the dialog picks "other". An empty userPath opens the dialog; with no queued
// choice the case expects 1213000, and an unmade "nothing-here" gives 1212015.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImportCertByMode,
    ::testing::Values(
        // The folder text has no trailing separator: the file still goes inside the folder.
        ByModeCase{
            "FileIntoDefaultFolder", json::object(), {"certs"}, {}, "0", "certs/A1.pfx", 0, 0},
        ByModeCase{"DefaultNameFromThePage",
                   {{"pcDefaultPfxName", "mine"}, {"userPath", "[@user]\\certs\\"}},
                   {},
                   {},
                   "0",
                   "certs/mine.pfx",
                   0,
                   0},
        ByModeCase{"NameWithAPathIsRefused",
                   {{"pcDefaultPfxName", "../escape"}},
                   {"certs"},
                   {},
                   "1212015",
                   "",
                   0,
                   0},
        ByModeCase{"StoreOnlyWritesNoFile", {{"mode", "2"}}, {}, {}, "0", "", 0, 0},
        ByModeCase{"UnknownModeImportsNothing", {{"mode", "4"}}, {}, {}, "1211000", "", 0, 0},
        ByModeCase{"EmptyModeImportsNothing", {{"mode", ""}}, {}, {}, "1211000", "", 0, 0},
        ByModeCase{
            "NoBase64Symbols", {{"userPfx", "!!"}, {"mima", "new"}}, {}, {}, "1214010", "", 0, 0},
        ByModeCase{"WrongPasswordWritesNoFile",
                   {{"mode", "3"}, {"mima", "bad"}},
                   {},
                   {},
                   "1212013",
                   "",
                   0,
                   0},
        // A file that cannot be written in the default folder: one box, then the dialog.
        ByModeCase{"NoPermissionAsksForAnotherFolder",
                   json::object(),
                   {"certs/A1.pfx", "other"},
                   {"other"},
                   "0",
                   "other/A1.pfx",
                   1,
                   1},
        ByModeCase{"DialogCancelled", {{"userPath", ""}}, {}, {}, "1213000", "", 0, 1},
        ByModeCase{"ChosenPathIsNotAFolder",
                   {{"userPath", ""}},
                   {},
                   {"nothing-here"},
                   "1212015",
                   "",
                   0,
                   1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
