#pragma once
// The user's shared NSS certificate database (the one Chromium and other desktop programs use),
// seen as the three certificate stores of this program: "MY" holds the certificates that are
// not CA certificates, "CA" the CA certificates without trust, "ROOT" the CA certificates
// trusted as roots.
//
// NSS state is process-wide: the database is opened once per process (again only when the
// user's folder changes) and its slot is passed explicitly to every call, never taken from
// PK11_GetInternalKeySlot(), which may name another database.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/NssDeleters.h"

// Bytes that are wiped when they go away (private keys in transit).
class SecretBytes {
  public:
    SecretBytes() = default;
    ~SecretBytes() { Wipe(); }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    void Assign(const std::uint8_t* data, std::size_t count);
    void Wipe();
    const std::uint8_t* data() const { return m_bytes.data(); }
    std::size_t size() const { return m_bytes.size(); }

  private:
    std::vector<std::uint8_t> m_bytes;
};

// "~/.pki/nssdb" when that folder exists, else "$XDG_DATA_HOME/pki/nssdb" (an absolute
// XDG_DATA_HOME only), else "~/.local/share/pki/nssdb". Empty when no profile folder is known.
std::string UserDatabaseFolder();

class UserCertStore {
  public:
    enum class KeyExport { Exported, NoKey, NotExtractable, Failed };

    // The user's database, created (folders with mode 0700) when missing; nothing when it
    // cannot be opened, or when it is protected by a master password (nobody is asked for it:
    // the program never prompts on a terminal).
    static std::optional<UserCertStore> Open();

    // Whether the database is still open and logged in.
    bool IsUsable() const;

    // The DER value of every certificate object of the database, in insertion order. A raw
    // object search: ten times faster than NSS's certificate list.
    std::vector<std::vector<std::uint8_t>> CertificateValues() const;

    // Imports a private key (PKCS#8 PrivateKeyInfo DER) as a permanent, private, extractable
    // key, tied to the certificate's public key so that the certificate links to it.
    bool ImportPrivateKey(const SecretBytes& pkcs8, const std::vector<std::uint8_t>& certificateDer,
                          const std::string& nickname) const;
    // Imports a certificate with empty trust (it links itself to its key when there is one).
    // A certificate already present keeps its nickname.
    bool ImportCertificate(const std::vector<std::uint8_t>& der, const std::string& nickname) const;
    // Trusts an imported certificate as a root for every purpose ("C,C,C").
    bool TrustAsRoot(const std::vector<std::uint8_t>& der) const;

    // The certificate's private key as PKCS#8 PrivateKeyInfo DER. A key marked not
    // extractable is refused here: NSS itself would still wrap it.
    KeyExport ExportPrivateKey(const std::vector<std::uint8_t>& certificateDer,
                               SecretBytes& pkcs8) const;

    // For the store layer's own tests.
    PK11SlotInfo* Slot() const { return m_slot.get(); }

  private:
    explicit UserCertStore(NssSlotPtr slot) : m_slot(std::move(slot)) {}

    NssSlotPtr m_slot;  // one reference to the process-wide slot
};
