// The identity and PFX-file methods end to end, through the headless host morvane-bridge.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <regex>

#include "TovixUtil.h"
#include "support/BridgeRun.h"
#include "support/TempHome.h"
#include "support/TestPki.h"
#include "util/BuildSettings.h"
#include "util/Encoding.h"

using namespace TestPki;
using Json = nlohmann::json;

namespace {

// nlohmann::json dumps members sorted by key, so every request has its keys in alphabetical order.
std::string Request(Json request) { return request.dump(); }

std::vector<std::string> KeysInOrder(const std::string& answer) {
    std::vector<std::string> keys;
    // ordered_json keeps the members in the order of the text, so the key order of an answer can
    // be checked.
    const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(answer);
    for (const auto& item : parsed.items()) keys.push_back(item.key());
    return keys;
}

// SHA-256 over the UTF-16LE bytes of the text, upper-case hex: the identity code computed here.
std::string ExpectedIdentifyNo(const std::string& joinedUtf8) {
    // Converts UTF-8 to UTF-16 first, so non-ASCII member numbers are hashed as code units, each
    // written low byte first.
    std::string bytes;
    for (const char16_t unit : TovixUtil::Utf8ToWide(joinedUtf8)) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    return HexUpper(digest);
}

std::string LogText(const TempHome& home) { return ReadFileBytes(home / ".durozuv/durozuv.log"); }

// The lines of the log after the time stamp and level, e.g. "INFO - GetVersion ...".
std::vector<std::string> LogLines(const TempHome& home) {
    std::vector<std::string> lines;
    const std::string text = LogText(home);
    std::size_t start = 0;
    // Splits on CR LF only, so text after the last CR LF is not collected. Each line is cut after
    // its first "] ", which drops the time stamp and brackets.
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        const std::string line = text.substr(start, end - start);
        lines.push_back(line.substr(line.find("] ") + 2));
    }
    return lines;
}

class PfxMethods : public ::testing::Test {
  protected:
    // One leaf certificate is built once and shared by every test in the suite, while each test
    // still gets its own temp home.
    static void SetUpTestSuite() {
        CertSpec wanted;
        wanted.subject = {{"C", "TW", V_ASN1_PRINTABLESTRING},
                        {"O", "Example", V_ASN1_UTF8STRING},
                        {"CN", "Alice", V_ASN1_UTF8STRING}};
        // The serial bytes 0A 1B give the text 0A1B that the serial checks and kCertInfo expect.
        wanted.serial = {0x0A, 0x1B};
        // notBefore is a two-digit UTCTime and notAfter a GeneralizedTime; kCertInfo shows both
        // coming back in the same GMT text form.
        wanted.notBefore = "250101000000Z";
        wanted.notAfter = "20300101000000Z";
        // One RSA key is enough here; the chain tests make the rest.
        s_leaf = new TestCert(MakeCert(wanted));
    }
    static void TearDownTestSuite() {
        // Deleted and reset after the last test of the suite.
        delete s_leaf;
        s_leaf = nullptr;
    }
    static const TestCert& Leaf() { return *s_leaf; }

    // Writes a PFX of the shared leaf, encrypted with the given password, into the home's cert
    // folder and returns the full path that answers must echo.
    std::string WritePfx(const std::string& name, const std::string& password) const {
        std::filesystem::create_directories(m_home / "cert");
        const std::string path = m_home / ("cert/" + name);
        WriteFileBytes(path, MakePfx(Leaf(), password));
        return path;
    }

    static TestCert* s_leaf;
    TempHome m_home;
};
TestCert* PfxMethods::s_leaf = nullptr;

// The certificate summary expected for the leaf. It is compared as parsed JSON, so member order
// does not matter.
const char* const kCertInfo =
    R"({"cn":"Alice","notAfter":"Jan  1 00:00:00 2030 GMT","notBefore":"Jan  1 00:00:00 2025 GMT","serial":"0A1B"})";

}  // namespace

