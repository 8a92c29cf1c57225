// TovixUtil's PFX-file operations and the plain functions of the password change.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <regex>

#include "TovixUtil.h"
#include "cert/CertInfoDto.h"
#include "cert/PfxFile.h"
#include "cert/Pkcs12.h"
#include "support/TempHome.h"
#include "support/TestPki.h"
#include "util/Encoding.h"
#include "util/TextCodec.h"

using namespace TestPki;

namespace {

// Codes the tests expect in TovixUtil::Status().errorCode and as return values of the free
// functions VerifyPfxFile and ChangePfxFilePassword. A successful call reports 0 instead. The same
// failure can map to different codes depending on the operation, so each test pins the code of
// each call.
constexpr int kFileNotFound = 1212010;
constexpr int kNoReadPermission = 1212011;
constexpr int kReadPfxFailed = 1212012;
constexpr int kWrongPassword = 1212013;
constexpr int kParsePfxFailed = 1212014;
constexpr int kSerialMismatch = 1214105;
constexpr int kCompareFailed = 1214110;
constexpr int kChangeFailed = 1214111;

// Google Test builds a new fixture object for each test, so every test gets its own TempHome and
// TovixUtil. Only s_leaf is shared across the suite.
class PfxFiles : public ::testing::Test {
  protected:
    // Runs once before the suite. Leaf() dereferences s_leaf, so it can only be used between this
    // call and TearDownTestSuite.
    static void SetUpTestSuite() {
        CertSpec wanted;
        // The C value is a PrintableString while O and CN are UTF8String. The non-ASCII CN is what
        // makes the summary show escaped bytes.
        wanted.subject = {{"C", "TW", V_ASN1_PRINTABLESTRING},
                        {"O", "Example", V_ASN1_UTF8STRING},
                        {"CN", "王小明", V_ASN1_UTF8STRING}};
        // The bytes 0x0A 0x1B appear as "0A1B" in the summary, with the leading zero digit kept.
        // The verified serial drops that zero and becomes "A1B".
        wanted.serial = {0x0A, 0x1B};
        // The two-digit year is kept as a UTCTime (2025), and the four-digit one as a
        // GeneralizedTime (2030). The summary is therefore checked against both ASN.1 time kinds.
        wanted.notBefore = "250101000000Z";
        wanted.notAfter = "20300101000000Z";
        // One RSA key is enough here; the chain tests make the rest.
        s_leaf = new TestCert(MakeCert(wanted));
    }
    static void TearDownTestSuite() {
        delete s_leaf;
        s_leaf = nullptr;
    }

    const TestCert& Leaf() const { return *s_leaf; }

    // Joins the name onto this test's temporary home and writes the bytes there, replacing any
    // earlier file of that name. Returns the full path.
    std::string Write(const std::string& name, const std::string& bytes) const {
        const std::string path = m_home / name;
        WriteFileBytes(path, bytes);
        return path;
    }
    // A default PfxSpec gives the default encoding with a certificate included.
    std::string WritePfx(const std::string& name, const std::string& password,
                         const PfxSpec& wanted = {}) const {
        return Write(name, MakePfx(Leaf(), password, wanted));
    }

    static TestCert* s_leaf;
    TempHome m_home;
    TovixUtil m_util;
};
TestCert* PfxFiles::s_leaf = nullptr;

// A PfxSpec that differs from the default only in its encoding.
PfxSpec Encoded(PfxEncoding encoding) {
    PfxSpec wanted;
    wanted.encoding = encoding;
    return wanted;
}

}  // namespace

TEST_F(PfxFiles, SummaryOfTheDefaultEncoding) {
    const std::string path = WritePfx("a.pfx", "pw");
    const CertInfoDto summary = m_util.ReadPfxSummary(path, "pw");
    EXPECT_EQ(m_util.Status().errorCode, 0);
    EXPECT_EQ(m_util.Status().errorMsg, "成功");
    // The day is padded to two characters, so there are two spaces before "1".
    EXPECT_EQ(summary.NotBefore(), "Jan  1 00:00:00 2025 GMT");
    EXPECT_EQ(summary.NotAfter(), "Jan  1 00:00:00 2030 GMT");
    EXPECT_EQ(summary.Serial(), "0A1B");
    // The one-line name escapes non-ASCII bytes; the summary's cn is taken from it as it is.
    EXPECT_EQ(summary.CommonName(), "\\xE7\\x8E\\x8B\\xE5\\xB0\\x8F\\xE6\\x98\\x8E");
}

