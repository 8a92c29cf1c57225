#pragma once
// Byte-to-text encodings shared by the certificate and bridge code.

#include <cstddef>
#include <cstdint>
#include <string>

// RFC 4648 Base64, padded, one line.
std::string Base64Encode(const std::uint8_t* data, std::size_t count);
// Two lower-case hex digits per byte.
std::string HexLower(const std::uint8_t* data, std::size_t count);
// 64 upper-case hex digits of a 32-byte digest.
std::string HexUpper(const std::uint8_t (&digest)[32]);
// A new version-4 GUID as 32 upper-case hex digits, no braces or hyphens.
std::string GuidText();
