// Validity times and one-line names as certificates carry them. The first byte picks the time
// type; the rest is the time text, and also the one-line name whose common name is taken.
#include <openssl/asn1.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "cert/CertFilter.h"
#include "cert/CertRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    CommonNameFromOneLine(text);

    std::unique_ptr<ASN1_TIME, decltype(&ASN1_TIME_free)> time(ASN1_TIME_new(), &ASN1_TIME_free);
    if (!time) return 0;
    const int types[] = {V_ASN1_UTCTIME, V_ASN1_GENERALIZEDTIME, V_ASN1_OCTET_STRING};
    ASN1_STRING_set(time.get(), text.data(), static_cast<int>(text.size()));
    time->type = types[data[0] % 3];
    try {
        CertTimeToLocalText(time.get());
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
    }
    return 0;
}
