#include "cert/PfxSession.h"

#include <utility>

#include "cert/SecretText.h"
#include "cert/SessionCipher.h"

namespace {

struct SessionState {
    std::string pfxPath;
    std::string encryptedMima;
    SessionCipher cipher;  // its key is drawn once, when the state is made
};

SessionState& State() {
    static SessionState state;
    return state;
}

// Made during static initialisation, before the window exists and before any page message can
// arrive: a random generator that fails ends the program before it starts.
[[maybe_unused]] const SessionState& g_madeAtStart = State();  // NOLINT(cert-err58-cpp)

}  // namespace

void PfxSession::RememberMima(std::string_view password) {
    State().encryptedMima = State().cipher.Encrypt(password);
}

std::string PfxSession::RecallMima() { return State().cipher.Decrypt(State().encryptedMima); }

void PfxSession::SetPath(std::string path) { State().pfxPath = std::move(path); }

std::string PfxSession::GetPath() { return State().pfxPath; }

bool PfxSession::HasCredentials() {
    return !State().pfxPath.empty() && !State().encryptedMima.empty();
}

void PfxSession::Clear() {
    State().pfxPath.clear();
    State().encryptedMima.clear();
}
