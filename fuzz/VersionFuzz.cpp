// Version texts come from the network: parsing either gives numbers or throws one of the two
// standard errors, and the comparison is antisymmetric.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "update/SelfUpdate.h"
#include "util/ProductVersion.h"

namespace {
int Compare(const std::string& left, const std::string& right) {
    CurrentProductVersion = right;
    return CompareVersions(left);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto split = input.find('|');
    const std::string left = input.substr(0, split);
    const std::string right = split == std::string::npos ? "1.0.3.0" : input.substr(split + 1);
    try {
        ParseVersion(left);
        ParseVersion(right);
    } catch (const std::invalid_argument&) {
        return 0;
    } catch (const std::out_of_range&) {
        return 0;
    }
    if (Compare(left, right) != -Compare(right, left)) std::abort();
    if (Compare(left, left) != 0) std::abort();
    return 0;
}