TEST_F(PfxFiles, SummaryOfEveryEncodingRealToolsWrite) {
    // Both encodings are written to the same e.pfx in turn. Each pass overwrites the previous file
    // before reading it.
    for (const PfxEncoding encoding : {PfxEncoding::OpenSsl3Default, PfxEncoding::Legacy}) {
        const std::string path = WritePfx("e.pfx", "pw", Encoded(encoding));
        EXPECT_EQ(m_util.ReadPfxSummary(path, "pw").Serial(), "0A1B");
        EXPECT_EQ(m_util.Status().errorCode, 0);
        EXPECT_EQ(m_util.PfxFingerprint(path, "pw"), Leaf().Fingerprint());
    }
}

// OpenSSL's PKCS12_parse needs a MAC to check a non-empty password against, so a PFX without
// one reads as a wrong password, as it did for the original program.
TEST_F(PfxFiles, PfxWithoutMacAndAPasswordReadsAsAWrongPassword) {
    const std::string path = WritePfx("nomac.pfx", "pw", Encoded(PfxEncoding::NoMac));
    // The same MAC-less file gives a different code from each operation.
    m_util.ReadPfxSummary(path, "pw");
    EXPECT_EQ(m_util.Status().errorCode, kWrongPassword);
    m_util.PfxFingerprint(path, "pw");
    EXPECT_EQ(m_util.Status().errorCode, kParsePfxFailed);
    EXPECT_EQ(VerifyPfxFile(Wide(path), "pw", ""), kWrongPassword);
    // ReadPfxAsBase64 checks no password, so it still succeeds. It also resets the status to 0,
    // which shows that the status only reflects the last call.
    EXPECT_FALSE(m_util.ReadPfxAsBase64(path).empty());
    EXPECT_EQ(m_util.Status().errorCode, 0);
}

TEST_F(PfxFiles, EmptyPasswordPfxOpensWithTheEmptyText) {
    // The PFX is written under the empty text and opened with it too.
    const std::string path = WritePfx("empty.pfx", "");
    EXPECT_EQ(m_util.ReadPfxSummary(path, "").Serial(), "0A1B");
    EXPECT_EQ(m_util.Status().errorCode, 0);
    EXPECT_EQ(m_util.PfxFingerprint(path, ""), Leaf().Fingerprint());
}

TEST_F(PfxFiles, CommonNameAtTheEndOfTheSubject) {
    CertSpec wanted;
    // An EC key with CN as the last RDN. Plain ASCII, so the summary shows "Alice" unescaped.
    wanted.keyKind = KeyKind::EcP256;
    wanted.subject = {{"C", "TW", V_ASN1_PRINTABLESTRING}, {"CN", "Alice", V_ASN1_UTF8STRING}};
    const std::string path = Write("ec.pfx", MakePfx(MakeCert(wanted), "pw"));
    EXPECT_EQ(m_util.ReadPfxSummary(path, "pw").CommonName(), "Alice");
}

TEST_F(PfxFiles, WrongPasswordIs1212013ForSummaryAndChangeButParseFailureForFingerprint) {
    const std::string path = WritePfx("a.pfx", "pw");
    // A failed summary returns an empty DTO rather than partial fields.
    const CertInfoDto summary = m_util.ReadPfxSummary(path, "nope");
    EXPECT_EQ(m_util.Status().errorCode, kWrongPassword);
    EXPECT_EQ(m_util.Status().errorMsg, "輸入PFX檔案密碼錯誤");
    EXPECT_EQ(summary.Serial(), "");
    EXPECT_EQ(m_util.PfxFingerprint(path, "nope"), "");
    EXPECT_EQ(m_util.Status().errorCode, kParsePfxFailed);
    EXPECT_EQ(m_util.Status().errorMsg, "解析PFX檔案失敗");
    // The password change reports the wrong-password code, unlike the fingerprint call just before
    // it.
    EXPECT_EQ(m_util.ChangePfxPassword(path, "nope", "new", ""), kWrongPassword);
}

