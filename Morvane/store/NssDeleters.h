#pragma once
// Owning holders for the NSS objects the store layer obtains, so that every early return frees
// them. Nothing outside store/ ever sees one of these: an NSS object still referenced when the
// database is closed keeps it busy.

#include <cert.h>
#include <keyhi.h>
#include <pk11pub.h>
#include <secitem.h>

#include <memory>

struct NssSlotDeleter {
    void operator()(PK11SlotInfo* slot) const { PK11_FreeSlot(slot); }
};
struct NssCertificateDeleter {
    void operator()(CERTCertificate* certificate) const { CERT_DestroyCertificate(certificate); }
};
struct NssPrivateKeyDeleter {
    void operator()(SECKEYPrivateKey* key) const { SECKEY_DestroyPrivateKey(key); }
};
struct NssPublicKeyDeleter {
    void operator()(SECKEYPublicKey* key) const { SECKEY_DestroyPublicKey(key); }
};
// A list of generic objects as PK11_FindGenericObjects returns it (the head owns the list).
struct NssGenericObjectsDeleter {
    void operator()(PK11GenericObject* objects) const { PK11_DestroyGenericObjects(objects); }
};
// An item allocated by NSS together with its data (SECITEM_FreeItem with freeit true).
struct NssItemDeleter {
    void operator()(SECItem* item) const { SECITEM_ZfreeItem(item, PR_TRUE); }
};
struct NssEncryptedKeyInfoDeleter {
    void operator()(SECKEYEncryptedPrivateKeyInfo* info) const {
        SECKEY_DestroyEncryptedPrivateKeyInfo(info, PR_TRUE);
    }
};

using NssSlotPtr = std::unique_ptr<PK11SlotInfo, NssSlotDeleter>;
using NssCertificatePtr = std::unique_ptr<CERTCertificate, NssCertificateDeleter>;
using NssPrivateKeyPtr = std::unique_ptr<SECKEYPrivateKey, NssPrivateKeyDeleter>;
using NssPublicKeyPtr = std::unique_ptr<SECKEYPublicKey, NssPublicKeyDeleter>;
using NssGenericObjectsPtr = std::unique_ptr<PK11GenericObject, NssGenericObjectsDeleter>;
using NssItemPtr = std::unique_ptr<SECItem, NssItemDeleter>;
using NssEncryptedKeyInfoPtr =
    std::unique_ptr<SECKEYEncryptedPrivateKeyInfo, NssEncryptedKeyInfoDeleter>;

// The data of an item whose SECItem struct lives on the stack but whose bytes NSS allocated
// (PK11_ReadRawAttribute fills such an item). Attribute values are public; not wiped.
class NssItemData {
  public:
    NssItemData() = default;
    ~NssItemData() { SECITEM_FreeItem(&m_item, PR_FALSE); }
    NssItemData(const NssItemData&) = delete;
    NssItemData& operator=(const NssItemData&) = delete;
    SECItem* get() { return &m_item; }
    const SECItem& operator*() const { return m_item; }

  private:
    SECItem m_item{siBuffer, nullptr, 0};
};
