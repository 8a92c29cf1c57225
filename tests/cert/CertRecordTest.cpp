// The certificate record, its helpers and the summary's JSON text.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <ctime>
#include <regex>

#include "TovixUtil.h"
#include "cert/CertDigest.h"
#include "cert/CertInfoDto.h"
#include "cert/CertRecord.h"
#include "util/OpenSslDeleters.h"
#include "support/TestPki.h"

using namespace TestPki;

namespace {

// A time zone for the duration of a test; POSIX zone strings need no time zone database.
class ZoneScope {
  public:
    // The old TZ is kept only if it is set. tzset applies the new zone, so local-time conversions
    // in the test use it.
    explicit ZoneScope(const char* zone) {
        if (const char* old = std::getenv("TZ")) m_old = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // Restores the earlier TZ, or removes TZ when there was none or it was empty, then calls tzset
    // again.
    ~ZoneScope() {
        if (m_old.empty()) {
            ::unsetenv("TZ");
        } else {
            ::setenv("TZ", m_old.c_str(), 1);
        }
        ::tzset();
    }

  private:
    std::string m_old;
};

// Stores the text as given and forces the type without checking the format, so tests can pass
// malformed times to the converter.
UniqueAsn1Time Time(const std::string& text, int type) {
    UniqueAsn1Time time(ASN1_TIME_new());
    ASN1_STRING_set(time.get(), text.data(), static_cast<int>(text.size()));
    time->type = type;
    return time;
}

// The temporary ASN1_TIME lives until the end of the full expression, so it is still valid while
// CertTimeToLocalText reads it.
std::string LocalText(const std::string& text, int type) {
    return CertTimeToLocalText(Time(text, type).get());
}

CertRecord RecordOf(const TestCert& cert) {
    CertRecord record;
    // EXPECT rather than ASSERT: a failed build is reported, but the record is still returned for
    // the checks that follow.
    EXPECT_EQ(BuildCertRecord(cert.Get(), record), 0);
    return record;
}

CertSpec EcSpec() {
    CertSpec wanted;
    wanted.keyKind = KeyKind::EcP256;
    return wanted;
}

}  // namespace

TEST(CertRecord, SubjectInCertificateOrderAndFirstCommonName) {
    CertSpec wanted = EcSpec();
    wanted.subject = {{"C", "TW", V_ASN1_PRINTABLESTRING},
                    {"O", "Example", V_ASN1_UTF8STRING},
                    {"CN", "Alice", V_ASN1_UTF8STRING},
                    {"CN", "Bob", V_ASN1_UTF8STRING}};
    const CertRecord record = RecordOf(MakeCert(wanted));
    // Both CN entries stay in the comma form in certificate order, while cn takes only the first
    // one.
    EXPECT_EQ(record.Value("subject"), "C=TW,O=Example,CN=Alice,CN=Bob");
    EXPECT_EQ(record.Value("cn"), "Alice");
    EXPECT_EQ(record.Value("issuer"), "C=TW,O=Example,CN=Alice,CN=Bob");
}

TEST(CertRecord, KeysInAnyOrderKeepTheirOrderInTheCommaForm) {
    CertSpec wanted = EcSpec();
    wanted.subject = {{"CN", "A123", V_ASN1_UTF8STRING},
                    {"O", "Example CA", V_ASN1_UTF8STRING},
                    {"C", "TW", V_ASN1_PRINTABLESTRING}};
    EXPECT_EQ(RecordOf(MakeCert(wanted)).Value("subject"), "CN=A123,O=Example CA,C=TW");
}

TEST(CertRecord, ChineseUtf8CommonNameIsKeptAsBytesButEscapedInTheCommaForm) {
    CertSpec wanted = EcSpec();
    wanted.subject = {{"C", "TW", V_ASN1_PRINTABLESTRING}, {"CN", "王小明", V_ASN1_UTF8STRING}};
    const CertRecord record = RecordOf(MakeCert(wanted));
    EXPECT_EQ(record.Value("cn"), "王小明");
    // cn holds the raw UTF-8 bytes, while the comma form writes each of those bytes as a
    // backslash-x escape with two upper-case hex digits.
    EXPECT_EQ(record.Value("subject"), "C=TW,CN=\\xE7\\x8E\\x8B\\xE5\\xB0\\x8F\\xE6\\x98\\x8E");
}

TEST(CertRecord, SlashInAValueBecomesACommaToo) {
    // OpenSSL 3 writes a "/" inside a value as "\/" in the one-line form.
    CertSpec wanted = EcSpec();
    wanted.subject = {{"O", "A/B", V_ASN1_UTF8STRING}, {"CN", "x", V_ASN1_UTF8STRING}};
    // The backslash stays and only the slash turns into a comma, so the value reads A\,B.
    EXPECT_EQ(RecordOf(MakeCert(wanted)).Value("subject"), "O=A\\,B,CN=x");
}

TEST(CertRecord, SerialsAreWholeBytesOfUpperCaseHex) {
    struct Case {
        std::vector<std::uint8_t> serial;
        std::string text;
    };
    // Serials are written as whole bytes: 0x0A keeps its leading zero as 0A, an empty serial reads
    // 0, and a twenty-byte serial is written out in full.
    const std::vector<Case> cases = {
        {{0x0A, 0x1B}, "0A1B"},
        {{}, "0"},
        {{0x7F, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09,
          0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0xAB},
         "7F0102030405060708090A0B0C0D0E0F101112AB"},
    };
    for (const Case& c : cases) {
        CertSpec wanted = EcSpec();
        wanted.serial = c.serial;
        EXPECT_EQ(RecordOf(MakeCert(wanted)).Value("serial"), c.text);
    }
}

TEST(CertRecord, CertHashIsTheSha1ThumbprintAndFingerprintTheSha256) {
    const TestCert cert = MakeCert(EcSpec());
    const CertRecord record = RecordOf(cert);
    // certHash is lower-case SHA-1 hex. The loop below rebuilds it with X509_digest, using a
    // three-byte buffer for two digits plus the terminator.
    EXPECT_TRUE(std::regex_match(record.Value("certHash"), std::regex("[0-9a-f]{40}")));
    unsigned char sha1[20];
    unsigned int length = 0;
    X509_digest(cert.Get(), EVP_sha1(), sha1, &length);
    std::string expected;
    char digits[3];
    for (unsigned char byte : sha1) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        expected += digits;
    }
    EXPECT_EQ(record.Value("certHash"), expected);
    // CertFingerprint is the other form: SHA-256 in upper-case hex, the same value TestCert
    // reports.
    EXPECT_EQ(CertFingerprint(cert.Get()), cert.Fingerprint());
    EXPECT_TRUE(std::regex_match(CertFingerprint(cert.Get()), std::regex("[0-9A-F]{64}")));
}