TEST_F(PfxFiles, FolderIsNoFile) {
    // A directory, a missing file and an empty path all count as no file.
    EXPECT_EQ(m_util.ReadPfxSummary(m_home.Path(), "pw").Serial(), "");
    EXPECT_EQ(m_util.Status().errorCode, kFileNotFound);
    EXPECT_EQ(m_util.Status().errorMsg, "無檔案");
    m_util.ReadPfxAsBase64(m_home.Path());
    EXPECT_EQ(m_util.Status().errorCode, kFileNotFound);
    m_util.PfxFingerprint(m_home / "missing.pfx", "pw");
    EXPECT_EQ(m_util.Status().errorCode, kFileNotFound);
    m_util.ReadPfxAsBase64("");
    EXPECT_EQ(m_util.Status().errorCode, kFileNotFound);
}

TEST_F(PfxFiles, NotPkcs12Is1212012ForSummaryAnd1212014ForBase64AndFingerprint) {
    // Bytes that are not DER PKCS#12. ReadPfxAsBase64 rejects them with the parse code even though
    // it never checks a password.
    const std::string path = Write("text.pfx", "not a PFX at all");
    m_util.ReadPfxSummary(path, "pw");
    EXPECT_EQ(m_util.Status().errorCode, kReadPfxFailed);
    EXPECT_EQ(m_util.ReadPfxAsBase64(path), "");
    EXPECT_EQ(m_util.Status().errorCode, kParsePfxFailed);
    m_util.PfxFingerprint(path, "pw");
    EXPECT_EQ(m_util.Status().errorCode, kParsePfxFailed);
    EXPECT_EQ(m_util.ChangePfxPassword(path, "pw", "new", ""), kChangeFailed);
    EXPECT_EQ(VerifyPfxFile(Wide(path), "pw", ""), kReadPfxFailed);
}

TEST_F(PfxFiles, KeyOnlyPfxGivesTheReadingFailureOfEachOperation) {
    PfxSpec wanted;
    // A PFX holding only the key. Every operation that needs the certificate fails with its own
    // code, while Base64 still reads the raw file.
    wanted.withCertificate = false;
    const std::string path = WritePfx("key.pfx", "pw", wanted);
    EXPECT_EQ(m_util.ReadPfxSummary(path, "pw").Serial(), "");
    EXPECT_EQ(m_util.Status().errorCode, kReadPfxFailed);
    EXPECT_EQ(m_util.PfxFingerprint(path, "pw"), "");
    EXPECT_EQ(m_util.Status().errorCode, kParsePfxFailed);
    EXPECT_EQ(VerifyPfxFile(Wide(path), "pw", ""), kReadPfxFailed);
    EXPECT_FALSE(m_util.ComparePfxFileCert(path, "pw", Leaf().Fingerprint()));
    // A comparison that cannot read the file reports the compare code, not a reading code.
    EXPECT_EQ(m_util.Status().errorCode, kCompareFailed);
    EXPECT_FALSE(m_util.ReadPfxAsBase64(path).empty());
}

