/*
 * Converts text between BIG5, UTF-8 and UTF-16 through iconv, and decodes UTF-8 strictly by hand.
 * Every iconv conversion goes through Convert, which works in one pass into a fixed buffer whose
 * size each caller derives from its input length. UTF-16 crosses iconv as little-endian byte
 * strings that the two packing helpers build and read back.
 */
#include "util/TextCodec.h"

#include <iconv.h>

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <vector>

#include "TovixUtil.h"

namespace {

// Closes the iconv descriptor on every return or throw from Convert.
struct IconvCloser {
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using UniqueIconv = std::unique_ptr<void, IconvCloser>;

// Converts the whole input in one call into a zero-filled buffer of the given size.
// Failures throw with the caller's texts; nothing is returned partially.
std::string Convert(const char* to, const char* from, std::string_view input,
                    std::size_t outputSize, const char* conversionFailure) {
    iconv_t raw = iconv_open(to, from);
    if (raw == reinterpret_cast<iconv_t>(-1)) {
        throw std::runtime_error("iconv_open failed");
    }
    UniqueIconv cd(raw);
    // The descriptor is opened before this check, so an unsupported encoding pair throws even for
    // empty input.
    if (input.empty()) {
        return {};
    }
    // The buffer is never grown: if the caller's size is too small, iconv stops with E2BIG and the
    // call throws.
    std::vector<char> output(outputSize, '\0');
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    char* out = output.data();
    std::size_t outLeft = output.size();
    // Input left unconverted counts as failure even without an error return, so a result covers
    // the whole input.
    if (iconv(raw, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0) {
        throw std::runtime_error(conversionFailure);
    }
    return std::string(output.data(), output.size() - outLeft);
}

// Pairs bytes low byte first into UTF-16 units; an odd trailing byte is dropped.
std::u16string FromUtf16LeBytes(const std::string& bytes) {
    std::u16string wide(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < wide.size(); ++i) {
        wide[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    }
    return wide;
}

std::string ToUtf16LeBytes(std::u16string_view wide) {
    std::string bytes(wide.size() * 2, '\0');
    for (std::size_t i = 0; i < wide.size(); ++i) {
        bytes[2 * i] = static_cast<char>(wide[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(wide[i] >> 8);
    }
    return bytes;
}

constexpr const char* kConversionFailed = "iconv conversion failed";

}  // namespace

std::u16string TovixUtil::Big5ToWide(std::string_view big5) {
    // Two output bytes per input byte; for example, 10 BIG5 bytes get a 20-byte buffer.
    return FromUtf16LeBytes(Convert("UTF-16LE", "BIG5", big5, big5.size() * 2, kConversionFailed));
}

std::u16string TovixUtil::Utf8ToWide(std::string_view utf8) {
    return FromUtf16LeBytes(Convert("UTF-16LE", "UTF-8", utf8, utf8.size() * 2, kConversionFailed));
}

std::string TovixUtil::WideToUtf8(std::u16string_view wide) {
    // Four bytes per UTF-16 unit covers the worst case: a BMP unit needs at most three UTF-8
    // bytes, and a surrogate pair needs four.
    return Convert("UTF-8", "UTF-16LE", ToUtf16LeBytes(wide), wide.size() * 4, kConversionFailed);
}

std::string TovixUtil::Big5ToUtf8(std::string_view big5) {
    return Convert("UTF-8", "BIG5", big5, big5.size() * 4, kConversionFailed);
}

std::string TovixUtil::Utf8ToBig5(std::string_view utf8) {
    return Convert("BIG5", "UTF-8", utf8, utf8.size() * 2, kConversionFailed);
}

std::u16string Utf8ToUtf16Le(std::string_view utf8) {
    return FromUtf16LeBytes(Convert("UTF-16LE", "UTF-8", utf8, utf8.size() * 2 + 2, "iconv failed"));
}

std::u16string TovixUtil::DecodeUtf8(std::string_view utf8) {
    std::u16string wide;
    wide.reserve(utf8.size());
    std::size_t i = 0;
    auto fail = [] { throw std::range_error("malformed UTF-8"); };
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        std::size_t length = 0;
        char32_t codePoint = 0;
        char32_t minimum = 0;
        if (lead < 0x80) {
            length = 1;
            codePoint = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            codePoint = lead & 0x1F;
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            codePoint = lead & 0x0F;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            codePoint = lead & 0x07;
            minimum = 0x10000;
        } else {
            fail();
        }
        // A sequence cut off by the end of the text fails before its bytes are read.
        if (i + length > utf8.size()) fail();
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80) fail();
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        if (codePoint < minimum || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            fail();
        }
        // A code point above the BMP becomes a surrogate pair. For example, U+1F600 minus 0x10000
        // is 0xF600, which gives 0xD83D then 0xDE00.
        if (codePoint >= 0x10000) {
            codePoint -= 0x10000;
            wide.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
            wide.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
        } else {
            wide.push_back(static_cast<char16_t>(codePoint));
        }
        i += length;
    }
    return wide;
}

std::string WideToAnsi(std::u16string_view wide) {
    // Stops at the first NUL; when there is none, npos keeps the whole text.
    const auto end = wide.find(u'\0');
    try {
        return TovixUtil::WideToUtf8(wide.substr(0, end));
    } catch (const std::exception&) {
        return {};
    }
}

std::u16string Wide(std::string_view utf8) { return TovixUtil::DecodeUtf8(utf8); }
