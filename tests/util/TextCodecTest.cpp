/*
 * Checks the text conversions between Big5, UTF-8 and UTF-16: empty input, round trips, the
 * exceptions raised on characters or bytes that cannot be converted, and the cases that never
 * throw. Most of the calls are static members of TovixUtil; the others are free functions from
 * TextCodec.h.
 */
#include <gtest/gtest.h>

#include "TovixUtil.h"
#include "util/TextCodec.h"

TEST(TextCodec, EmptyInputConvertsToEmptyOutputEverywhere) {
    EXPECT_EQ(TovixUtil::Big5ToWide(""), u"");
    EXPECT_EQ(TovixUtil::Utf8ToWide(""), u"");
    EXPECT_EQ(TovixUtil::WideToUtf8(u""), "");
    EXPECT_EQ(TovixUtil::Big5ToUtf8(""), "");
    EXPECT_EQ(TovixUtil::Utf8ToBig5(""), "");
    EXPECT_EQ(Utf8ToUtf16Le(""), u"");
}

TEST(TextCodec, TraditionalChineseRoundTripsThroughBig5) {
    const std::string utf8 = "成功";
    const std::string big5 = TovixUtil::Utf8ToBig5(utf8);
    // The expected bytes are a fixed Big5 sequence; converting them back must give the same UTF-8.
    EXPECT_EQ(big5, "\xA6\xA8\xA5\x5C");
    EXPECT_EQ(TovixUtil::Big5ToUtf8(big5), utf8);
    EXPECT_EQ(TovixUtil::Big5ToWide(big5), u"成功");
}

TEST(TextCodec, CharactersOutsideBig5Fail) {
    // glibc's Big5 table has the euro sign (0xA3E1), so characters it lacks are used here.
    for (const char* text : {"😀", "한", "價格😀"}) {
        try {
            TovixUtil::Utf8ToBig5(text);
            FAIL() << text;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "iconv conversion failed");
        }
    }
}

TEST(TextCodec, TruncatedUtf8FailsInUtf8ToWide) {
    // Each of these two characters takes 3 bytes in UTF-8, so keeping 5 of the 6 cuts the second
    // character partway through.
    const std::string cut = std::string("成功").substr(0, 5);
    EXPECT_THROW(TovixUtil::Utf8ToWide(cut), std::runtime_error);
    try {
        TovixUtil::Utf8ToWide(cut);
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "iconv conversion failed");
    }
    EXPECT_THROW(Utf8ToUtf16Le(cut), std::runtime_error);
}

TEST(TextCodec, WideAndUtf8RoundTripIncludingSurrogatePairs) {
    // The emoji lies outside the Basic Multilingual Plane, so in UTF-16 it takes a surrogate pair
    // that has to survive both directions.
    const std::u16string wide = u"A憑證😀z";
    EXPECT_EQ(TovixUtil::WideToUtf8(wide), "A憑證😀z");
    EXPECT_EQ(TovixUtil::Utf8ToWide("A憑證😀z"), wide);
    EXPECT_EQ(Utf8ToUtf16Le("A憑證😀z"), wide);
}

// DecodeUtf8 throws std::range_error for any malformed sequence, including overlong forms, encoded
// surrogates and values above U+10FFFF.
TEST(TextCodec, DecodeUtf8IsStrict) {
    EXPECT_EQ(TovixUtil::DecodeUtf8("a/憑證/😀"), u"a/憑證/😀");
    EXPECT_EQ(TovixUtil::DecodeUtf8("\xEF\xBB\xBFx"), u"\uFEFFx");  // a BOM is a character
    const char* malformed[] = {
        "\xC0\xAF",          // overlong "/"
        "\xE0\x80\xAF",      // overlong
        "\xED\xA0\x80",      // surrogate
        "\xF4\x90\x80\x80",  // above U+10FFFF
        "\xE6\x86",          // cut short
        "\x80",              // lone continuation byte
        "\xFF",
    };
    for (const char* text : malformed) {
        EXPECT_THROW(TovixUtil::DecodeUtf8(text), std::range_error) << text;
    }
}

TEST(TextCodec, WideToAnsiStopsAtNulAndNeverThrows) {
    // The string length of 12 includes the NUL, and the output stops at it. A lone high surrogate
    // yields empty text instead of throwing.
    EXPECT_EQ(WideToAnsi(std::u16string(u"1.0.3.0\0tail", 12)), "1.0.3.0");
    EXPECT_EQ(WideToAnsi(std::u16string(1, static_cast<char16_t>(0xD800))), "");
}

TEST(TextCodec, BoolText) {
    EXPECT_EQ(TovixUtil::BoolText(true), "true");
    EXPECT_EQ(TovixUtil::BoolText(false), "false");
}