TEST_F(PfxMethods, GetIdentifyNoIsSha256OfTheUtf16LeJoinedTextAndFreshEveryCall) {
    const std::string memberNo = "王A123456789é😀";
    const std::string request = Request({{"method", "GetIdentifyNo"}, {"memberNo", memberNo}});
    // Both requests go through one run, which shows that verifyNo changes on every call.
    const auto run = RunBridge({request, request});
    ASSERT_EQ(run.answers.size(), 2U) << run.errors;
    std::vector<Json> answers;
    for (const std::string& text : run.answers) {
        EXPECT_EQ(
            KeysInOrder(text),
            (std::vector<std::string>{"apiVersion", "businessNo", "errorCode", "errorMsg",
                                      "hashKeyNo", "identifyNo", "method", "raFunc", "verifyNo"}));
        const Json answer = Json::parse(text);
        EXPECT_EQ(answer["apiVersion"], "1.0");
        EXPECT_EQ(answer["businessNo"], BuildSettings::BusinessNumber);
        EXPECT_EQ(answer["hashKeyNo"], "2");
        EXPECT_EQ(answer["raFunc"], "TovixPFX");
        EXPECT_EQ(answer["errorCode"], "0");
        EXPECT_EQ(answer["errorMsg"], "成功");
        // verifyNo is part of the hashed text, so the expected code is computed from the value the
        // answer reports.
        const std::string verifyNo = answer["verifyNo"];
        EXPECT_TRUE(std::regex_match(verifyNo, std::regex("[0-9A-F]{32}")));
        // The joined text is business number, 1.0, 2, verifyNo, the member number, TovixPFX and
        // the second hash key, hashed as UTF-16LE.
        EXPECT_EQ(answer["identifyNo"],
                  ExpectedIdentifyNo(BuildSettings::BusinessNumber + "1.0" + "2" + verifyNo +
                                     memberNo + "TovixPFX" + BuildSettings::HashKey2));
        answers.push_back(answer);
    }
    // Identical requests still differ, because each call draws a new verifyNo.
    EXPECT_NE(answers[0]["verifyNo"], answers[1]["verifyNo"]);
    EXPECT_NE(answers[0]["identifyNo"], answers[1]["identifyNo"]);
    // The hash keys never leave the program.
    EXPECT_EQ(LogText(m_home).find(BuildSettings::HashKey2), std::string::npos);
    EXPECT_EQ(run.answers[0].find(BuildSettings::HashKey2), std::string::npos);
}

TEST_F(PfxMethods, GetIdentifyNoLogsVerifyNoBeforeTheMaskedMemberNumber) {
    const auto run =
        RunBridge({Request({{"method", "GetIdentifyNo"}, {"memberNo", "A123456789"}})});
    ASSERT_EQ(run.answers.size(), 1U);
    const Json answer = Json::parse(run.answers[0]);
    const auto lines = LogLines(m_home);
    // The five lines are: received, verifyNo, masked member number, identifyNo, and the whole
    // answer.
    ASSERT_EQ(lines.size(), 5U);
    EXPECT_EQ(lines[1],
              "INFO - GetIdentifyNo 產生 verifyNo : " + answer["verifyNo"].get<std::string>());
    // For this ten-character number, the mask keeps the first four and last three characters and
    // puts three stars between them.
    EXPECT_EQ(lines[2], "INFO - GetIdentifyNo 從接收訊息取得 memberNo : A123***789");
    EXPECT_EQ(lines[3],
              "INFO - GetIdentifyNo 產生 identifyNo : " + answer["identifyNo"].get<std::string>());
    EXPECT_EQ(lines[4], "INFO - GetIdentifyNo 將回傳訊息 : " + run.answers[0]);
    // ...and enters the code unmasked.
    EXPECT_EQ(answer["identifyNo"],
              ExpectedIdentifyNo(BuildSettings::BusinessNumber + "1.02" +
                                 answer["verifyNo"].get<std::string>() + "A123456789TovixPFX" +
                                 BuildSettings::HashKey2));
}

