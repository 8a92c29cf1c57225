// The identity code and the two kinds of verification numbers.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <regex>
#include <set>

#include "TovixUtil.h"
#include "cert/IdentityCode.h"
#include "util/Encoding.h"

namespace {

// The expected code, computed here from the UTF-16 code units given directly.
std::string ExpectedCode(const std::u16string& joined) {
    // Each UTF-16 code unit is written low byte first, then the whole is hashed with SHA-256 and
    // printed as upper-case hex.
    std::string bytes;
    for (const char16_t unit : joined) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    return HexUpper(digest);
}

std::string Code(TovixUtil& util, const std::string& memberNo, const std::string& verifyNo = "V",
                 const std::string& hashKey = "K") {
    // The joined text is business number, version, key number, verifyNo, memberNo, TovixPFX and
    // hash key, for example 123456781.02VA123456789TovixPFXK.
    const std::u16string code =
        util.GenerateIdentifyNo("12345678", verifyNo, "1.0", "2", hashKey, memberNo);
    // Narrowing each code unit to char is enough, because the code holds only ASCII hex digits.
    return std::string(code.begin(), code.end());
}

}  // namespace

TEST(IdentifyNo, Sha256OfTheJoinedTextAsUtf16LittleEndian) {
    TovixUtil util;
    EXPECT_EQ(Code(util, "A123456789"), ExpectedCode(u"123456781.02VA123456789TovixPFXK"));
    EXPECT_EQ(util.Status().errorCode, 0);
}

TEST(IdentifyNo, NonAsciiMemberNumberIsHashedAsItsCodeUnits) {
    TovixUtil util;
    // The member number is converted from UTF-8 first: two bytes become one unit, and a four-byte
    // sequence becomes a surrogate pair.
    EXPECT_EQ(Code(util, "\xC3\xA9"), ExpectedCode(u"123456781.02V\u00E9TovixPFXK"));
    EXPECT_EQ(Code(util, "王小明"), ExpectedCode(u"123456781.02V王小明TovixPFXK"));
    EXPECT_EQ(Code(util, "\xF0\x9F\x98\x80"), ExpectedCode(u"123456781.02V\U0001F600TovixPFXK"));
}

TEST(IdentifyNo, EmptyMemberNumberContributesNothing) {
    TovixUtil util;
    EXPECT_EQ(Code(util, ""), ExpectedCode(u"123456781.02VTovixPFXK"));
}

TEST(IdentifyNo, SameInputsSameCodeAndAnyChangeChangesIt) {
    TovixUtil util;
    const std::string base = Code(util, "M1");
    // The code is 64 upper-case hex digits, the same for the same inputs, and it changes when
    // memberNo, verifyNo or the hash key changes.
    EXPECT_TRUE(std::regex_match(base, std::regex("[0-9A-F]{64}")));
    EXPECT_EQ(Code(util, "M1"), base);
    EXPECT_NE(Code(util, "M2"), base);
    EXPECT_NE(Code(util, "M1", "W"), base);
    EXPECT_NE(Code(util, "M1", "V", "L"), base);
}

TEST(IdentifyNo, SuccessLeavesTheStatusAsItWas) {
    TovixUtil util;
    // A status set beforehand survives a successful call; ErrorCode::FileNotFound reads back as
    // 1212010.
    util.SetStatus(ErrorCode::FileNotFound);
    Code(util, "M1");
    EXPECT_EQ(util.Status().errorCode, 1212010);
}

TEST(IdentityText, ByteOrderMarkDroppedAndStrayContinuationSkipped) {
    // A leading byte order mark is removed, stray continuation bytes are skipped, and an
    // incomplete sequence at the end is dropped.
    EXPECT_EQ(IdentityTextToUtf16("\xEF\xBB\xBF"
                                  "ab"),
              u"ab");
    EXPECT_EQ(IdentityTextToUtf16("a\x80\xBF"
                                  "b"),
              u"ab");
    EXPECT_EQ(IdentityTextToUtf16("a\xE7\x8E"), u"a");  // cut off at the end
    EXPECT_EQ(IdentityTextToUtf16("\xF0\x9F\x98\x80"), u"\U0001F600");
}

TEST(LaunchVerifyNo, NineDecimalDigitsFreshEveryTime) {
    std::set<std::string> seen;
    bool leadingZero = false;
    for (int i = 0; i < 200; ++i) {
        const std::string number = LaunchVerifyNo();
        EXPECT_TRUE(std::regex_match(number, std::regex("[0-9]{9}"))) << number;
        leadingZero = leadingZero || number[0] == '0';
        seen.insert(number);
    }
    // A few repeats among 200 draws are allowed, but a fixed or narrow output is not.
    EXPECT_GT(seen.size(), 190U);
    EXPECT_TRUE(leadingZero);  // about 1 - 0.9^200: a leading zero is possible
}

TEST(GuidVerifyNo, ThirtyTwoUpperCaseHexDigits) {
    EXPECT_TRUE(std::regex_match(GuidText(), std::regex("[0-9A-F]{32}")));
    EXPECT_NE(GuidText(), GuidText());
}
