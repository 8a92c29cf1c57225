#pragma once
// What the store tests share: PFX bytes into the real store, certutil's view of the database,
// and a key made not extractable the way another program could have imported it.

#include <pk11pub.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "TovixUtil.h"
#include "host/ScriptedWindow.h"
#include "store/UserCertStore.h"
#include "support/TestPki.h"
#include "util/TextCodec.h"

namespace StoreTestKit {

inline std::vector<std::uint8_t> Bytes(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

inline TestPki::PfxSpec WithChain(std::vector<const TestPki::TestCert*> chain) {
    TestPki::PfxSpec wanted;
    wanted.chain = std::move(chain);
    return wanted;
}

inline TestPki::PfxSpec WithoutKey() {
    TestPki::PfxSpec wanted;
    wanted.withKey = false;
    return wanted;
}

// Standard output of a shell command.
inline std::string Run(const std::string& command) {
    std::string output;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen((command + " 2>&1").c_str(), "r"), ::pclose);
    if (!pipe) return output;
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof(buffer), pipe.get())) {
        output.append(buffer, got);
    }
    return output;
}

inline std::string CertutilList(const std::string& folder) {
    return Run("certutil -L -d sql:'" + folder + "'");
}

inline std::string CertutilKeys(const std::string& folder) {
    return Run("certutil -K -d sql:'" + folder + "' -f /dev/null");
}

// Imports a PFX made by the test into the user's store, answering the root question.
inline bool ImportPfx(TovixUtil& util, const std::string& pfx, const std::string& password,
                      bool acceptRoot = true) {
    ScriptedWindow window;
    window.SetQuestionAnswer(acceptRoot);
    return util.ImportPfxToStore(reinterpret_cast<const std::uint8_t*>(pfx.data()), pfx.size(),
                                 Wide(password), window);
}

// Clears CKA_EXTRACTABLE of the certificate's key (a one-way change that NSS allows).
inline bool MarkKeyNotExtractable(const TestPki::TestCert& cert) {
    const std::optional<UserCertStore> store = UserCertStore::Open();
    if (!store) return false;
    std::string der = cert.Der();
    SECItem item{siBuffer, reinterpret_cast<unsigned char*>(der.data()),
                 static_cast<unsigned int>(der.size())};
    CERTCertificate* certificate = PK11_FindCertFromDERCertItem(store->Slot(), &item, nullptr);
    if (certificate == nullptr) return false;
    SECKEYPrivateKey* key = PK11_FindPrivateKeyFromCert(store->Slot(), certificate, nullptr);
    CERT_DestroyCertificate(certificate);
    if (key == nullptr) return false;
    CK_BBOOL no = CK_FALSE;
    SECItem value{siBuffer, &no, sizeof(no)};
    const bool changed =
        PK11_WriteRawAttribute(PK11_TypePrivKey, key, CKA_EXTRACTABLE, &value) == SECSuccess;
    SECKEY_DestroyPrivateKey(key);
    return changed;
}

}  // namespace StoreTestKit