TEST_F(PfxMethods, GenIdentifyNoUsesKeyOneAndAnswersSixKeys) {
    // memberNo is present but empty, unlike a missing one, so the call succeeds.
    const auto run = RunBridge({Request({{"method", "GenIdentifyNo"}, {"memberNo", ""}})});
    ASSERT_EQ(run.answers.size(), 1U);
    // Six members: apiVersion, businessNo and raFunc are not in this answer.
    EXPECT_EQ(KeysInOrder(run.answers[0]),
              (std::vector<std::string>{"errorCode", "errorMsg", "hashKeyNo", "identifyNo",
                                        "method", "verifyNo"}));
    const Json answer = Json::parse(run.answers[0]);
    EXPECT_EQ(answer["hashKeyNo"], "1");
    // Uses key number 1 and the first hash key. "1.01" is the version 1.0 followed by key number
    // 1, and the empty memberNo adds nothing.
    EXPECT_EQ(answer["identifyNo"], ExpectedIdentifyNo(BuildSettings::BusinessNumber + "1.01" +
                                                       answer["verifyNo"].get<std::string>() +
                                                       "TovixPFX" + BuildSettings::HashKey1));
    const auto lines = LogLines(m_home);
    // GetIdentifyNo logs verifyNo first, but here memberNo is logged first, and the code itself is
    // only announced, not written out.
    ASSERT_EQ(lines.size(), 6U);
    EXPECT_EQ(lines[1], "INFO - GenIdentifyNo 從接收訊息取得 memberNo : ");
    EXPECT_EQ(lines[2].rfind("INFO - GenIdentifyNo 產生 verifyNo : ", 0), 0U);
    EXPECT_EQ(lines[4], "INFO - GenIdentifyNo 已產生identifyNo");
}

TEST_F(PfxMethods, IdentityMethodsWithoutMemberNumberEndTheProgram) {
    // The missing memberNo ends the program, so the GetVersion request after it is never answered
    // and the run exits with status 1.
    const auto run = RunBridge({R"({"method":"GetIdentifyNo"})", R"({"method":"GetVersion"})"});
    EXPECT_TRUE(run.answers.empty());
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.errors.find("發生非預期錯誤: "), std::string::npos);
    const auto lines = LogLines(m_home);
    ASSERT_EQ(lines.size(), 2U);  // the received line and the error: no item line
    // The log's error line starts with the same prefix as the error output.
    EXPECT_EQ(lines[1].rfind("ERROR - 發生非預期錯誤: ", 0), 0U);
}

// ComparePfxCert, GetPfxCertInfo, ChangePfxMima and GetPfxCertInfo again on PFX files written by
// the openssl command line, in its default and its legacy encodings.
TEST_F(PfxMethods, CompareInfoChangeInfoOnOpenSslCommandLinePfxFiles) {
    // PFX files in both command-line encodings go through the same four messages in one run.
    for (const bool legacy : {false, true}) {
        std::filesystem::create_directories(m_home / "cert");
        const std::string path = m_home / (legacy ? "cert/legacy.pfx" : "cert/default.pfx");
        ExportPfxWithOpenSslCommand(Leaf(), "Old#Pw1", legacy, path, m_home.Path());
        // The compare sends the SHA-256 fingerprint and no serial. On success it remembers the
        // path and password that the later three calls rely on.
        const auto run = RunBridge({
            Request({{"method", "ComparePfxCert"},
                     {"certHash", Leaf().Fingerprint()},
                     {"certSerial", ""},
                     {"userPfxPath", path},
                     {"mima", "Old#Pw1"}}),
            R"({"method":"GetPfxCertInfo"})",
            Request({{"method", "ChangePfxMima"}, {"oldMima", "Old#Pw1"}, {"newMima", "新Pw2"}}),
            R"({"method":"GetPfxCertInfo"})",
        });
        ASSERT_EQ(run.answers.size(), 4U) << run.errors;
        const Json compared = Json::parse(run.answers[0]);
        // result and errorCode are strings, not a boolean and a number.
        EXPECT_EQ(compared["result"], "true");
        EXPECT_EQ(compared["errorCode"], "0");
        EXPECT_EQ(compared["userPath"], path);
        EXPECT_EQ(compared["certInfo"], Json::parse(kCertInfo));
        EXPECT_EQ(KeysInOrder(run.answers[0]),
                  (std::vector<std::string>{"certInfo", "errorCode", "errorMsg", "method", "result",
                                            "userPath"}));
        const Json info = Json::parse(run.answers[1]);
        EXPECT_EQ(info["certInfo"], Json::parse(kCertInfo));
        EXPECT_EQ(info["userPath"], path);
        // Compared as exact text: four members in key order, ending with the remembered path.
        EXPECT_EQ(run.answers[2],
                  R"({"errorCode":"0","errorMsg":"成功","method":"ChangePfxMima","userPfxPath":")" +
                      path + "\"}");
        // Info after the change still succeeds, so the remembered password was replaced by the new
        // one.
        const Json after = Json::parse(run.answers[3]);
        EXPECT_EQ(after["errorCode"], "0");
        EXPECT_EQ(after["certInfo"], Json::parse(kCertInfo));
        // The file itself now opens with the new password only.
        EXPECT_EQ(OpenSslPkcs12Info(ReadFileBytes(path), "新Pw2", true, m_home.Path()).find("MAC"),
                  0U);
    }
}

