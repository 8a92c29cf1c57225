// The certificate filter language, case by case.
#include <gtest/gtest.h>

#include "cert/CertFilter.h"
#include "cert/CertRecord.h"

namespace {

CertRecord Record(const std::string& serial = "00A1B2", const std::string& cn = "Alice-01") {
    CertRecord record;
    record.Set("cn", cn);
    record.Set("subject", "C=TW,O=Example,OU=Sales,CN=" + cn);
    record.Set("serial", serial);
    record.Set("issuer", "C=TW,O=Example,CN=Root");
    return record;
}

struct FilterCase {
    const char* filter;
    std::string serial;
    int expected;
};

}  // namespace

class FilterCases : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterCases, MatchesAsTheLanguageSays) {
    const FilterCase& c = GetParam();
    EXPECT_EQ(MatchCertFilter(c.filter, Record(c.serial)), c.expected) << c.filter;
}

INSTANTIATE_TEST_SUITE_P(
    Filters, FilterCases,
    ::testing::Values(
        // serials: leading zeros, blanks and case ignored
        FilterCase{"S_SN=00a1b2", "00A1B2", 0}, FilterCase{"S_SN=00a1b2", "A1B2", 0},
        FilterCase{"S_SN=00a1b2", "A1B3", -1}, FilterCase{"S_SN= 0a1b2 ", "A1B2", 0},
        FilterCase{"S_SN=0", "0", 0},
        // common name: substring, "|$" prefix dropped once
        FilterCase{"S_CN=Alice", "1", 0}, FilterCase{"S_CN=", "1", 0},
        FilterCase{"S_CN=|$Alice", "1", 0}, FilterCase{"S_CN=|$|$Alice", "1", -1},
        FilterCase{"S_CN=Bob", "1", -1},
        // subject and issuer: four characters dropped, substring
        FilterCase{"S_O=Example", "1", 0}, FilterCase{"S_OU=Sales", "1", 0},
        FilterCase{"S_O=Other", "1", -1}, FilterCase{"I_CN=Root", "1", 0},
        FilterCase{"I_CN=Leaf", "1", -1},
        // AND within a term, OR between terms
        FilterCase{"S_O=Example,I_CN=Root", "1", 0}, FilterCase{"S_O=Example,I_CN=Leaf", "1", -1},
        FilterCase{"S_O=Other//I_CN=Root", "1", 0}, FilterCase{"S_O=Other//I_CN=Leaf", "1", -1},
        // separators at the ends
        FilterCase{"//S_SN=1A//", "1A", 0}, FilterCase{"//S_SN=1A//", "1B", -1},
        FilterCase{"", "1", -1}, FilterCase{"//", "1", -1}, FilterCase{"//////", "1", 0},
        // class level: never set, so only the empty value passes
        FilterCase{"S_CL=", "1", 0}, FilterCase{"S_CL=|$", "1", 0}, FilterCase{"S_CL=2", "1", -1},
        // items of no known kind are ignored; an empty item too
        FilterCase{"X_Y=1", "1", 0}, FilterCase{"S_O=Example,,X", "1", 0},
        FilterCase{"s_cn=Nobody", "1", 0}, FilterCase{"S_SN", "1", 0}));

TEST(Filter, ShortSubjectOrIssuerItemFailsWithInvalidStringPosition) {
    for (const char* filter : {"S_O", "I_", "S_"}) {
        try {
            MatchCertFilter(filter, Record());
            FAIL() << filter;
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "invalid string position");
        }
    }
}

TEST(Filter, TermsAreTestedInOrderUntilOnePasses) {
    // The second term would throw; the first already passes, so it is never tested.
    EXPECT_EQ(MatchCertFilter("S_O=Example//S_O", Record()), 0);
    EXPECT_THROW(MatchCertFilter("S_O=Other//S_O", Record()), std::out_of_range);
}

TEST(Filter, TermWithoutItemsPasses) { EXPECT_EQ(MatchFilterTerm("", Record()), 0); }

TEST(Split, PiecesBetweenSeparators) {
    using Pieces = std::vector<std::string_view>;
    EXPECT_EQ(SplitText("", "//"), Pieces{});
    EXPECT_EQ(SplitText("a", "//"), Pieces{"a"});
    EXPECT_EQ(SplitText("a////b", "//"), (Pieces{"a", "", "b"}));
    EXPECT_EQ(SplitText("a//", "//"), Pieces{"a"});
    EXPECT_EQ(SplitText("//a", "//"), (Pieces{"", "a"}));
}

TEST(CommonName, FromTheOneLineNameAnywhere) {
    EXPECT_EQ(CommonNameFromOneLine("/C=TW/O=Example/CN=Alice/emailAddress=a"), "Alice");
    EXPECT_EQ(CommonNameFromOneLine("/C=TW/O=Example/CN=Alice"), "Alice");
    EXPECT_EQ(CommonNameFromOneLine("/CN=Alice/C=TW"), "Alice");
    EXPECT_EQ(CommonNameFromOneLine("/C=TW/O=Example"), "");
    EXPECT_EQ(CommonNameFromOneLine("/C=TW/CN="), "");
}
