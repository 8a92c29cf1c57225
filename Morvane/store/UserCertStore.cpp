/*
 * Opens the user's NSS database through one process-wide NSS context and slot, and runs
 * certificate and key operations against that slot. UserCertStore::Open works out the folder,
 * creates any missing folders, asks ProcessDatabase for the slot and takes a new reference on it
 * for the store. Imports start from a temporary certificate decoded from the DER, and a key is
 * imported under its certificate's public value so that NSS links the two. Exporting a key wraps
 * it in NSS under a random one-time password and unwraps it in OpenSSL. Intermediate key bytes are
 * wiped along the way, and SecretBytes holds the result.
 */
#include "store/UserCertStore.h"

#include <nss.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <secasn1.h>
#include <secmod.h>
#include <sys/stat.h>

#include <cstdlib>

// This NSS header has no C++ guard of its own.
extern "C" {
#include <utilpars.h>
}

#include "util/Encoding.h"
#include "util/OpenSslDeleters.h"
#include "util/TextCodec.h"
#include "util/UserPaths.h"

namespace {

// The database of the process: opened at the first store operation, closed at exit.
class ProcessDatabase {
  public:
    // Runs at static destruction: the user database is closed while NSS is still initialised, and
    // only then is this context shut down.
    ~ProcessDatabase() {
        CloseSlot();
        if (m_context != nullptr) NSS_ShutdownContext(m_context);
    }

    // The open slot of the database in the folder, or nullptr.
    PK11SlotInfo* SlotFor(const std::string& folder) {
        // While NSS cannot be initialised, every call returns nullptr, and the next call tries
        // again because m_context stays null.
        if (!InitialiseNss()) return nullptr;
        // The slot is reused only for the same folder and while its token is still present. A
        // folder change or a removed token closes the old slot first, so at most one user database
        // is open at a time.
        if (m_slot != nullptr && m_folder == folder && PK11_IsPresent(m_slot)) return m_slot;
        CloseSlot();
        PK11SlotInfo* slot = OpenDatabase(folder);
        if (slot == nullptr) return nullptr;
        // A database that cannot be logged into with the empty password is closed and released, so
        // m_slot stays null.
        if (!PrepareForUse(slot)) {
            SECMOD_CloseUserDB(slot);
            PK11_FreeSlot(slot);
            return nullptr;
        }
        m_slot = slot;
        m_folder = folder;
        return m_slot;
    }

  private:
    // The program has no way to ask for a database password: NSS must never prompt.
    static char* NoPassword(PK11SlotInfo*, PRBool, void*) { return nullptr; }

    bool InitialiseNss() {
        if (m_context != nullptr) return true;
        // The callback is installed before the context exists, so any password request NSS makes
        // from then on gets nullptr instead of a prompt.
        PK11_SetPasswordFunc(&NoPassword);
        NSSInitParameters parameters{};
        parameters.length = sizeof(parameters);
        // With empty folders and the NOCERTDB and NOMODDB flags, NSS starts without a database of
        // its own. NOROOTINIT skips the built-in roots, and COOPERATE lets the context share NSS
        // with other users in the same process.
        m_context = NSS_InitContext("", "", "", "", &parameters,
                                    NSS_INIT_NOCERTDB | NSS_INIT_NOMODDB | NSS_INIT_NOROOTINIT |
                                        NSS_INIT_OPTIMIZESPACE | NSS_INIT_COOPERATE);
        return m_context != nullptr;
    }

    static PK11SlotInfo* OpenDatabase(const std::string& folder) {
        // The folder goes into NSS's module string: quote it, so that a quote or backslash in the
        // user's path cannot add parameters of its own.
        char* quoted = NSSUTIL_Quote(("sql:" + folder).c_str(), '\'');
        if (quoted == nullptr) return nullptr;
        const std::string moduleString =
            std::string("configdir=") + quoted + " tokenDescription='Morvane user store'";
        PORT_Free(quoted);
        // Adds the database as a new slot, or returns nullptr when it cannot be opened.
        return SECMOD_OpenUserDB(moduleString.c_str());
    }