TEST_F(PfxMethods, WrongPasswordAnswersTheSummaryFailureAndRemembersNothing) {
    // The file is written with "right", and the request sends "wrong".
    const std::string path = WritePfx("A.pfx", "right");
    const auto run = RunBridge({
        Request({{"method", "ComparePfxCert"},
                 {"certHash", Leaf().Fingerprint()},
                 {"certSerial", ""},
                 {"userPfxPath", path},
                 {"mima", "wrong"}}),
        R"({"method":"GetPfxCertInfo"})",
    });
    ASSERT_EQ(run.answers.size(), 2U);
    const Json compared = Json::parse(run.answers[0]);
    // A wrong password gives result false, error 1212013 and an empty certInfo object.
    EXPECT_EQ(compared["result"], "false");
    EXPECT_EQ(compared["errorCode"], "1212013");
    EXPECT_EQ(compared["errorMsg"], "輸入PFX檔案密碼錯誤");
    EXPECT_EQ(compared["certInfo"], Json::object());
    // GetPfxCertInfo then answers 1212014 and an empty path, so the failed compare remembered
    // nothing.
    EXPECT_EQ(Json::parse(run.answers[1])["errorCode"], "1212014");
    EXPECT_EQ(Json::parse(run.answers[1])["userPath"], "");
}

TEST_F(PfxMethods, DifferentFingerprintAnswers1214110) {
    const std::string path = WritePfx("A.pfx", "pw");
    const auto run = RunBridge({Request({{"method", "ComparePfxCert"},
                                         {"certHash", std::string(64, 'A')},
                                         {"certSerial", ""},
                                         {"userPfxPath", path},
                                         {"mima", "pw"}})});
    ASSERT_EQ(run.answers.size(), 1U);
    const Json answer = Json::parse(run.answers[0]);
    EXPECT_EQ(answer["result"], "false");
    EXPECT_EQ(answer["errorCode"], "1214110");
    EXPECT_EQ(answer["errorMsg"], "比對 PFX 憑證失敗, 請檢查輸入密碼及檔案");
    // The PFX opened, so certInfo is filled even though the fingerprint comparison failed.
    EXPECT_EQ(answer["certInfo"], Json::parse(kCertInfo));
}

