// Certificate filters come from the page and record texts from certificates: input is the
// filter, then the record's values, separated by line breaks. The only exception a filter may
// raise is the out-of-range error of a too-short item.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "cert/CertFilter.h"
#include "cert/CertRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    static constexpr std::string_view keys[] = {
        CertRecordKey::CommonName, CertRecordKey::Subject, CertRecordKey::Serial,
        CertRecordKey::NotBefore,  CertRecordKey::NotAfter, CertRecordKey::Issuer,
        CertRecordKey::CertHash,   "classLevel"};
    std::size_t from = input.find('\n');
    const std::string_view filter = input.substr(0, from);
    CertRecord record;
    for (std::string_view key : keys) {
        if (from == std::string_view::npos) break;
        const std::size_t next = input.find('\n', from + 1);
        record.Set(key, std::string(input.substr(from + 1, next - from - 1)));
        from = next;
    }
    try {
        const int result = MatchCertFilter(filter, record);
        if (result != 0 && result != -1) std::abort();
    } catch (const std::out_of_range&) {
    }
    return 0;
}
