/*
 * Checks Base64 encoding and decoding, lower and upper hex text, and GuidText. Decoding goes
 * through a TovixUtil object, which records an error code and message in Status() when decoding
 * fails.
 */
#include <gtest/gtest.h>

#include <set>

#include "TovixUtil.h"
#include "util/Encoding.h"

namespace {
std::string Encode(const std::string& bytes) {
    return Base64Encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}
// The same util is passed in so that the caller can read its Status afterwards.
std::string Decode(std::string_view text, TovixUtil& util) {
    const auto bytes = util.Base64Decode(text);
    return std::string(bytes.begin(), bytes.end());
}
}  // namespace

TEST(Base64, EncodePadsToFourSymbols) {
    EXPECT_EQ(Encode(""), "");
    EXPECT_EQ(Encode("M"), "TQ==");
    EXPECT_EQ(Encode("Ma"), "TWE=");
    EXPECT_EQ(Encode("Man"), "TWFu");
    EXPECT_EQ(Encode("\xFB\xFF"), "+/8=");
}

// Whitespace, '=', '-' and '_' are all skipped, and missing padding is accepted. "TWFu-_TWFu"
// decodes to "ManMan", so '-' and '_' add no bits. A NUL ends the input, so the second group after
// it is ignored.
TEST(Base64, DecodeIsLenient) {
    struct Case {
        std::string text;
        std::string bytes;
    } cases[] = {
        {"TWFu", "Man"},        {"TW Fu", "Man"},  {"TW\r\nFu", "Man"},
        {"TWFu====", "Man"},    {"TQ", "M"},       {"T=W=E", "Ma"},
        {"TWFu-_TWFu", "ManMan"},
        {std::string("TWFu\0TWFu", 9), "Man"},  // a NUL ends the input
    };
    for (const auto& c : cases) {
        TovixUtil util;
        EXPECT_EQ(Decode(c.text, util), c.bytes) << c.text;
        EXPECT_EQ(util.Status().errorCode, 0) << c.text;
    }
}

// With no usable symbols, or only one, no whole byte can be formed; the result is empty and error
// 1214010 is recorded.
TEST(Base64, DecodeWithoutSymbolsGives1214010) {
    for (const char* text : {"", "====", "T", " \n-_"}) {
        TovixUtil util;
        EXPECT_TRUE(util.Base64Decode(text).empty()) << text;
        EXPECT_EQ(util.Status().errorCode, 1214010) << text;
        EXPECT_EQ(util.Status().errorMsg, "Base64解碼失敗");
    }
}

TEST(Base64, RoundTripOfEveryByteValue) {
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    TovixUtil util;
    EXPECT_EQ(Decode(Encode(all), util), all);
}

TEST(Hex, LowerAndUpper) {
    const std::uint8_t bytes[] = {0x00, 0xAB};
    EXPECT_EQ(HexLower(bytes, 2), "00ab");
    EXPECT_EQ(HexLower(bytes, 0), "");
    std::uint8_t digest[32];
    // Bytes cycle from 0xF0 to 0xFF, so the text starts with "F0F1F2" and has two digits for each
    // of the 32 bytes.
    for (int i = 0; i < 32; ++i) digest[i] = static_cast<std::uint8_t>(0xF0 + i % 16);
    const std::string upper = HexUpper(digest);
    EXPECT_EQ(upper.size(), 64U);
    EXPECT_EQ(upper.substr(0, 6), "F0F1F2");
}

TEST(Guid, ThirtyTwoUpperHexDigitsAndFresh) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string guid = GuidText();
        ASSERT_EQ(guid.size(), 32U);
        EXPECT_EQ(guid.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        EXPECT_EQ(guid[12], '4');  // version 4
        seen.insert(guid);
    }
    EXPECT_EQ(seen.size(), 100U);
}
