// Arbitrary bytes as a PFX file with a fixed password: the summary and the fingerprint must
// report a status, never crash, leak or hang.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "TovixUtil.h"
#include "cert/CertInfoDto.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "fuzz-" + std::to_string(::getpid()) + ".pfx";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    TovixUtil summary;
    summary.ReadPfxSummary(path, "fuzz-password");
    TovixUtil fingerprint;
    const std::string hash = fingerprint.PfxFingerprint(path, "fuzz-password");
    if (fingerprint.Status().errorCode == 0 && hash.size() != 64) std::abort();
    return 0;
}