TEST_F(PfxFiles, Base64IsTheWholeFileWhateverThePassword) {
    const std::string bytes = MakePfx(Leaf(), "pw");
    const std::string path = Write("a.pfx", bytes);
    const std::string text = m_util.ReadPfxAsBase64(path);
    EXPECT_EQ(m_util.Status().errorCode, 0);
    // The text is the encoding of the whole file as written, so it does not depend on the
    // password.
    EXPECT_EQ(text,
              Base64Encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    // Standard alphabet with trailing padding only. The pattern allows no newline, so the text is
    // a single line.
    EXPECT_TRUE(std::regex_match(text, std::regex("[A-Za-z0-9+/]+=*")));
}

TEST_F(PfxFiles, UnreadableFileIs1212011ForBase64) {
    // chmod has no effect on root, so the test would not see the permission failure and is
    // skipped.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    const std::string path = WritePfx("a.pfx", "pw");
    ::chmod(path.c_str(), 0);
    // The file's mode bits were cleared to 0 above.
    m_util.ReadPfxAsBase64(path);
    EXPECT_EQ(m_util.Status().errorCode, kNoReadPermission);
}

TEST_F(PfxFiles, ComparisonIsExactIncludingLetterCase) {
    const std::string path = WritePfx("a.pfx", "pw");
    EXPECT_TRUE(m_util.ComparePfxFileCert(path, "pw", Leaf().Fingerprint()));
    EXPECT_EQ(m_util.Status().errorCode, 0);
    std::string lower = Leaf().Fingerprint();
    // Lower-casing the expected fingerprint makes the match fail. The comparison is therefore
    // case-sensitive, not a hex-value comparison.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_FALSE(m_util.ComparePfxFileCert(path, "pw", lower));
    EXPECT_EQ(m_util.Status().errorCode, kCompareFailed);
    EXPECT_EQ(m_util.Status().errorMsg, "比對 PFX 憑證失敗, 請檢查輸入密碼及檔案");
    // A wrong password also reports the compare code, not the wrong-password code.
    EXPECT_FALSE(m_util.ComparePfxFileCert(path, "wrong", Leaf().Fingerprint()));
    EXPECT_EQ(m_util.Status().errorCode, kCompareFailed);
}

TEST_F(PfxFiles, PasswordChangeRewritesTheFileUnderTheNewPassword) {
    for (const PfxEncoding encoding : {PfxEncoding::OpenSsl3Default, PfxEncoding::Legacy}) {
        const std::string path = WritePfx("a.pfx", "old", Encoded(encoding));
        // The new password is non-ASCII, to cover UTF-8 passwords.
        EXPECT_EQ(m_util.ChangePfxPassword(path, "old", "新密碼", ""), 0);
        EXPECT_EQ(m_util.Status().errorMsg, "成功");
        // The rewritten file has mode 0600 whatever mode it was written with before.
        EXPECT_EQ(FileMode(path), 0600);
        EXPECT_EQ(m_util.ReadPfxSummary(path, "新密碼").Serial(), "0A1B");
        m_util.ReadPfxSummary(path, "old");
        EXPECT_EQ(m_util.Status().errorCode, kWrongPassword);
    }
}

// The expected serial is compared as text against the serial without leading zeros. "a1b" differs
// in case and "0A1B" keeps its zero, so both fail with the mismatch code and leave the password as
// "pw". Only then does "A1B" succeed, which is why the last call opens with "pw2".
TEST_F(PfxFiles, PasswordChangeChecksTheSerialOnlyWhenOneIsExpected) {
    const std::string path = WritePfx("a.pfx", "pw");
    EXPECT_EQ(m_util.ChangePfxPassword(path, "pw", "pw2", "a1b"), kSerialMismatch);
    EXPECT_EQ(m_util.Status().errorMsg, "本機憑證與伺服器端憑證不一致，請重新瀏覽檔案");
    EXPECT_EQ(m_util.ChangePfxPassword(path, "pw", "pw2", "0A1B"), kSerialMismatch);
    EXPECT_EQ(m_util.ChangePfxPassword(path, "pw", "pw2", "A1B"), 0);
    EXPECT_EQ(m_util.ChangePfxPassword(path, "pw2", "pw3", ""), 0);
}

TEST_F(PfxFiles, VerifiedSerialHasNoLeadingZeros) {
    struct Case {
        std::vector<std::uint8_t> serial;
        const char* verified;
    };
    // 0x0A 0x1B gives "A1B", with the leading zero digit dropped. An empty serial gives "0". 0x10
    // 0x00 gives "1000", because only leading zeros are removed.
    for (const Case& c : {Case{{0x0A, 0x1B}, "A1B"}, Case{{}, "0"}, Case{{0x10, 0x00}, "1000"}}) {
        CertSpec wanted;
        wanted.keyKind = KeyKind::EcP256;
        wanted.serial = c.serial;
        const std::string path = Write("s.pfx", MakePfx(MakeCert(wanted), "pw"));
        EXPECT_EQ(VerifyPfxFile(Wide(path), "pw", c.verified), 0) << c.verified;
    }
}

TEST_F(PfxFiles, PasswordChangeOfAMissingFileFails) {
    EXPECT_EQ(m_util.ChangePfxPassword(m_home / "none.pfx", "pw", "x", ""), kChangeFailed);
    EXPECT_EQ(m_util.Status().errorMsg, "變更 PFX 憑證密碼失敗");
    // The same missing file gives the no-read-permission code from the free function. TovixUtil
    // reports its own change-failed code instead.
    EXPECT_EQ(ChangePfxFilePassword(Wide(m_home / "none.pfx"), "pw", "x", ""), kNoReadPermission);
}

// The new content cannot be written (the file size limit stops the write): the old file keeps
// every byte, and no temporary file is left beside it.
TEST_F(PfxFiles, FailedRewriteLeavesTheOldFileByteForByte) {
    // The file is written before the limit is lowered, so it is far larger than 64 bytes. Any
    // rewrite of it has to pass the limit.
    const std::string old = MakePfx(Leaf(), "old");
    const std::string path = Write("a.pfx", old);
    rlimit previous{};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with EFBIG instead of killing the test
    // process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // Both the free function and TovixUtil are run while the limit is low. The results are checked
    // only after the limit and handler are put back, so the test's own later writes are not cut
    // short.
    const int code = ChangePfxFilePassword(Wide(path), "old", "new", "");
    const std::int32_t status = m_util.ChangePfxPassword(path, "old", "new", "");
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(code, 1214001);
    EXPECT_EQ(status, kChangeFailed);
    EXPECT_EQ(ReadFileBytes(path), old);
    // Only a.pfx should remain in the home, so a single entry shows that no temporary file was
    // left behind.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(m_home.Path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1U);
}

TEST_F(PfxFiles, FailedRewriteInAReadOnlyFolderLeavesTheOldFile) {
    // Permission bits of the folder do not stop root, so the test is skipped.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    std::filesystem::create_directory(m_home / "ro");
    const std::string old = MakePfx(Leaf(), "old");
    const std::string path = Write("ro/a.pfx", old);
    ::chmod((m_home / "ro").c_str(), 0500);
    // With the folder at mode 0500, no entry can be created or renamed in it, and the change
    // fails.
    EXPECT_EQ(m_util.ChangePfxPassword(path, "old", "new", ""), kChangeFailed);
    ::chmod((m_home / "ro").c_str(), 0700);
    // The folder is made writable again before the check, so nothing later is blocked from
    // removing it.
    EXPECT_EQ(ReadFileBytes(path), old);
}

TEST_F(PfxFiles, EmptyPasswordIsGivenToThePasswordChangeAsNone) {
    // OpenSSL tells the absent password from the empty one: a PFX written with the empty text
    // does not open with none, so its password cannot be changed; the summary tries both.
    const std::string path = WritePfx("empty.pfx", "");
    EXPECT_EQ(m_util.ChangePfxPassword(path, "", "new", ""), kChangeFailed);
    EXPECT_EQ(m_util.ReadPfxSummary(path, "").Serial(), "0A1B");

    // A PFX can be moved to the empty password, and the summary then opens it with the empty text.
    const std::string fresh = WritePfx("b.pfx", "pw");
    EXPECT_EQ(m_util.ChangePfxPassword(fresh, "pw", "", ""), 0);
    EXPECT_EQ(m_util.ReadPfxSummary(fresh, "").Serial(), "0A1B");
    // The integrity check before a change uses the empty text itself, so a PFX whose password
    // was changed to none does not take a further change.
    EXPECT_EQ(m_util.ChangePfxPassword(fresh, "", "again", ""), kWrongPassword);
}

TEST_F(PfxFiles, PathThatIsNotUtf8FailsAsAnUnexpectedError) {
    // "\xFF" is not valid UTF-8. Each operation reports this path with a different code.
    m_util.ReadPfxSummary("\xFF.pfx", "pw");
    EXPECT_EQ(m_util.Status().errorCode, kReadPfxFailed);
    m_util.ReadPfxAsBase64("\xFF.pfx");
    EXPECT_EQ(m_util.Status().errorCode, kNoReadPermission);
    m_util.PfxFingerprint("\xFF.pfx", "pw");
    EXPECT_EQ(m_util.Status().errorCode, kNoReadPermission);
    EXPECT_EQ(m_util.ChangePfxPassword("\xFF.pfx", "pw", "x", ""), kChangeFailed);
}
