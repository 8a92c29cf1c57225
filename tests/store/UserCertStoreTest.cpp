// The user's NSS database as a store: where it lives, when it cannot be opened, and PFX data
// going in and out of it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "StoreTestKit.h"
#include "cert/CertDigest.h"
#include "cert/CertInfoDto.h"
#include "cert/CertRecord.h"
#include "cert/Pkcs12.h"
#include "support/TempHome.h"
#include "util/Encoding.h"

using namespace StoreTestKit;

namespace {

// ScopedXdgDataHome sets XDG_DATA_HOME for its scope, or removes it for null. On destruction it
// restores the earlier value, or removes the variable if it was unset.
class ScopedXdgDataHome {
  public:
    explicit ScopedXdgDataHome(const char* value) {
        if (const char* previous = std::getenv("XDG_DATA_HOME")) m_previous = previous;
        if (value != nullptr) {
            ::setenv("XDG_DATA_HOME", value, 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
    }
    ~ScopedXdgDataHome() {
        if (m_previous) {
            ::setenv("XDG_DATA_HOME", m_previous->c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
    }

  private:
    // Left empty when the variable was unset before.
    std::optional<std::string> m_previous;
};

struct LocationCase {
    const char* name;
    bool pkiFolderExists;
    const char* xdgDataHome;  // relative to HOME when it starts without "/"; null: unset
    const char* expected;     // relative to HOME
};

class DatabaseLocation : public ::testing::TestWithParam<LocationCase> {};

TEST_P(DatabaseLocation, IsCreatedPrivateWhereDesktopProgramsLookForIt) {
    const LocationCase& c = GetParam();
    TempHome home;
    if (c.pkiFolderExists) std::filesystem::create_directories(home / ".pki/nssdb");
    std::string xdg;
    if (c.xdgDataHome != nullptr) {
        // A value starting with '+' becomes HOME plus the rest, c.xdgDataHome + 1 skipping the
        // '+', which gives an absolute path. Any other value is passed as written, so "xdg" stays
        // relative.
        xdg = c.xdgDataHome[0] == '+' ? home / (c.xdgDataHome + 1) : c.xdgDataHome;
    }
    const ScopedXdgDataHome scoped(c.xdgDataHome != nullptr ? xdg.c_str() : nullptr);

    // Open must create the database in the expected folder with both SQL files. The 0700 mode is
    // checked only when the store made the folder itself, not for an existing .pki/nssdb.
    ASSERT_TRUE(UserCertStore::Open().has_value());
    const std::string folder = home / c.expected;
    EXPECT_EQ(UserDatabaseFolder(), folder);
    EXPECT_TRUE(std::filesystem::exists(folder + "/cert9.db"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/key4.db"));
    if (!c.pkiFolderExists) {
        EXPECT_EQ(FileMode(folder), 0700);
    }
}

// "+x" stands for HOME/x.
INSTANTIATE_TEST_SUITE_P(
    Rules, DatabaseLocation,
    ::testing::Values(LocationCase{"PkiFolderFirst", true, "+xdg", ".pki/nssdb"},
                      LocationCase{"AbsoluteXdgDataHome", false, "+xdg", "xdg/pki/nssdb"},
                      LocationCase{"RelativeXdgDataHomeIgnored", false, "xdg",
                                   ".local/share/pki/nssdb"},
                      LocationCase{"DefaultDataHome", false, nullptr, ".local/share/pki/nssdb"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every store operation reports a database it cannot open as 1214100, whatever the reason.
struct UnopenableCase {
    const char* name;
    // Breaks the temporary HOME before the store is opened.
    std::function<void(const TempHome&)> prepare;
};

class UnopenableDatabase : public ::testing::TestWithParam<UnopenableCase> {};

// XDG_DATA_HOME is unset, so without .pki/nssdb the store looks under .local/share. After Open
// fails, the read, the export and the import each set 1214100 in Status. The export returns empty
// text and the import returns false.
TEST_P(UnopenableDatabase, Gives1214100WithoutPrompting) {
    TempHome home;
    const ScopedXdgDataHome scoped(nullptr);
    GetParam().prepare(home);
    EXPECT_FALSE(UserCertStore::Open().has_value());

    TovixUtil util;
    EXPECT_FALSE(util.GetStoreCertInfo("S_CN=Alice").has_value());
    EXPECT_EQ(util.Status().errorCode, 1214100);
    EXPECT_EQ(util.QueryStorePfx("S_CN=Alice", "pw"), "");
    EXPECT_EQ(util.Status().errorCode, 1214100);
    const TestPki::Chain chain = TestPki::MakeChain();
    EXPECT_FALSE(ImportPfx(util, TestPki::MakePfx(chain.leaf, "pw"), "pw"));
    EXPECT_EQ(util.Status().errorCode, 1214100);
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, UnopenableDatabase,
    ::testing::Values(
        // A folder on the way is a regular file: the database folder cannot be made (ENOTDIR).
        UnopenableCase{"FolderCannotBeCreated",
                       [](const TempHome& home) { WriteFileBytes(home / ".local", "file"); }},
        UnopenableCase{"DamagedDatabase",
                       [](const TempHome& home) {
                           // .pki/nssdb is tried first, so 4096 bytes of 'x' in both database
                           // files make the open fail there.
                           std::filesystem::create_directories(home / ".pki/nssdb");
                           WriteFileBytes(home / ".pki/nssdb/cert9.db", std::string(4096, 'x'));
                           WriteFileBytes(home / ".pki/nssdb/key4.db", std::string(4096, 'x'));
                       }},
        // Nobody can type the master password: the database stays shut.
        UnopenableCase{"MasterPassword",
                       [](const TempHome& home) {
                           std::filesystem::create_directories(home / ".pki/nssdb");
                           WriteFileBytes(home / "pw.txt", "master-secret\n");
                           Run("certutil -N -d sql:'" + (home / ".pki/nssdb") + "' -f '" +
                               (home / "pw.txt") + "'");
                           // key4.db must exist, so the failure that follows comes from the master
                           // password rather than from a missing database.
                           ASSERT_TRUE(std::filesystem::exists(home / ".pki/nssdb/key4.db"));
                       }}),
    [](const auto& info) { return std::string(info.param.name); });

// "2025/01/01 08:00:00": the local validity time as the question shows it.
std::string ShownTime(const ASN1_TIME* time) {
    const std::string d = CertTimeToLocalText(time);
    return d.substr(0, 4) + "/" + d.substr(4, 2) + "/" + d.substr(6, 2) + " " + d.substr(8, 2) +
           ":" + d.substr(10, 2) + ":" + d.substr(12, 2);
}

// m_xdg is declared first, so it is built before m_home and destroyed after it, and XDG_DATA_HOME
// stays unset for the whole test. The constructor makes .pki/nssdb so the store is opened there.
class StoreTest : public ::testing::Test {
  protected:
    StoreTest() { std::filesystem::create_directories(m_home / ".pki/nssdb"); }

    std::string Folder() const { return m_home / ".pki/nssdb"; }

    const ScopedXdgDataHome m_xdg{nullptr};
    TempHome m_home;
    TovixUtil m_util;
};

// An empty store that opens gives 1214104, kept apart from 1214100, which means the store could
// not be opened.
TEST_F(StoreTest, EmptyStoreGives1214104Not1214100) {
    EXPECT_FALSE(m_util.GetStoreCertInfo("S_CN=Alice").has_value());
    EXPECT_EQ(m_util.Status().errorCode, 1214104);
}

// Declining the root still returns true with code 0 after exactly one question. The question must
// show the root's subject, its issuer, the upper-case thumbprint, and both validity times in
// ShownTime form. Afterwards no C,C,C trust is listed, and the store holds two certificates, the
// leaf and the intermediate.
TEST_F(StoreTest, RootIsTrustedOnlyAfterTheUserSeesWhatIsTrusted) {
    const TestPki::Chain chain = TestPki::MakeChain();
    const std::string pfx =
        TestPki::MakePfx(chain.leaf, "pw", WithChain({&chain.intermediate, &chain.root}));
    ScriptedWindow window;
    window.SetQuestionAnswer(false);
    ASSERT_TRUE(m_util.ImportPfxToStore(reinterpret_cast<const std::uint8_t*>(pfx.data()),
                                        pfx.size(), u"pw", window));
    EXPECT_EQ(m_util.Status().errorCode, 0);
    ASSERT_EQ(window.Seen().questions.size(), 1U);
    const std::string question = TovixUtil::WideToUtf8(window.Seen().questions[0]);
    std::string thumbprint = CertThumbprint(chain.root.Get());
    for (char& c : thumbprint) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& shown : {NameToCommaText(X509_get_subject_name(chain.root.Get())),
                                     NameToCommaText(X509_get_issuer_name(chain.root.Get())),
                                     thumbprint, ShownTime(X509_get0_notBefore(chain.root.Get())),
                                     ShownTime(X509_get0_notAfter(chain.root.Get()))}) {
        EXPECT_NE(question.find(shown), std::string::npos) << shown << " in " << question;
    }
    // Declined: everything else went in, the root did not.
    const std::string listing = CertutilList(Folder());
    EXPECT_EQ(listing.find("C,C,C"), std::string::npos) << listing;
    EXPECT_EQ(UserCertStore::Open()->CertificateValues().size(), 2U);
}

// A wrong password gives 1212013, and nothing is stored.
TEST_F(StoreTest, WrongPasswordGives1212013AndLeavesTheStoreUnchanged) {
    const TestPki::Chain chain = TestPki::MakeChain();
    EXPECT_FALSE(ImportPfx(m_util, TestPki::MakePfx(chain.leaf, "right"), "wrong"));
    EXPECT_EQ(m_util.Status().errorCode, 1212013);
    EXPECT_TRUE(UserCertStore::Open()->CertificateValues().empty());
}

// A second import of the same PFX adds no duplicates, so the count stays at two. Export still
// works, with "x" as the new password.
TEST_F(StoreTest, ReimportingTheSamePfxChangesNothing) {
    const TestPki::Chain chain = TestPki::MakeChain();
    const std::string pfx = TestPki::MakePfx(chain.leaf, "pw", WithChain({&chain.intermediate}));
    ASSERT_TRUE(ImportPfx(m_util, pfx, "pw"));
    ASSERT_TRUE(ImportPfx(m_util, pfx, "pw"));
    EXPECT_EQ(UserCertStore::Open()->CertificateValues().size(), 2U);
    EXPECT_NE(m_util.QueryStorePfx("S_CN=Alice", "x"), "");
}

// Serials 9, 3 and 7 go in that order, and CertificateValues must list their DER in the same
// order, not sorted.
TEST_F(StoreTest, ListingKeepsInsertionOrder) {
    std::vector<std::string> ders;
    for (std::uint8_t serial : {9, 3, 7}) {
        TestPki::CertSpec wanted;
        wanted.serial = {serial};
        const TestPki::TestCert cert = TestPki::MakeCert(wanted);
        ASSERT_TRUE(ImportPfx(m_util, TestPki::MakePfx(cert, "pw"), "pw"));
        ders.push_back(cert.Der());
    }
    std::vector<std::string> listed;
    for (const auto& value : UserCertStore::Open()->CertificateValues()) {
        listed.emplace_back(value.begin(), value.end());
    }
    EXPECT_EQ(listed, ders);
}

// The export is under a new password. OpenSSL sees a key bag and a certificate bag, and a wrong
// password makes OpenSslPkcs12Info throw. Parsing finds the leaf and its key but no other
// certificates, although the intermediate is in the store.
TEST_F(StoreTest, ExportedPfxHoldsTheSelectedCertificateAndItsKey) {
    const TestPki::Chain chain = TestPki::MakeChain();
    ASSERT_TRUE(ImportPfx(
        m_util, TestPki::MakePfx(chain.leaf, "pw", WithChain({&chain.intermediate})), "pw"));

    const std::string base64 = m_util.QueryStorePfx("S_CN=Alice", "new secret");
    ASSERT_EQ(m_util.Status().errorCode, 0);
    const std::vector<std::uint8_t> der = m_util.Base64Decode(base64);
    const std::string info = TestPki::OpenSslPkcs12Info(std::string(der.begin(), der.end()),
                                                        "new secret", false, m_home.Path());
    EXPECT_NE(info.find("Shrouded Keybag"), std::string::npos) << info;
    EXPECT_NE(info.find("Certificate bag"), std::string::npos) << info;
    EXPECT_ANY_THROW(TestPki::OpenSslPkcs12Info(std::string(der.begin(), der.end()), "other", false,
                                                m_home.Path()));

    UniquePkcs12 structure = DecodePkcs12(der.data(), der.size());
    Pkcs12Contents contents;
    ASSERT_TRUE(ParsePkcs12(structure.get(), "new secret", contents, true));
    EXPECT_EQ(X509_cmp(contents.certificate.get(), chain.leaf.Get()), 0);
    EXPECT_EQ(X509_check_private_key(contents.certificate.get(), contents.key.get()), 1);
    // A null otherCertificates counts as zero.
    EXPECT_EQ(contents.otherCertificates ? sk_X509_num(contents.otherCertificates.get()) : 0, 0);
}

// Lower- and upper-case thumbprints both export with 0, and the record always holds the lower-case
// form. Forty '0' characters match no certificate here, which gives 9999.
TEST_F(StoreTest, ExportFindsTheThumbprintInEitherCase) {
    const TestPki::Chain chain = TestPki::MakeChain();
    ASSERT_TRUE(ImportPfx(m_util, TestPki::MakePfx(chain.leaf, "pw"), "pw"));
    const std::string lower = CertThumbprint(chain.leaf.Get());
    std::string upper = lower;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& hash : {lower, upper}) {
        // Starts null with PKCS12_free as its deleter, and ExportStoreCert fills it in.
        std::unique_ptr<PKCS12_st, void (*)(PKCS12_st*)> pkcs12(nullptr, PKCS12_free);
        CertRecord record;
        EXPECT_EQ(m_util.ExportStoreCert(hash, "pw", pkcs12, record), 0) << hash;
        EXPECT_EQ(record.Value(CertRecordKey::CertHash), lower);
    }
    std::unique_ptr<PKCS12_st, void (*)(PKCS12_st*)> pkcs12(nullptr, PKCS12_free);
    CertRecord record;
    EXPECT_EQ(m_util.ExportStoreCert(std::string(40, '0'), "pw", pkcs12, record), 9999);
}

// A key that is absent or marked not extractable is never exported.
TEST_F(StoreTest, MissingOrNotExtractableKeyGives1214108) {
    TestPki::CertSpec withoutKey;
    withoutKey.subject = {{"CN", "NoKey"}};
    const TestPki::TestCert noKey = TestPki::MakeCert(withoutKey);
    ASSERT_TRUE(ImportPfx(m_util, TestPki::MakePfx(noKey, "pw", WithoutKey()), "pw"));
    TestPki::CertSpec lockedSpec;
    lockedSpec.subject = {{"CN", "Locked"}};
    lockedSpec.keyKind = TestPki::KeyKind::EcP256;
    const TestPki::TestCert locked = TestPki::MakeCert(lockedSpec);
    ASSERT_TRUE(ImportPfx(m_util, TestPki::MakePfx(locked, "pw"), "pw"));
    EXPECT_NE(m_util.QueryStorePfx("S_CN=Locked", "pw"), "");  // extractable until marked
    ASSERT_TRUE(MarkKeyNotExtractable(locked));

    for (const char* filter : {"S_CN=NoKey", "S_CN=Locked"}) {
        EXPECT_EQ(m_util.QueryStorePfx(filter, "pw"), "") << filter;
        EXPECT_EQ(m_util.Status().errorCode, 1214108) << filter;
        EXPECT_EQ(m_util.ExportStoreCertToFile(filter, m_home / "out.pfx", "pw"), 1214108);
    }
    EXPECT_FALSE(std::filesystem::exists(m_home / "out.pfx"));
}

// The folders new/folder do not exist yet, and the export must create them. The file must be
// written with mode 0600, and LoadPkcs12 with "file pw" must return 0.
TEST_F(StoreTest, ExportToFileWritesAPrivatePfx) {
    const TestPki::Chain chain = TestPki::MakeChain();
    ASSERT_TRUE(ImportPfx(m_util, TestPki::MakePfx(chain.leaf, "pw"), "pw"));
    const std::string path = m_home / "new/folder/A1.pfx";
    EXPECT_EQ(m_util.ExportStoreCertToFile("S_CN=Alice", path, "file pw"), 0);
    EXPECT_EQ(FileMode(path), 0600);
    const std::string bytes = ReadFileBytes(path);
    UniquePkcs12 structure;
    EXPECT_EQ(LoadPkcs12(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                         "file pw", structure),
              0);
}

// The fingerprint comparison is exact: the same digits in lower case are a different text.
TEST_F(StoreTest, FingerprintComparisonIsExact) {
    const TestPki::Chain chain = TestPki::MakeChain();
    ASSERT_TRUE(ImportPfx(m_util, TestPki::MakePfx(chain.leaf, "pw"), "pw"));
    const std::string fingerprint = chain.leaf.Fingerprint();
    std::string lower = fingerprint;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const struct {
        std::string certHash;
        bool equal;
        int code;
    } cases[] = {{fingerprint, true, 0}, {lower, false, 1214109}, {"", false, 1214109}};
    for (const auto& c : cases) {
        EXPECT_EQ(m_util.CompareStoreCert("S_CN=Alice", c.certHash, "pw"), c.equal) << c.certHash;
        EXPECT_EQ(m_util.Status().errorCode, c.code) << c.certHash;
    }
    EXPECT_EQ(m_util.StoreCertFingerprint("S_CN=Alice", ""), fingerprint);
}

TEST_F(StoreTest, ImportFromFileReadsThePfxOrGives1212012) {
    const TestPki::Chain chain = TestPki::MakeChain();
    WriteFileBytes(m_home / "a.pfx", TestPki::MakePfx(chain.leaf, "pw"));
    ScriptedWindow window;
    EXPECT_TRUE(m_util.ImportPfxFileToStore(Wide(m_home / "a.pfx"), u"pw", window));
    EXPECT_EQ(m_util.Status().errorCode, 0);
    // Both a missing file and a directory, HOME itself, give false with 1212012.
    for (const std::string& path : {m_home / "missing.pfx", m_home.Path()}) {
        EXPECT_FALSE(m_util.ImportPfxFileToStore(Wide(path), u"pw", window)) << path;
        EXPECT_EQ(m_util.Status().errorCode, 1212012) << path;
    }
}

}  // namespace
