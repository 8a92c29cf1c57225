// Base64 text from the page: the decoder must never read past the input, and what it decodes
// must round-trip through the encoder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "TovixUtil.h"
#include "util/Encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TovixUtil util;
    const auto bytes = util.Base64Decode(std::string_view(reinterpret_cast<const char*>(data), size));
    if (bytes.empty() != (util.Status().errorCode == 1214010)) std::abort();
    if (!bytes.empty()) {
        TovixUtil again;
        const std::string text = Base64Encode(bytes.data(), bytes.size());
        if (again.Base64Decode(text) != bytes) std::abort();
    }
    return 0;
}
