// Masking of Republic of China national identity numbers in log texts.
#include <string_view>

#include "log/Logger.h"

namespace {
// A letter's index in this order plus 10 is its two-digit value in the checksum; the order is not
// alphabetical, so the index cannot be computed from the character code.
constexpr std::u16string_view kLetterOrder = u"ABCDEFGHJKLMNPQRSTUVXYWZIO";
constexpr int kWeights[] = {8, 7, 6, 5, 4, 3, 2, 1};

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// An upper-case ASCII letter, 1 or 2, then eight digits (the pattern [A-Z][12]\d{8}).
bool LooksLikeIdentityNumber(const std::u16string& text, std::size_t at) {
    // Ten characters must remain from at, so the index reads below never run past the end.
    if (at + 10 > text.size()) return false;
    if (text[at] < u'A' || text[at] > u'Z') return false;
    if (text[at + 1] != u'1' && text[at + 1] != u'2') return false;
    for (std::size_t k = 2; k < 10; ++k) {
        if (!IsDigit(text[at + k])) return false;
    }
    return true;
}
}  // namespace

// The letter's tens digit counts once and its units digit nine times, the next eight digits by
// weights 8 down to 1 and the last digit once; the sum must be a multiple of 10. For A123456789: A
// is 10, giving 1 + 0; the digits give 8+14+18+20+20+18+14+8+9 = 129; the total 130 is valid.
bool IsValidIdentityNumber(std::u16string_view number) {
    if (number.size() != 10) return false;
    const auto position = kLetterOrder.find(number[0]);
    if (position == std::u16string_view::npos) return false;
    const int letterValue = static_cast<int>(position) + 10;
    int sum = (letterValue / 10) + (letterValue % 10) * 9;
    for (std::size_t k = 1; k < 10; ++k) {
        if (!IsDigit(number[k])) return false;
        const int digit = number[k] - u'0';
        sum += digit * (k <= 8 ? kWeights[k - 1] : 1);
    }
    return sum % 10 == 0;
}

std::u16string MaskIdentityNumbers(const std::u16string& text) {
    std::u16string masked = text;
    std::size_t at = 0;
    while (at + 10 <= masked.size()) {
        if (!LooksLikeIdentityNumber(masked, at)) {
            ++at;
            continue;
        }
        if (IsValidIdentityNumber(std::u16string_view(masked).substr(at, 10))) {
            // Characters 4 to 6 of the match are starred, so A123456789 becomes A123***789; a
            // pattern match whose checksum fails is left as it is.
            masked.replace(at + 4, 3, u"***");
        }
        at += 10;  // matches never overlap, valid or not
    }
    return masked;
}