TEST_F(PfxMethods, EmptyCertHashComparesSerialsAndRemembersThePfx) {
    const std::string path = WritePfx("A.pfx", "pw");
    const auto run = RunBridge({
        Request({{"method", "ComparePfxCert"},
                 {"certHash", ""},
                 {"certSerial", "A1B"},
                 {"userPfxPath", path},
                 {"mima", "pw"}}),
        Request({{"method", "ComparePfxCert"},
                 {"certHash", ""},
                 {"certSerial", "0A1B"},
                 {"userPfxPath", path},
                 {"mima", "pw"}}),
        R"({"method":"GetPfxCertInfo"})",
        R"({"method":"QueryPfxCert"})",
    });
    ASSERT_EQ(run.answers.size(), 4U);
    EXPECT_EQ(Json::parse(run.answers[0])["errorCode"], "1214110");  // exact text: 0A1B
    EXPECT_EQ(Json::parse(run.answers[1])["result"], "true");
    const Json info = Json::parse(run.answers[2]);
    // The successful second compare is what GetPfxCertInfo and QueryPfxCert then use.
    EXPECT_EQ(info["certInfo"], Json::parse(run.answers[1])["certInfo"]);
    EXPECT_EQ(info["userPath"], path);
    const Json query = Json::parse(run.answers[3]);
    const std::string bytes = ReadFileBytes(path);
    // b64pfx is the Base64 of the whole file as it is on disk.
    EXPECT_EQ(query["b64pfx"],
              Base64Encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_EQ(KeysInOrder(run.answers[3]),
              (std::vector<std::string>{"b64pfx", "errorCode", "errorMsg", "method", "userPath"}));
}

TEST_F(PfxMethods, SetCertMimaAlwaysSucceedsButAPathIsStillNeeded) {
    const auto run = RunBridge(
        {R"({"method":"SetCertMima","mima":"anything"})", R"({"method":"GetPfxCertInfo"})"});
    ASSERT_EQ(run.answers.size(), 2U);
    // SetCertMima succeeds with no PFX remembered, but GetPfxCertInfo still answers 1212014 with
    // an empty certInfo.
    EXPECT_EQ(run.answers[0], R"({"errorCode":"0","errorMsg":"成功","method":"SetCertMima"})");
    EXPECT_EQ(
        run.answers[1],
        R"({"certInfo":{},"errorCode":"1212014","errorMsg":"解析PFX檔案失敗","method":"GetPfxCertInfo","userPath":""})");
}

TEST_F(PfxMethods, ChangePfxMimaChecksTheSerialOnlyWhenGiven) {
    const std::string path = WritePfx("A.pfx", "pw");
    const auto run = RunBridge({
        Request({{"method", "QueryPfxUserPath"}, {"userPath", "[@user]/cert/A.pfx"}}),
        Request(
            {{"method", "ChangePfxMima"}, {"oldMima", "pw"}, {"newMima", "n1"}, {"sn", "0A1B"}}),
        Request({{"method", "ChangePfxMima"}, {"oldMima", "bad"}, {"newMima", "n1"}}),
        Request({{"method", "ChangePfxMima"}, {"oldMima", "pw"}, {"newMima", "n1"}, {"sn", "A1B"}}),
        R"({"method":"GetPfxCertInfo"})",
    });
    ASSERT_EQ(run.answers.size(), 5U) << run.errors;
    // With sn 0A1B the change is refused with 1214105. The password stays pw, because the later
    // call with oldMima pw succeeds.
    EXPECT_EQ(Json::parse(run.answers[1])["errorCode"], "1214105");
    // With no sn given, a wrong old password answers 1212013.
    EXPECT_EQ(Json::parse(run.answers[2])["errorCode"], "1212013");
    // sn A1B passes, and the answer names the remembered path.
    EXPECT_EQ(Json::parse(run.answers[3])["errorCode"], "0");
    EXPECT_EQ(Json::parse(run.answers[3])["userPfxPath"], path);
    EXPECT_EQ(Json::parse(run.answers[4])["errorCode"], "0");  // remembered the new password
    const std::string log = LogText(m_home);
    EXPECT_NE(log.find("ERROR - ChangePfxMima 變更PFX憑證密碼失敗"), std::string::npos);
    // When sn is absent, the log line shows it as empty.
    EXPECT_NE(log.find("INFO - ChangePfxMima 從接收訊息取得 sn : \r\n"), std::string::npos);
    EXPECT_NE(log.find("INFO - ChangePfxMima 已對PFX憑證密碼變更"), std::string::npos);
}

TEST_F(PfxMethods, QueryPfxUserPathLogsInOrderAndRemembersTheExpandedPath) {
    const std::string path = WritePfx("A.pfx", "pw");
    // Backslash separators after [@user] come back as the same path WritePfx returned.
    const auto run =
        RunBridge({Request({{"method", "QueryPfxUserPath"}, {"userPath", "[@user]\\cert\\A.pfx"}}),
                   R"({"method":"QueryPfxCert"})"});
    ASSERT_EQ(run.answers.size(), 2U);
    // QueryPfxUserPath answers the Base64 PFX itself, with the same members as QueryPfxCert.
    EXPECT_EQ(KeysInOrder(run.answers[0]),
              (std::vector<std::string>{"b64pfx", "errorCode", "errorMsg", "method", "userPath"}));
    EXPECT_EQ(Json::parse(run.answers[0])["userPath"], path);
    EXPECT_EQ(Json::parse(run.answers[1])["userPath"], path);
    EXPECT_EQ(Json::parse(run.answers[1])["b64pfx"], Json::parse(run.answers[0])["b64pfx"]);
    const auto lines = LogLines(m_home);
    // At least eight lines; the QueryPfxCert lines come after the first eight.
    ASSERT_GE(lines.size(), 8U);
    // The path is logged in its expanded form. The answer is announced without its content and
    // followed by userPath, errorCode and errorMsg, one per line.
    const std::vector<std::string> expected = {
        "INFO - 已接收訊息，將執行 method : QueryPfxUserPath",
        "INFO - QueryPfxUserPath 從接收訊息取得 userPath : " + path,
        "INFO - QueryPfxUserPath 將查詢指定路徑以取得PFX",
        "INFO - QueryPfxUserPath 已查詢指定路徑並取得PFX",
        "INFO - QueryPfxUserPath 將回傳訊息，此處不顯示完整回傳訊息內容",
        "INFO - QueryPfxUserPath 回傳 userPath : " + path,
        "INFO - QueryPfxUserPath 回傳 errorCode : 0",
        "INFO - QueryPfxUserPath 回傳 errorMsg : 成功",
    };
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 8), expected);
}

