/*
 * Converts bytes to text and back: padded Base64 encoding, a lenient Base64 decoder that skips
 * anything outside the alphabet, lower and upper hex, and GUID text from OpenSSL's random
 * generator. The decoder is the only routine that reports through TovixUtil's status, and only
 * when it yields no bytes at all.
 */
#include "util/Encoding.h"

#include <openssl/rand.h>

#include <cstdio>
#include <stdexcept>

#include "TovixUtil.h"

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps a symbol to its 6-bit value; -1 marks anything else, including '=' and whitespace, which
// the decoder then skips.
int SymbolValue(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

std::string Base64Encode(const std::uint8_t* data, std::size_t count) {
    std::string text;
    // Four symbols per started group of three bytes: 5 bytes reserve (5 + 2) / 3 * 4 = 8.
    text.reserve((count + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        const std::uint32_t group = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        text.push_back(kAlphabet[(group >> 18) & 0x3F]);
        text.push_back(kAlphabet[(group >> 12) & 0x3F]);
        text.push_back(kAlphabet[(group >> 6) & 0x3F]);
        text.push_back(kAlphabet[group & 0x3F]);
    }
    // One leftover byte gives two symbols and "==", two give three symbols and "=": "Ma" encodes
    // as "TWE=".
    if (count - i == 1) {
        const std::uint32_t group = data[i] << 16;
        text.push_back(kAlphabet[(group >> 18) & 0x3F]);
        text.push_back(kAlphabet[(group >> 12) & 0x3F]);
        text.append("==");
    } else if (count - i == 2) {
        const std::uint32_t group = (data[i] << 16) | (data[i + 1] << 8);
        text.push_back(kAlphabet[(group >> 18) & 0x3F]);
        text.push_back(kAlphabet[(group >> 12) & 0x3F]);
        text.push_back(kAlphabet[(group >> 6) & 0x3F]);
        text.push_back('=');
    }
    return text;
}

std::vector<std::uint8_t> TovixUtil::Base64Decode(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size());
    std::size_t i = 0;
    bool ended = false;
    while (!ended && i < text.size()) {
        if (text[i] == '\0') break;  // a NUL at the start of a group ends the input
        std::uint32_t bits = 0;
        int symbols = 0;
        while (symbols < 4 && i < text.size()) {
            const auto c = static_cast<unsigned char>(text[i++]);
            if (c == '\0') {
                ended = true;
                break;
            }
            const int value = SymbolValue(c);
            if (value < 0) continue;
            bits = (bits << 6) | static_cast<std::uint32_t>(value);
            ++symbols;
        }
        // Whole bytes among the group's symbols: 4 -> 3, 3 -> 2, 2 -> 1, 1 -> 0.
        const int byteCount = symbols * 6 / 8;
        // Left-aligns a short group to 24 bits: "TWE=" leaves three symbols, shifted by 6, whose
        // first two bytes give "Ma".
        bits <<= (4 - symbols) * 6;
        for (int k = 0; k < byteCount; ++k) {
            bytes.push_back(static_cast<std::uint8_t>((bits >> (16 - 8 * k)) & 0xFF));
        }
    }
    // Only a wholly empty result sets Base64DecodeFailed; malformed input that still yields some
    // bytes returns them with no status set.
    if (bytes.empty()) {
        SetStatus(ErrorCode::Base64DecodeFailed);
    }
    return bytes;
}

std::string HexLower(const std::uint8_t* data, std::size_t count) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        text.push_back(digits[data[i] >> 4]);
        text.push_back(digits[data[i] & 0x0F]);
    }
    return text;
}

std::string HexUpper(const std::uint8_t (&digest)[32]) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(64);
    for (std::uint8_t byte : digest) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0F]);
    }
    return text;
}

std::string GuidText() {
    std::uint8_t bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        throw std::runtime_error("random generator failed");
    }
    // The top nibble of byte 6 becomes 4, so the 13th hex digit is always '4'; byte 8 starts with
    // bits 10, so the 17th digit is 8, 9, A or B.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    // Same digits as the platform GUID printed field by field: the fields are big-endian here.
    std::string text;
    text.reserve(32);
    static constexpr char digits[] = "0123456789ABCDEF";
    for (std::uint8_t byte : bytes) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0F]);
    }
    return text;
}