TEST(CertRecord, ValidityIsLocalTimeInFourteenDigits) {
    ZoneScope zone("CST-8");
    CertSpec wanted = EcSpec();
    wanted.notBefore = "20250101000000Z";
    wanted.notAfter = "991231235959Z";
    const CertRecord record = RecordOf(MakeCert(wanted));
    // In CST-8 (UTC plus eight hours), 2025-01-01 00:00Z reads 20250101080000. The UTCTime year 99
    // is 2099, and 23:59:59 plus eight hours crosses into 21000101075959.
    EXPECT_EQ(record.Value("notBefore"), "20250101080000");
    EXPECT_EQ(record.Value("notAfter"), "21000101075959");
}

TEST(CertRecord, KeyNeverSetReadsEmpty) {
    const CertRecord record = RecordOf(MakeCert(EcSpec()));
    // Value gives empty text for a key that was never set and does not add that key, so the count
    // stays at seven.
    EXPECT_EQ(record.Value("classLevel"), "");
    EXPECT_EQ(record.values.size(), 7U);
}

TEST(CertRecord, NameWithoutEntriesFailsWithInvalidStringPosition) {
    CertSpec wanted = EcSpec();
    wanted.subject = {};
    try {
        CertRecord record;
        // An empty subject makes BuildCertRecord throw std::out_of_range instead of returning an
        // error code, and the message text is compared exactly.
        BuildCertRecord(MakeCert(wanted).Get(), record);
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid string position");
    }
}

TEST(CertTime, UtcTimeYearsAreTwoThousandPlusAlways) {
    ZoneScope zone("UTC0");
    // Two-digit years are always read as 20YY: 99 gives 2099 and 50 gives 2050.
    EXPECT_EQ(LocalText("991231235959Z", V_ASN1_UTCTIME), "20991231235959");
    EXPECT_EQ(LocalText("500101000000Z", V_ASN1_UTCTIME), "20500101000000");
}

TEST(CertTime, GeneralizedTimeIsConvertedToTheLocalZone) {
    ZoneScope zone("CST-8");
    EXPECT_EQ(LocalText("20250101000000Z", V_ASN1_GENERALIZEDTIME), "20250101080000");
    // Fractional seconds are dropped, and the +0500 offset does not shift the result: all three
    // give the same 08:00.
    EXPECT_EQ(LocalText("20250101000000.123Z", V_ASN1_GENERALIZEDTIME), "20250101080000");
    EXPECT_EQ(LocalText("20250101000000+0500", V_ASN1_GENERALIZEDTIME), "20250101080000");
}

TEST(CertTime, DaylightSavingRulesApply) {
    ZoneScope zone("EST5EDT,M3.2.0,M11.1.0");
    // July is daylight time (UTC minus four), so 12:00Z is 08:00. January is standard time (UTC
    // minus five), so 12:00Z is 07:00.
    EXPECT_EQ(LocalText("20250701120000Z", V_ASN1_GENERALIZEDTIME), "20250701080000");
    EXPECT_EQ(LocalText("20250101120000Z", V_ASN1_GENERALIZEDTIME), "20250101070000");
}

