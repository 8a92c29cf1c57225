#include <gtest/gtest.h>

#include <random>
#include <regex>

#include "log/Logger.h"

TEST(IdentityMask, MasksOnlyValidNumbers) {
    struct Case {
        std::u16string in;
        std::u16string out;
    } cases[] = {
        {u"id A123456789 end", u"id A123***789 end"},
        {u"id A123456788 end", u"id A123456788 end"},          // check digit wrong
        {u"a123456789", u"a123456789"},                        // lower-case letter
        {u"A323456789", u"A323456789"},                        // second character not 1 or 2
        {u"A123456789,A123456789", u"A123***789,A123***789"},  // two numbers
        {u"A1234567890123", u"A123***7890123"},                // inside a longer run
        {u"會員A123456789", u"會員A123***789"},
        {u"A12345678", u"A12345678"},  // too short
        {u"", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(MaskIdentityNumbers(c.in), c.out);
}

TEST(IdentityMask, InvalidMatchIsSkippedWhole) {
    // "A123456788" is a match that fails the check; the search goes on after it, so the valid
    // number that would start inside it is not seen (non-overlapping matches).
    EXPECT_EQ(MaskIdentityNumbers(u"B223456788A123456789"), u"B223456788A123***789");
    EXPECT_EQ(MaskIdentityNumbers(u"A11A123456789"), u"A11A123***789");
}

TEST(IdentityMask, CheckDigitRuleForEveryLetter) {
    // For every letter, exactly one final digit makes the number valid.
    for (char16_t letter = u'A'; letter <= u'Z'; ++letter) {
        int valid = 0;
        for (char16_t last = u'0'; last <= u'9'; ++last) {
            std::u16string number = {letter, u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', last};
            valid += IsValidIdentityNumber(number) ? 1 : 0;
        }
        EXPECT_EQ(valid, 1) << static_cast<char>(letter);
    }
    EXPECT_TRUE(IsValidIdentityNumber(u"A123456789"));
    EXPECT_FALSE(IsValidIdentityNumber(u"A12345678"));
}

// The plain scanner must mask exactly what the pattern [A-Z][12]\d{8} with the check digit did.
TEST(IdentityMask, ScannerAgreesWithTheRegularExpressionOnRandomText) {
    const std::wregex pattern(L"[A-Z][12]\\d{8}");
    const std::u16string alphabet = u"AZab12345678 9*會";
    std::mt19937 random(20261216);
    for (int round = 0; round < 3000; ++round) {
        std::u16string text;
        const int length = static_cast<int>(random() % 40);
        for (int i = 0; i < length; ++i) text.push_back(alphabet[random() % alphabet.size()]);
        if (round % 3 == 0) text.insert(random() % (text.size() + 1), u"A123456789");

        std::wstring expected(text.begin(), text.end());
        const std::wstring source = expected;
        for (std::wsregex_iterator it(source.begin(), source.end(), pattern), end; it != end;
             ++it) {
            const std::wstring found = it->str();
            if (IsValidIdentityNumber(std::u16string(found.begin(), found.end()))) {
                expected.replace(static_cast<std::size_t>(it->position()) + 4, 3, L"***");
            }
        }
        const std::u16string masked = MaskIdentityNumbers(text);
        ASSERT_EQ(std::wstring(masked.begin(), masked.end()), expected);
    }
}
