#pragma once
// Conversions that are not members of TovixUtil (the members are declared in TovixUtil.h).

#include <string>
#include <string_view>

// UTF-8 to UTF-16 through iconv "UTF-16LE"; throws std::runtime_error("iconv failed").
std::u16string Utf8ToUtf16Le(std::string_view utf8);

// UTF-16 to the locale's narrow encoding (UTF-8 here), read up to the first NUL. Never throws:
// text that cannot be converted gives the empty string.
std::string WideToAnsi(std::u16string_view wide);

// Literal helper for code that builds UTF-16 texts from UTF-8 literals.
std::u16string Wide(std::string_view utf8);