TEST(CertTime, YearsUpTo1900AndOtherTypesGiveNoText) {
    // Year 1900 gives empty text just as 1899 does, and a string type that is not a time type
    // gives empty text too.
    EXPECT_EQ(LocalText("18991231000000Z", V_ASN1_GENERALIZEDTIME), "");
    EXPECT_EQ(LocalText("19000101000000Z", V_ASN1_GENERALIZEDTIME), "");
    EXPECT_EQ(LocalText("20250101000000Z", V_ASN1_PRINTABLESTRING), "");
}

TEST(CertTime, MalformedTimesFailAsTheNumberReadingDoes) {
    // Parsing errors escape as the standard number-reading exceptions, while a text too short to
    // hold a date just gives empty text.
    EXPECT_THROW(LocalText("Z25", V_ASN1_UTCTIME), std::invalid_argument);
    EXPECT_THROW(LocalText("25010100000Z", V_ASN1_UTCTIME), std::out_of_range);
    EXPECT_EQ(LocalText("2501Z", V_ASN1_UTCTIME), "");
    try {
        LocalText("x", V_ASN1_GENERALIZEDTIME);
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "invalid stoi argument");
    }
}

TEST(NameEntry, RawBytesOfTheFirstEntryOrEmpty) {
    CertSpec wanted = EcSpec();
    wanted.subject = {{"O", "Example", V_ASN1_PRINTABLESTRING}, {"CN", "臺灣", V_ASN1_UTF8STRING}};
    const TestCert cert = MakeCert(wanted);
    X509_NAME* name = X509_get_subject_name(cert.Get());
    // Returns the bytes of the first matching entry as they are, whatever the string type, or
    // empty text when no entry has that NID.
    EXPECT_EQ(NameEntryText(name, NID_commonName), "臺灣");
    EXPECT_EQ(NameEntryText(name, NID_organizationName), "Example");
    EXPECT_EQ(NameEntryText(name, NID_countryName), "");
}

TEST(Digest, PlatformNamesOnly) {
    std::vector<std::uint8_t> digest = {1, 2, 3};
    // An unknown name such as SHA-256 with a hyphen returns false and leaves the output untouched.
    EXPECT_FALSE(CngDigest({'a'}, "SHA-256", digest));
    EXPECT_EQ(digest, (std::vector<std::uint8_t>{1, 2, 3}));
    // On success the output is resized to the digest length, and its first byte matches the known
    // digest of abc.
    EXPECT_TRUE(CngDigest({'a', 'b', 'c'}, "SHA256", digest));
    ASSERT_EQ(digest.size(), 32U);
    EXPECT_EQ(digest[0], 0xBA);
    EXPECT_TRUE(CngDigest({'a', 'b', 'c'}, "SHA1", digest));
    ASSERT_EQ(digest.size(), 20U);
    EXPECT_EQ(digest[0], 0xA9);
}

TEST(CertInfoDto, JsonTextHasFixedMemberOrderAndSpacing) {
    const CertInfoDto dto("Jan  1 00:00:00 2025 GMT", "Jan  1 00:00:00 2030 GMT", "0A1B", "王小明");
    // Members come in a fixed order with a space after each colon and comma, and the result is
    // UTF-16 text.
    EXPECT_EQ(dto.ToJsonText(),
              u"{\"notBefore\": \"Jan  1 00:00:00 2025 GMT\", \"notAfter\": \"Jan  1 00:00:00 "
              u"2030 GMT\", \"serial\": \"0A1B\", \"cn\": \"王小明\"}");
}

TEST(CertInfoDto, QuotesBackslashesAndControlsAreEscapedAndParseBack) {
    const std::string cn = "a\"b\\c\x01\n/d";
    const CertInfoDto dto("", "", "", cn);
    // Parsing the text back must give the original value, so the quote, backslash, control
    // character and newline all use standard JSON escapes.
    const auto parsed = nlohmann::json::parse(TovixUtil::WideToUtf8(dto.ToJsonText()));
    EXPECT_EQ(parsed.at("cn").get<std::string>(), cn);
    EXPECT_NE(dto.ToJsonText().find(u"\\u0001"), std::u16string::npos);
    EXPECT_NE(dto.ToJsonText().find(u"/d"), std::u16string::npos);  // slash unescaped
}

TEST(CertInfoDto, ValueThatIsNotUtf8Throws) {
    // Bytes that are not valid UTF-8 make the expression throw std::runtime_error.
    EXPECT_THROW(CertInfoDto("", "", "", "\xFF").ToJsonText(), std::runtime_error);
}
