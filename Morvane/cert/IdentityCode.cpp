/*
 * Builds the identity code that TovixUtil::GenerateIdentifyNo returns, and the random verify
 * number sent with a portal launch. The joined request texts go through IdentityTextToUtf16, a
 * lenient UTF-8 decoder. Utf16LeDigest then hashes the resulting UTF-16 code units as
 * little-endian bytes with SHA-256. The 32-byte digest becomes upper-case hex, widened to UTF-16.
 * If the digest fails, the status is set to GenerateIdentifyNoFailed and an empty text is
 * returned.
 */
#include "cert/IdentityCode.h"

#include <openssl/evp.h>

#include <random>

#include "TovixUtil.h"
#include "util/OpenSslDeleters.h"
#include "util/BuildSettings.h"
#include "util/Encoding.h"

namespace {

using UniqueEvpMd = OpenSslOwner<EVP_MD, EVP_MD_free>;

// True for bytes of the form 10xxxxxx, the only form a UTF-8 continuation byte takes.
bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

void AppendCodePoint(std::u16string& out, char32_t codePoint) {
    // Code points from 0x10000 become a surrogate pair: for U+1F600, 0xF600 gives high
    // 0xD800+0x3D=0xD83D and low 0xDC00+0x200=0xDE00.
    if (codePoint >= 0x10000) {
        codePoint -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(codePoint));
    }
}

// SHA-256 of the UTF-16 code units as little-endian bytes; false when OpenSSL fails.
bool Utf16LeDigest(const std::u16string& text, std::uint8_t (&digest)[32]) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() * 2);
    for (const char16_t unit : text) {
        // Low byte first: 'A' (0x0041) contributes 0x41 then 0x00.
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    // The digest is fetched and freed on each call; any OpenSSL step failing, or a digest length
    // other than 32, makes the result false.
    const UniqueEvpMd sha256(EVP_MD_fetch(nullptr, "SHA2-256", nullptr));
    const UniqueEvpMdCtx context(EVP_MD_CTX_new());
    unsigned int length = 0;
    return sha256 && context && EVP_DigestInit_ex(context.get(), sha256.get(), nullptr) == 1 &&
           EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) == 1 &&
           EVP_DigestFinal_ex(context.get(), digest, &length) == 1 && length == 32;
}

}  // namespace

std::u16string IdentityTextToUtf16(std::string_view utf8) {
    // A UTF-8 byte order mark is removed only at the very start of the text.
    if (utf8.substr(0, 3) == "\xEF\xBB\xBF") utf8.remove_prefix(3);
    std::u16string out;
    // Reserving the byte count is enough, since every output code unit consumes at least one input
    // byte.
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        std::size_t length = 0;
        char32_t codePoint = 0;
        // The lead byte gives the sequence length and its payload bits: 0xE2 is 1110 0010, so
        // length 3 and a starting value of 0x2.
        if (lead < 0x80) {
            length = 1;
            codePoint = lead;
        } else if (lead >= 0xC0 && lead < 0xE0) {
            length = 2;
            codePoint = lead & 0x1F;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            length = 3;
            codePoint = lead & 0x0F;
        } else if (lead >= 0xF0 && lead < 0xF8) {
            length = 4;
            codePoint = lead & 0x07;
        } else {
            ++i;  // a stray continuation byte (or a byte no UTF-8 text has) is skipped
            continue;
        }
        if (i + length > utf8.size()) break;  // a sequence cut off at the end is dropped
        bool complete = true;
        // Six payload bits are added per continuation byte: E2 82 AC gives ((0x2<<6|0x02)<<6)|0x2C
        // = 0x20AC.
        for (std::size_t k = 1; k < length && complete; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            complete = IsContinuation(next);
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        if (!complete) {  // a lead byte without its continuation bytes is skipped
            ++i;
            continue;
        }
        AppendCodePoint(out, codePoint);
        i += length;
    }
    return out;
}

std::string LaunchVerifyNo() {
    // The generator is seeded once per call from random_device; each of the nine digits is uniform
    // over 0 to 9, so the text always has nine characters.
    std::random_device source;
    std::mt19937 generator(source());
    std::uniform_int_distribution<int> digit(0, 9);
    std::string text;
    for (int i = 0; i < 9; ++i) text.push_back(static_cast<char>('0' + digit(generator)));
    return text;
}

std::u16string TovixUtil::GenerateIdentifyNo(
    const std::string& businessNo, const std::string& verifyNo, const std::string& apiVersion,
    const std::string& hashKeyNo, const std::string& hashKey, const std::string& memberNo) {
    // The order of the joined texts differs from the parameters': verifyNo after hashKeyNo.
    const std::string joined = businessNo + apiVersion + hashKeyNo + verifyNo + memberNo +
                               std::string(BuildSettings::FunctionName) + hashKey;
    std::uint8_t digest[32];
    // The hash covers UTF-16LE bytes, not the UTF-8 ones, so each ASCII character contributes its
    // byte followed by a zero byte.
    if (!Utf16LeDigest(IdentityTextToUtf16(joined), digest)) {
        SetStatus(ErrorCode::GenerateIdentifyNoFailed);
        return {};
    }
    // The hex digits are ASCII, so widening one char to one code unit is exact.
    const std::string hex = HexUpper(digest);
    return std::u16string(hex.begin(), hex.end());
}