TEST_F(PfxMethods, QueryPfxAnswersTheReadingFailures) {
    std::filesystem::create_directories(m_home / "cert");
    // Four bytes that are not a PFX.
    WriteFileBytes(m_home / "cert/junk.pfx", "junk");
    const auto run =
        RunBridge({R"({"method":"QueryPfxCert"})",
                   Request({{"method", "QueryPfxUserPath"}, {"userPath", "[@user]/cert/none.pfx"}}),
                   Request({{"method", "QueryPfxUserPath"}, {"userPath", "[@user]/cert/junk.pfx"}}),
                   R"({"method":"QueryPfxCert"})"});
    ASSERT_EQ(run.answers.size(), 4U);
    // No remembered path and a missing file both give 1212010; a file that is not a PFX gives
    // 1212014.
    EXPECT_EQ(Json::parse(run.answers[0])["errorCode"], "1212010");
    EXPECT_EQ(Json::parse(run.answers[1])["errorCode"], "1212010");
    EXPECT_EQ(Json::parse(run.answers[2])["errorCode"], "1212014");
    EXPECT_EQ(Json::parse(run.answers[3])["userPath"], "");  // failures remember nothing
    const std::string log = LogText(m_home);
    EXPECT_NE(log.find("INFO - QueryPfxCert 於指定路徑未取得PFX"), std::string::npos);
    EXPECT_NE(log.find("INFO - QueryPfxUserPath 查詢指定路徑未取得PFX"), std::string::npos);
}

TEST_F(PfxMethods, DelDataRemovesTheFileAndLeavesTheSessionAlone) {
    // A non-ASCII file name, given without [@user], is remembered and deleted as given.
    const std::string path = WritePfx("憑證.pfx", "pw");
    const auto run = RunBridge({
        Request({{"method", "QueryPfxUserPath"}, {"userPath", path}}),
        Request({{"method", "DelData"}, {"userPfxPath", path}}),
        Request({{"method", "DelData"}, {"userPfxPath", path}}),
        R"({"method":"QueryPfxCert"})",
    });
    ASSERT_EQ(run.answers.size(), 4U);
    // The first DelData removes the file; the second finds nothing and answers 1214002.
    EXPECT_EQ(run.answers[1], R"({"errorCode":"0","errorMsg":"成功","method":"DelData"})");
    EXPECT_EQ(run.answers[2],
              R"({"errorCode":"1214002","errorMsg":"刪除資料失敗","method":"DelData"})");
    EXPECT_FALSE(std::filesystem::exists(path));
    // Deleting does not clear the remembered path, so QueryPfxCert still reports it even though
    // the file is gone.
    EXPECT_EQ(Json::parse(run.answers[3])["userPath"], path);
    const std::string log = LogText(m_home);
    EXPECT_NE(log.find("INFO - DelData 從接收訊息取得 userPfxPath : " + path), std::string::npos);
    EXPECT_NE(log.find("INFO - DelData 已執行PFX刪除"), std::string::npos);
    EXPECT_NE(log.find("ERROR - DelData PFX刪除失敗"), std::string::npos);
}