    // A fresh database gets its empty password; a database with a master password stays shut.
    static bool PrepareForUse(PK11SlotInfo* slot) {
        if (!PK11_IsPresent(slot)) return false;
        // A new database has no password yet: it is given the empty one here, so that the login
        // below succeeds.
        if (PK11_NeedUserInit(slot) && PK11_InitPin(slot, nullptr, "") != SECSuccess) return false;
        if (PK11_NeedLogin(slot) && !PK11_IsLoggedIn(slot, nullptr)) {
            // Logging in with the empty password fails on a database that has a master password,
            // and that database is refused.
            return PK11_CheckUserPassword(slot, "") == SECSuccess;
        }
        return true;
    }

    void CloseSlot() {
        if (m_slot == nullptr) return;
        // Closes the database and then drops this object's reference. Clearing m_folder makes the
        // next SlotFor open the database again.
        SECMOD_CloseUserDB(m_slot);
        PK11_FreeSlot(m_slot);
        m_slot = nullptr;
        m_folder.clear();
    }

    NSSInitContext* m_context = nullptr;
    PK11SlotInfo* m_slot = nullptr;
    std::string m_folder;
};

// The database object is created on the first call, so NSS is initialised only when a store is
// first needed.
ProcessDatabase& Database() {
    static ProcessDatabase database;
    return database;
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Every missing folder along the path is created with mode 0700.
bool EnsureFolderChain(const std::string& path) {
    // The walk starts at the first '/' after the leading one. For "/home/u/.pki/nssdb" it checks
    // "/home", "/home/u" and "/home/u/.pki", then the whole path, once find returns npos and
    // substr takes everything. Folders that already exist are left as they are.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (!IsFolder(prefix) && !CreateSecureDirectory(Wide(prefix))) return false;
        if (slash == std::string::npos) return true;
    }
}

SECItem ItemOf(const std::vector<std::uint8_t>& bytes) {
    // The item only borrows the vector's buffer, so it must not be used after the vector is
    // changed or destroyed.
    return SECItem{siBuffer, const_cast<unsigned char*>(bytes.data()),
                   static_cast<unsigned int>(bytes.size())};
}

NssCertificatePtr TemporaryCertificate(const std::vector<std::uint8_t>& der) {
    SECItem item = ItemOf(der);
    // The certificate is not permanent, and its DER is copied (PR_TRUE). A null result means the
    // bytes did not decode.
    return NssCertificatePtr(
        CERT_NewTempCertificate(CERT_GetDefaultCertDB(), &item, nullptr, PR_FALSE, PR_TRUE));
}

// The public value from which NSS derives the key's id (and so the link to its certificate).
SECItem* PublicValue(SECKEYPublicKey* key) {
    // Only these four key types give a public value; any other type yields nullptr.
    switch (key->keyType) {
        case rsaKey:
            return &key->u.rsa.modulus;
        case ecKey:
            return &key->u.ec.publicValue;
        case dsaKey:
            return &key->u.dsa.publicValue;
        case dhKey:
            return &key->u.dh.publicValue;
        default:
            return nullptr;
    }
}

}  // namespace

void SecretBytes::Assign(const std::uint8_t* data, std::size_t count) {
    // The old contents are wiped before they are replaced, so earlier key bytes do not stay behind
    // in released memory.
    Wipe();
    m_bytes.assign(data, data + count);
}

void SecretBytes::Wipe() {
    // OPENSSL_cleanse is used because the compiler may not remove it as a dead store.
    if (!m_bytes.empty()) OPENSSL_cleanse(m_bytes.data(), m_bytes.size());
    m_bytes.clear();
}

std::string UserDatabaseFolder() {
    const std::string profile = GetProfileFolder();
    if (profile.empty()) return {};
    const std::string pkiFolder = profile + "/.pki/nssdb";
    if (IsFolder(pkiFolder)) return pkiFolder;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome != nullptr && dataHome[0] == '/') return std::string(dataHome) + "/pki/nssdb";
    return profile + "/.local/share/pki/nssdb";
}

