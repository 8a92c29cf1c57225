// Which store certificate answers the page's filter: only those valid now and passing the
// filter count, the newest notBefore wins, equal dates go by store order.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "StoreTestKit.h"
#include "cert/CertInfoDto.h"
#include "cert/CertRecord.h"
#include "support/TempHome.h"

namespace {

// The local time this many seconds from now, as the records hold it.
std::string LocalText(long secondsFromNow) {
    // The records hold validity times as 14-digit local text, so the bounds are built the same way
    // from the process's current zone. The 16-byte buffer fits the 14 digits and the terminator.
    const std::time_t when = std::time(nullptr) + secondsFromNow;
    std::tm local{};
    localtime_r(&when, &local);
    char text[16] = {};
    std::strftime(text, sizeof(text), "%Y%m%d%H%M%S", &local);
    return text;
}

// Seconds in one day, so offsets read as -30 * kDay for a month ago.
constexpr long kDay = 24 * 3600;

// One record to put in the list. id becomes the serial the test reads back, and cn feeds both the
// common name and the subject that the filter matches.
struct Candidate {
    std::string id;
    std::string cn;
    std::string notBefore;
    std::string notAfter;
};

struct SelectCase {
    const char* name;
    std::vector<Candidate> candidates;
    const char* filter;
    const char* chosen;  // id of the chosen record; empty: 1214104
};

// The record is built from text fields only, with no certificate bytes, so SelectCertificate
// decides from what the record holds.
CertRecord RecordOf(const Candidate& candidate) {
    CertRecord record;
    record.Set(CertRecordKey::CommonName, candidate.cn);
    record.Set(CertRecordKey::Subject, "C=TW,CN=" + candidate.cn);
    record.Set(CertRecordKey::Serial, candidate.id);
    record.Set(CertRecordKey::NotBefore, candidate.notBefore);
    record.Set(CertRecordKey::NotAfter, candidate.notAfter);
    return record;
}

class Select : public ::testing::TestWithParam<SelectCase> {};

TEST_P(Select, ChoosesTheNewestValidMatch) {
    const SelectCase& c = GetParam();
    std::vector<CertRecord> records;
    for (const Candidate& candidate : c.candidates) records.push_back(RecordOf(candidate));
    TovixUtil util;
    CertRecord chosen;
    // SelectCertificate either returns 0 and fills chosen, or returns 1214104 and sets the status
    // message. The branch below follows whether the case names a record.
    const int code = util.SelectCertificate(c.filter, records, chosen);
    if (std::string(c.chosen).empty()) {
        EXPECT_EQ(code, 1214104);
        EXPECT_EQ(util.Status().errorMsg, "比對憑證過濾條件失敗");
    } else {
        EXPECT_EQ(code, 0);
        EXPECT_EQ(chosen.Value(CertRecordKey::Serial), c.chosen);
    }
}

// Computed once when the program starts. A month ago is later than a year ago, so kMonthAgo is the
// newer notBefore in the cases.
const std::string kYearAgo = LocalText(-365 * kDay);
const std::string kMonthAgo = LocalText(-30 * kDay);
const std::string kNextYear = LocalText(365 * kDay);

// NewestNotBeforeWins: 01 and 03 share kYearAgo while 02 has kMonthAgo, so 02 is chosen.
// EqualDatesKeepStoreOrder: Bob fails the filter, and 02 and 03 tie, so the earlier 02 wins.
// LocalText(-1) ends one second before the test, so that record is already invalid. An empty
// notAfter never passes, while an empty notBefore does.
INSTANTIATE_TEST_SUITE_P(
    Cases, Select,
    ::testing::Values(
        SelectCase{"NewestNotBeforeWins",
                   {{"01", "Alice", kYearAgo, kNextYear},
                    {"02", "Alice", kMonthAgo, kNextYear},
                    {"03", "Alice", kYearAgo, kNextYear}},
                   "S_CN=Alice",
                   "02"},
        SelectCase{"EqualDatesKeepStoreOrder",
                   {{"01", "Bob", kMonthAgo, kNextYear},
                    {"02", "Alice", kMonthAgo, kNextYear},
                    {"03", "Alice", kMonthAgo, kNextYear}},
                   "S_CN=Alice",
                   "02"},
        SelectCase{
            "ExpiredOneSecondAgoIsDroppedBeforeTheFilter",
            {{"01", "Alice", kYearAgo, kNextYear}, {"02", "Alice", kMonthAgo, LocalText(-1)}},
            "S_CN=Alice",
            "01"},
        SelectCase{"OnlyExpired", {{"01", "Alice", kYearAgo, LocalText(-1)}}, "S_CN=Alice", ""},
        SelectCase{"NotYetValid", {{"01", "Alice", LocalText(kDay), kNextYear}}, "S_CN=Alice", ""},
        SelectCase{"EmptyNotAfterIsNeverValid", {{"01", "Alice", kYearAgo, ""}}, "S_CN=Alice", ""},
        SelectCase{"EmptyNotBeforeIsValid", {{"01", "Alice", "", kNextYear}}, "S_CN=Alice", "01"},
        SelectCase{
            "NothingPassesTheFilter", {{"01", "Bob", kYearAgo, kNextYear}}, "S_CN=Alice", ""},
        SelectCase{"EmptyList", {}, "S_CN=Alice", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Through the real store: same notBefore, the certificate imported first is chosen.
TEST(StoreSelection, EqualDatesGoByInsertionOrder) {
    // The .pki/nssdb folder is made before any store call, so the store opens the database in it.
    TempHome home;
    std::filesystem::create_directories(home / ".pki/nssdb");
    TovixUtil util;
    // Serials 0x21 then 0x12 share the default notBefore, and 0x33 gets an explicit earlier one.
    // The expected "21" is the first imported, not the larger or smaller serial, and the older
    // date loses.
    for (std::uint8_t serial : {0x21, 0x12}) {
        TestPki::CertSpec wanted;
        wanted.serial = {serial};
        ASSERT_TRUE(
            StoreTestKit::ImportPfx(util, TestPki::MakePfx(TestPki::MakeCert(wanted), "pw"), "pw"));
    }
    TestPki::CertSpec older;
    older.serial = {0x33};
    older.notBefore = "240101000000Z";
    ASSERT_TRUE(
        StoreTestKit::ImportPfx(util, TestPki::MakePfx(TestPki::MakeCert(older), "pw"), "pw"));

    const std::optional<CertInfoDto> info = util.GetStoreCertInfo("S_CN=Alice");
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->Serial(), "21");
    // The time comes back as 14 characters, the same form as LocalText.
    EXPECT_EQ(info->NotBefore().size(), 14U);
}

}  // namespace

namespace {

// ScopedTimeZone sets TZ and calls tzset so the C library re-reads it. The destructor puts back
// the earlier value, or unsets TZ if there was none, and calls tzset again so later tests see the
// original zone.
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* previous = std::getenv("TZ")) m_previous = previous;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (m_previous) {
            ::setenv("TZ", m_previous->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

  private:
    // Left empty when TZ was unset, which the destructor keeps apart from a TZ set to an empty
    // text.
    std::optional<std::string> m_previous;
};

// The store's records are kept between searches; their local times must still follow the zone.
TEST(StoreSelection, LocalTimesFollowTheTimeZone) {
    TempHome home;
    std::filesystem::create_directories(home / ".pki/nssdb");
    TovixUtil util;
    ASSERT_TRUE(StoreTestKit::ImportPfx(util, TestPki::MakePfx(TestPki::MakeCert({}), "pw"), "pw"));
    // The zone changes between searches on the same util object. In POSIX notation CST-8 is eight
    // hours ahead of UTC, so 20250101000000 in UTC0 shows as 20250101080000. Returning to UTC0
    // checks that the records are not left in the previous zone.
    for (const auto& [zone, notBefore] :
         {std::pair{"UTC0", "20250101000000"}, std::pair{"CST-8", "20250101080000"},
          std::pair{"UTC0", "20250101000000"}}) {
        const ScopedTimeZone scoped(zone);
        const std::optional<CertInfoDto> info = util.GetStoreCertInfo("S_CN=Alice");
        ASSERT_TRUE(info.has_value()) << zone;
        EXPECT_EQ(info->NotBefore(), notBefore) << zone;
    }
}

}  // namespace

// Other programs share the database: a certificate without a subject name is passed over.
TEST(StoreSelection, CertificateThatCannotBeDescribedIsSkipped) {
    // The subject-less certificate is written straight into the database under the nickname
    // "foreign", skipping the PFX import. The normal import follows it, and the search must still
    // return serial 0A1B.
    TempHome home;
    std::filesystem::create_directories(home / ".pki/nssdb");
    TovixUtil util;
    TestPki::CertSpec nameless;
    nameless.subject = {};
    nameless.serial = {0x44};
    const TestPki::TestCert foreign = TestPki::MakeCert(nameless);
    ASSERT_TRUE(
        UserCertStore::Open()->ImportCertificate(StoreTestKit::Bytes(foreign.Der()), "foreign"));
    ASSERT_TRUE(StoreTestKit::ImportPfx(util, TestPki::MakePfx(TestPki::MakeCert({}), "pw"), "pw"));

    const std::optional<CertInfoDto> info = util.GetStoreCertInfo("S_CN=Alice");
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->Serial(), "0A1B");
}
