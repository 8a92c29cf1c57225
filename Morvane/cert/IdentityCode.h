#pragma once
// The verification numbers that prove a request comes from this program. The identity code
// itself is TovixUtil::GenerateIdentifyNo.

#include <string>
#include <string_view>

// Nine decimal digits drawn from a freshly seeded mt19937 (a leading zero is possible); the
// portal launch's verifyNo.
std::string LaunchVerifyNo();

// UTF-8 to UTF-16 the lenient way the identity code reads its input: a leading byte order mark
// is dropped, a stray continuation byte is skipped, a truncated sequence at the end is dropped.
std::u16string IdentityTextToUtf16(std::string_view utf8);
