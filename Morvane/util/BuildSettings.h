#pragma once
// Deployment settings, compiled in from the CMake cache (see cmake/BuildSettings.cmake).

#include <string>
#include <string_view>

namespace BuildSettings {

extern const std::string PortalBaseUrl;
extern const std::string BusinessNumber;
extern const std::string HashKey1;
extern const std::string HashKey2;
extern const std::string UpdatePublicKeyPem;
extern const std::string LegalCopyright;
extern const std::string ProductVersion;
extern const std::string ProductName;

// Protocol constants that travel with the settings.
inline constexpr std::string_view ApiVersion = "1.0";
inline constexpr std::string_view FunctionName = "TovixPFX";

// The identity-code key of a key number ("1" or "2"); an unknown number gives an empty text.
inline const std::string& HashKey(std::string_view keyNumber) {
    static const std::string none;
    if (keyNumber == "1") return HashKey1;
    if (keyNumber == "2") return HashKey2;
    return none;
}

}  // namespace BuildSettings