std::optional<UserCertStore> UserCertStore::Open() {
    const std::string folder = UserDatabaseFolder();
    // An empty folder means that no profile folder is known.
    if (folder.empty() || !EnsureFolderChain(folder)) return std::nullopt;
    PK11SlotInfo* slot = Database().SlotFor(folder);
    if (slot == nullptr) return std::nullopt;
    // The store gets its own reference to the slot. IsUsable is the check for whether that slot is
    // still present after later calls to SlotFor.
    return UserCertStore(NssSlotPtr(PK11_ReferenceSlot(slot)));
}

bool UserCertStore::IsUsable() const {
    PK11SlotInfo* slot = m_slot.get();
    return slot != nullptr && PK11_IsPresent(slot) &&
           (!PK11_NeedLogin(slot) || PK11_IsLoggedIn(slot, nullptr));
}

std::vector<std::vector<std::uint8_t>> UserCertStore::CertificateValues() const {
    std::vector<std::vector<std::uint8_t>> values;
    // The raw attributes are read without building an NSS certificate for each object. Objects
    // without a readable CKA_VALUE are skipped.
    NssGenericObjectsPtr objects(PK11_FindGenericObjects(m_slot.get(), CKO_CERTIFICATE));
    for (PK11GenericObject* object = objects.get(); object != nullptr;
         object = PK11_GetNextGenericObject(object)) {
        NssItemData value;
        if (PK11_ReadRawAttribute(PK11_TypeGeneric, object, CKA_VALUE, value.get()) != SECSuccess ||
            (*value).data == nullptr) {
            continue;
        }
        values.emplace_back((*value).data, (*value).data + (*value).len);
    }
    return values;
}

bool UserCertStore::ImportPrivateKey(const SecretBytes& pkcs8,
                                     const std::vector<std::uint8_t>& certificateDer,
                                     const std::string& nickname) const {
    // The temporary certificate supplies the public key whose value becomes the key's id.
    NssCertificatePtr certificate = TemporaryCertificate(certificateDer);
    if (!certificate) return false;
    NssPublicKeyPtr publicKey(CERT_ExtractPublicKey(certificate.get()));
    if (!publicKey) return false;
    SECItem keyItem{siBuffer, const_cast<unsigned char*>(pkcs8.data()),
                    static_cast<unsigned int>(pkcs8.size())};
    SECItem nicknameItem{siUTF8String,
                         reinterpret_cast<unsigned char*>(const_cast<char*>(nickname.c_str())),
                         static_cast<unsigned int>(nickname.size())};
    SECKEYPrivateKey* imported = nullptr;
    // The key is imported as permanent (PR_TRUE) and private (PR_TRUE), with every key usage. The
    // returned key is owned by the next line, so it is freed on both results.
    const SECStatus status = PK11_ImportDERPrivateKeyInfoAndReturnKey(
        m_slot.get(), &keyItem, &nicknameItem, PublicValue(publicKey.get()), PR_TRUE, PR_TRUE,
        KU_ALL, &imported, nullptr);
    NssPrivateKeyPtr key(imported);
    if (status == SECSuccess) return true;
    // The same key imported before (the same PFX again) is fine.
    NssPrivateKeyPtr existing(
        PK11_FindPrivateKeyFromCert(m_slot.get(), certificate.get(), nullptr));
    return existing != nullptr;
}

bool UserCertStore::ImportCertificate(const std::vector<std::uint8_t>& der,
                                      const std::string& nickname) const {
    SECItem item = ItemOf(der);
    NssCertificatePtr present(PK11_FindCertFromDERCertItem(m_slot.get(), &item, nullptr));
    // A certificate already in the slot returns true before any import, so its nickname stays as
    // it was.
    if (present) return true;
    NssCertificatePtr certificate = TemporaryCertificate(der);
    if (!certificate) return false;
    // The certificate is imported without a key handle and without trust (PR_FALSE).
    return PK11_ImportCert(m_slot.get(), certificate.get(), CK_INVALID_HANDLE, nickname.c_str(),
                           PR_FALSE) == SECSuccess;
}