TEST_F(PfxMethods, DelDataWithACharacterBig5LacksEndsTheProgram) {
    const std::string path = WritePfx("A.pfx", "pw");
    // The emoji in the path ends the program: no answer, exit status 1, and the file left in
    // place.
    const auto run = RunBridge({Request({{"method", "DelData"}, {"userPfxPath", path + "😀"}})});
    EXPECT_TRUE(run.answers.empty());
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.errors.find("發生非預期錯誤: "), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(path));
}

// Every method of this group with distinctive passwords: no password, no PFX Base64 and no PFX
// byte sequence reaches the log.
TEST_F(PfxMethods, NoPasswordOrPfxContentEverReachesTheLog) {
    // The file's own password, a wrong one for ComparePfxCert, the new one for ChangePfxMima, and
    // one passed only to SetCertMima.
    const std::vector<std::string> passwords = {"Pw-Alpha-93412", "密碼Beta-5521", "Gamma!77-xyz",
                                                "Delta~Set-8812"};
    const std::string path = WritePfx("A.pfx", passwords[0]);
    // The original bytes are kept, so the log can be searched for a raw slice of them.
    const std::string original = ReadFileBytes(path);
    const auto run = RunBridge({
        R"({"method":"GetVersion"})",
        Request({{"method", "GetIdentifyNo"}, {"memberNo", "M1"}}),
        Request({{"method", "GenIdentifyNo"}, {"memberNo", "M1"}}),
        Request({{"method", "QueryPfxUserPath"}, {"userPath", "[@user]/cert/A.pfx"}}),
        R"({"method":"QueryPfxCert"})",
        Request({{"method", "ComparePfxCert"},
                 {"certHash", Leaf().Fingerprint()},
                 {"certSerial", ""},
                 {"userPfxPath", path},
                 {"mima", passwords[1]}}),
        Request({{"method", "ComparePfxCert"},
                 {"certHash", Leaf().Fingerprint()},
                 {"certSerial", ""},
                 {"userPfxPath", path},
                 {"mima", passwords[0]}}),
        R"({"method":"GetPfxCertInfo"})",
        Request({{"method", "SetCertMima"}, {"mima", passwords[3]}}),
        Request({{"method", "SetCertMima"}, {"mima", passwords[0]}}),
        Request(
            {{"method", "ChangePfxMima"}, {"oldMima", passwords[0]}, {"newMima", passwords[2]}}),
        R"({"method":"GetPfxCertInfo"})",
        R"({"method":"QueryPfxCert"})",
        Request({{"method", "DelData"}, {"userPfxPath", path}}),
    });
    // All fourteen messages are answered. Answers 10 and 11 show that the change and the info call
    // after it worked with the new password.
    ASSERT_EQ(run.answers.size(), 14U) << run.errors;
    EXPECT_EQ(Json::parse(run.answers[10])["errorCode"], "0");
    EXPECT_EQ(Json::parse(run.answers[11])["errorCode"], "0");
    const std::string log = LogText(m_home);
    for (const std::string& password : passwords) {
        EXPECT_EQ(log.find(password), std::string::npos) << password;
    }
    // The three Base64 answers come from QueryPfxUserPath, QueryPfxCert before the change, and
    // QueryPfxCert after it, when the file has changed.
    for (const std::string& answer : {run.answers[3], run.answers[4], run.answers[12]}) {
        const std::string b64 = Json::parse(answer)["b64pfx"];
        // Longer than 100 characters, so both 40-character slices, from the start and the middle,
        // exist.
        ASSERT_GT(b64.size(), 100U);
        EXPECT_EQ(log.find(b64.substr(0, 40)), std::string::npos);
        EXPECT_EQ(log.find(b64.substr(b64.size() / 2, 40)), std::string::npos);
    }
    // 24 raw bytes from the middle of the original file must not appear in the log either.
    EXPECT_EQ(log.find(original.substr(original.size() / 2, 24)), std::string::npos);
    // Each hidden answer is announced without its content.
    EXPECT_NE(log.find("ComparePfxCert 將回傳訊息，此處不顯示完整回傳訊息內容"), std::string::npos);
}
