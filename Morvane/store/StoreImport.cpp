// Importing a PFX into the user's store: the end entity with its key into "MY", intermediate CA
// certificates into "CA", self-issued CA certificates into "ROOT" once the user agrees.
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "bridge/BridgeWindow.h"
#include "cert/CertDigest.h"
#include "cert/CertRecord.h"
#include "cert/Pkcs12.h"
#include "cert/SecretText.h"
#include "store/ClassifyCertificate.h"
#include "store/PersonalStore.h"
#include "util/TextCodec.h"
#include "util/UserPaths.h"

namespace {

// Nicknames must be unique per subject in NSS: the common name (or the whole name) followed by
// the start of the thumbprint.
std::string NicknameFor(X509* certificate) {
    std::string name = NameEntryText(X509_get_subject_name(certificate), NID_commonName);
    if (name.empty()) name = OneLineName(X509_get_subject_name(certificate), 256);
    if (name.empty()) name = "certificate";
    return name + " - " + CertThumbprint(certificate).substr(0, 8);
}

// The name as "C=TW,O=Example" for the question; never throws, unlike the record's form.
std::string DisplayName(X509_NAME* name) {
    std::string text = OneLineName(name, 4096);
    if (!text.empty() && text.front() == '/') text.erase(0, 1);
    for (char& c : text) {
        if (c == '/') c = ',';
    }
    return text;
}

// "2025/01/01 08:00:00" from the 14-digit local time text.
std::string DisplayTime(const ASN1_TIME* time) {
    const std::string digits = CertTimeToLocalText(time);
    if (digits.size() != 14) return digits;
    return digits.substr(0, 4) + "/" + digits.substr(4, 2) + "/" + digits.substr(6, 2) + " " +
           digits.substr(8, 2) + ":" + digits.substr(10, 2) + ":" + digits.substr(12, 2);
}

std::string ThumbprintText(X509* certificate) {
    std::string text = CertThumbprint(certificate);
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Trusting a root in the shared database makes every program that uses it trust the root, so
// the user sees what is about to be trusted and decides.
bool UserAcceptsRoot(BridgeWindow& window, X509* certificate) {
    const std::string text =
        "您即將安裝一個根憑證授權單位的憑證並信任它。所有使用此憑證資料庫的程式都將信任此憑證"
        "授權單位簽發的憑證。\n\n主體: " +
        DisplayName(X509_get_subject_name(certificate)) +
        "\n簽發者: " + DisplayName(X509_get_issuer_name(certificate)) +
        "\n有效期間: " + DisplayTime(X509_get0_notBefore(certificate)) + " 至 " +
        DisplayTime(X509_get0_notAfter(certificate)) +
        "\n指紋 (SHA-1): " + ThumbprintText(certificate) + "\n\n您要安裝此憑證嗎?";
    return window.AskYesNo(Wide(text), Wide("安全性警告"));
}

bool ImportKeyAndCertificate(const UserCertStore& store, EVP_PKEY* key,
                             const std::vector<std::uint8_t>& der, const std::string& nickname) {
    if (key != nullptr) {
        UniquePkcs8PrivateKeyInfo info(EVP_PKEY2PKCS8(key));
        unsigned char* encoded = nullptr;
        const int length = info ? i2d_PKCS8_PRIV_KEY_INFO(info.get(), &encoded) : -1;
        UniqueOpenSslBytes encodedOwner(encoded);
        if (length <= 0) return false;
        SecretBytes pkcs8;
        pkcs8.Assign(encoded, static_cast<std::size_t>(length));
        OPENSSL_cleanse(encoded, static_cast<std::size_t>(length));
        if (!store.ImportPrivateKey(pkcs8, der, nickname)) return false;
    }
    return store.ImportCertificate(der, nickname);
}

// Reads a whole regular file; false when it cannot be read.
bool ReadWholeFile(int fd, std::vector<std::uint8_t>& bytes) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

bool TovixUtil::ImportPfxToStore(const std::uint8_t* data, std::size_t count,
                                 const std::u16string& password, BridgeWindow& window) {
    SetStatus(ErrorCode::Exception);
    Pkcs12Contents contents;
    {
        const SecretText passwordText(WideToUtf8(password));
        UniquePkcs12 structure;
        // Every failure to open the PFX reads as a wrong password.
        if (LoadPkcs12(data, count, passwordText.Text(), structure) != 0 ||
            !ParsePkcs12(structure.get(), passwordText.Text(), contents, true)) {
            SetStatus(ErrorCode::WrongPfxPassword);
            return false;
        }
    }

    const std::optional<UserCertStore> store = OpenPersonalStore();
    if (!store) {
        SetStatus(ErrorCode::OpenPersonalStoreFailed);
        return false;
    }
    // "CA" and "ROOT" live in the same database; they are usable when it still is.
    if (!store->IsUsable()) {
        SetStatus(ErrorCode::OpenCaStoreFailed);
        return false;
    }
    if (!store->IsUsable() || CERT_GetDefaultCertDB() == nullptr) {
        SetStatus(ErrorCode::OpenRootStoreFailed);
        return false;
    }

    std::vector<X509*> certificates;
    if (contents.certificate) certificates.push_back(contents.certificate.get());
    for (int i = 0; contents.otherCertificates && i < sk_X509_num(contents.otherCertificates.get());
         ++i) {
        certificates.push_back(sk_X509_value(contents.otherCertificates.get(), i));
    }

    // Every certificate is tried; the first one that the database refused decides the code.
    ErrorCode failure = ErrorCode::Success;
    auto noteFailure = [&failure](ErrorCode code) {
        if (failure == ErrorCode::Success) failure = code;
    };
    for (X509* certificate : certificates) {
        const std::string label = ClassifyCertificate(certificate);
        const std::vector<std::uint8_t> der = CertDer(certificate);
        const std::string nickname = NicknameFor(certificate);
        if (label == "EE") {
            EVP_PKEY* key =
                certificate == contents.certificate.get() ? contents.key.get() : nullptr;
            if (!ImportKeyAndCertificate(*store, key, der, nickname)) {
                noteFailure(ErrorCode::OpenPersonalStoreFailed);
            }
        } else if (label == "CA") {
            if (!store->ImportCertificate(der, nickname)) noteFailure(ErrorCode::OpenCaStoreFailed);
        } else if (UserAcceptsRoot(window, certificate)) {
            if (!store->ImportCertificate(der, nickname) || !store->TrustAsRoot(der)) {
                noteFailure(ErrorCode::OpenRootStoreFailed);
            }
        }
    }
    SetStatus(failure);
    return failure == ErrorCode::Success;
}

bool TovixUtil::ImportPfxFileToStore(const std::u16string& path, const std::u16string& password,
                                     BridgeWindow& window) {
    SetStatus(ErrorCode::Exception);
    try {
        const UniqueFd file = OpenFileSecure(path);
        std::vector<std::uint8_t> bytes;
        if (!file || !ReadWholeFile(file.Get(), bytes)) {
            SetStatus(ErrorCode::ReadPfxFailed);
            return false;
        }
        return ImportPfxToStore(bytes.data(), bytes.size(), password, window);
    } catch (const std::exception&) {
        SetStatus(ErrorCode::Exception);
        return false;
    }
}