bool UserCertStore::TrustAsRoot(const std::vector<std::uint8_t>& der) const {
    SECItem item = ItemOf(der);
    // Trust can only be set on a certificate that is already in this slot; otherwise the call
    // returns false.
    NssCertificatePtr certificate(PK11_FindCertFromDERCertItem(m_slot.get(), &item, nullptr));
    if (!certificate) return false;
    CERTCertTrust trust{};
    // "C,C,C" marks the certificate as a trusted CA for SSL, email and object signing.
    if (CERT_DecodeTrustString(&trust, "C,C,C") != SECSuccess) return false;
    return CERT_ChangeCertTrust(CERT_GetDefaultCertDB(), certificate.get(), &trust) == SECSuccess;
}

UserCertStore::KeyExport UserCertStore::ExportPrivateKey(
    const std::vector<std::uint8_t>& certificateDer, SecretBytes& pkcs8) const {
    SECItem item = ItemOf(certificateDer);
    NssCertificatePtr certificate(PK11_FindCertFromDERCertItem(m_slot.get(), &item, nullptr));
    // NoKey covers two cases: the certificate is not in the slot, or it has no private key there.
    if (!certificate) return KeyExport::NoKey;
    NssPrivateKeyPtr key(PK11_FindPrivateKeyFromCert(m_slot.get(), certificate.get(), nullptr));
    if (!key) return KeyExport::NoKey;

    NssItemData extractable;
    // The attribute must be exactly one byte that is not CK_FALSE; a key that cannot be read also
    // counts as not extractable.
    if (PK11_ReadRawAttribute(PK11_TypePrivKey, key.get(), CKA_EXTRACTABLE, extractable.get()) !=
            SECSuccess ||
        (*extractable).len != 1 || (*extractable).data[0] == CK_FALSE) {
        return KeyExport::NotExtractable;
    }

    // NSS hands out a sensitive key only wrapped: wrap it under a one-time password and let
    // OpenSSL unwrap it again.
    std::uint8_t random[24];
    if (RAND_bytes(random, sizeof(random)) != 1) return KeyExport::Failed;
    std::string oneTime = HexLower(random, sizeof(random));
    // The random bytes are wiped as soon as they have become the password text.
    OPENSSL_cleanse(random, sizeof(random));
    SECItem passwordItem{siBuffer, reinterpret_cast<unsigned char*>(oneTime.data()),
                         static_cast<unsigned int>(oneTime.size())};
    // AES-256-CBC with an HMAC-SHA256 PRF and one iteration; the password is random and used only
    // once.
    NssEncryptedKeyInfoPtr wrapped(PK11_ExportEncryptedPrivKeyInfoV2(
        m_slot.get(), SEC_OID_AES_256_CBC, SEC_OID_AES_256_CBC, SEC_OID_HMAC_SHA256, &passwordItem,
        key.get(), 1, nullptr));
    NssItemPtr encoded;
    if (wrapped) {
        // The wrapped key is DER-encoded as EncryptedPrivateKeyInfo, which OpenSSL reads as
        // X509_SIG and decrypts with the same password.
        encoded.reset(SEC_ASN1EncodeItem(nullptr, nullptr, wrapped.get(),
                                         SEC_ASN1_GET(SECKEY_EncryptedPrivateKeyInfoTemplate)));
    }
    // A failure at any step from here on leaves the result as Failed.
    KeyExport result = KeyExport::Failed;
    if (encoded) {
        const unsigned char* cursor = encoded->data;
        UniqueX509Sig sig(d2i_X509_SIG(nullptr, &cursor, static_cast<long>(encoded->len)));
        UniquePkcs8PrivateKeyInfo info(
            sig ? PKCS8_decrypt(sig.get(), oneTime.c_str(), static_cast<int>(oneTime.size()))
                : nullptr);
        unsigned char* der = nullptr;
        const int length = info ? i2d_PKCS8_PRIV_KEY_INFO(info.get(), &der) : -1;
        UniqueOpenSslBytes derOwner(der);
        if (length > 0) {
            pkcs8.Assign(der, static_cast<std::size_t>(length));
            // OpenSSL's copy is cleansed before derOwner frees it.
            OPENSSL_cleanse(der, static_cast<std::size_t>(length));
            result = KeyExport::Exported;
        }
    }
    // The password text is wiped on both outcomes.
    OPENSSL_cleanse(oneTime.data(), oneTime.size());
    return result;
}
