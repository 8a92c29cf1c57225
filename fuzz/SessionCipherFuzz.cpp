// Texts handed to the session cipher: decryption refuses anything it did not make (only the
// documented errors), and what it makes always comes back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "cert/SessionCipher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const SessionCipher cipher;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    try {
        cipher.Decrypt(input);
    } catch (const std::runtime_error&) {
    } catch (const std::invalid_argument&) {
    }
    if (cipher.Decrypt(cipher.Encrypt(input)) != input) std::abort();
    return 0;
}
