#pragma once
// PfxSession: the PFX file and password that the page last confirmed, remembered for the life of
// the process and never written anywhere. The password is held only as SessionCipher text.
// Used on the thread that handles the page's messages only, so it has no lock.

#include <string>
#include <string_view>

class PfxSession {
  public:
    // Stores the encrypted form of the password (replacing any earlier one).
    static void RememberMima(std::string_view password);
    // The plain password; throws std::runtime_error when nothing decrypts (nothing remembered).
    static std::string RecallMima();
    static void SetPath(std::string path);
    static std::string GetPath();
    // True when both a path and a password are remembered.
    static bool HasCredentials();
    // Forgets both (logout, closing the browser); the cipher key stays.
    static void Clear();
};
