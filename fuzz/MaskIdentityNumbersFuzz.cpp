// Log lines carry text from the page; masking must keep the length and only ever put "***" at
// the middle of a valid identity number.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "log/Logger.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string text(size / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    const std::u16string masked = MaskIdentityNumbers(text);
    if (masked.size() != text.size()) std::abort();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (masked[i] != text[i] && masked[i] != u'*') std::abort();
    }
    return 0;
}
