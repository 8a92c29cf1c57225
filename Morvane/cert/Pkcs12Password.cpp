// ChangePkcs12Password: every encrypted part of a PFX re-protected under a new password, each
// with the algorithm, salt length and iteration count it had, and a new integrity MAC with the
// old MAC's digest. OpenSSL 3.0's PKCS12_newpass refuses PBES2 (AES) protection, which is what
// OpenSSL 3 and current platforms write, so the re-protection is done here bag by bag.
#include <openssl/err.h>
#include <openssl/pkcs7.h>

#include "cert/Pkcs12.h"
#include "util/ErrorCodes.h"

namespace {

// These deleters free each element before the stack itself; they are used for the decoded safes
// and bags.
void FreePkcs7Stack(STACK_OF(PKCS7) * stack) { sk_PKCS7_pop_free(stack, PKCS7_free); }
void FreeSafeBagStack(STACK_OF(PKCS12_SAFEBAG) * stack) {
    sk_PKCS12_SAFEBAG_pop_free(stack, PKCS12_SAFEBAG_free);
}
using UniquePkcs7Stack = OpenSslOwner<STACK_OF(PKCS7), FreePkcs7Stack>;
using UniqueSafeBagStack = OpenSslOwner<STACK_OF(PKCS12_SAFEBAG), FreeSafeBagStack>;
using UniquePbeParam = OpenSslOwner<PBEPARAM, PBEPARAM_free>;
using UniquePbe2Param = OpenSslOwner<PBE2PARAM, PBE2PARAM_free>;
using UniquePbkdf2Param = OpenSslOwner<PBKDF2PARAM, PBKDF2PARAM_free>;

// How one part was protected: a PKCS#12 PBE algorithm, or PBES2 with PBKDF2, a PRF and a cipher.
struct Protection {
    // A PKCS#12 PBE algorithm NID, or NID_pbes2.
    int pbeNid = NID_undef;
    // Set only for PBES2: the cipher of the encryption scheme.
    int cipherNid = NID_undef;
    // HMAC-SHA1 is PBKDF2's PRF when the parameters name none, so it is replaced only when one is
    // present.
    int prfNid = NID_hmacWithSHA1;
    int iterations = 0;
    // Only the salt length is kept: each re-protection draws a fresh salt of that length.
    int saltLength = 0;
};

template <typename T>
T* Unpack(const void* parameter, const ASN1_ITEM* item) {
    // Decodes the SEQUENCE parameter into a new T of the given ASN.1 item; the caller owns the
    // result, which is null on failure.
    return static_cast<T*>(ASN1_item_unpack(static_cast<const ASN1_STRING*>(parameter), item));
}

bool ReadPbes2(const void* parameter, Protection& protection) {
    const UniquePbe2Param pbe2(Unpack<PBE2PARAM>(parameter, ASN1_ITEM_rptr(PBE2PARAM)));
    if (!pbe2) return false;
    const ASN1_OBJECT* kdfOid = nullptr;
    int kdfType = 0;
    const void* kdfParameter = nullptr;
    X509_ALGOR_get0(&kdfOid, &kdfType, &kdfParameter, pbe2->keyfunc);
    // Only PBKDF2 with a SEQUENCE of parameters is accepted; any other key derivation fails the
    // whole change.
    if (OBJ_obj2nid(kdfOid) != NID_id_pbkdf2 || kdfType != V_ASN1_SEQUENCE) return false;
    const UniquePbkdf2Param kdf(Unpack<PBKDF2PARAM>(kdfParameter, ASN1_ITEM_rptr(PBKDF2PARAM)));
    // The salt must be given as an octet string; the other salt form has no length to copy.
    if (!kdf || kdf->salt == nullptr || kdf->salt->type != V_ASN1_OCTET_STRING) return false;
    const ASN1_OBJECT* cipherOid = nullptr;
    X509_ALGOR_get0(&cipherOid, nullptr, nullptr, pbe2->encryption);
    protection.cipherNid = OBJ_obj2nid(cipherOid);
    if (kdf->prf != nullptr) {
        const ASN1_OBJECT* prfOid = nullptr;
        X509_ALGOR_get0(&prfOid, nullptr, nullptr, kdf->prf);
        protection.prfNid = OBJ_obj2nid(prfOid);
    }
    // The long from ASN1_INTEGER_get is narrowed to the int that PKCS8_encrypt and the pack calls
    // take.
    protection.iterations = static_cast<int>(ASN1_INTEGER_get(kdf->iter));
    protection.saltLength = kdf->salt->value.octet_string->length;
    return true;
}

bool ReadProtection(const X509_ALGOR* algorithm, Protection& protection) {
    const ASN1_OBJECT* oid = nullptr;
    int type = 0;
    const void* parameter = nullptr;
    X509_ALGOR_get0(&oid, &type, &parameter, algorithm);
    // Both PBES2 and PKCS#12 PBE carry their parameters as a SEQUENCE; any other type cannot be
    // read.
    if (type != V_ASN1_SEQUENCE) return false;
    protection.pbeNid = OBJ_obj2nid(oid);
    if (protection.pbeNid == NID_pbes2) return ReadPbes2(parameter, protection);
    const UniquePbeParam pbe(Unpack<PBEPARAM>(parameter, ASN1_ITEM_rptr(PBEPARAM)));
    if (!pbe) return false;
    protection.iterations = static_cast<int>(ASN1_INTEGER_get(pbe->iter));
    protection.saltLength = pbe->salt->length;
    return true;
}

X509_SIG* EncryptKey(const Protection& protection, const char* password, PKCS8_PRIV_KEY_INFO* key) {
    if (protection.pbeNid == NID_pbes2) {
        // With a cipher given, PKCS8_encrypt reads its first argument as the PBKDF2 PRF, so the
        // PRF, cipher, salt length and iterations carry over; a null salt means a fresh random
        // one.
        return PKCS8_encrypt(protection.prfNid, EVP_get_cipherbynid(protection.cipherNid), password,
                             -1, nullptr, protection.saltLength, protection.iterations, key);
    }
    // Without a cipher, the NID is a PKCS#12 PBE algorithm and is used as it was.
    return PKCS8_encrypt(protection.pbeNid, nullptr, password, -1, nullptr, protection.saltLength,
                         protection.iterations, key);
}

// A shrouded key bag gets its key encrypted anew, in place, so its attributes stay with it.
bool ReprotectBag(PKCS12_SAFEBAG* bag, const char* oldPassword, const char* newPassword) {
    // Certificate bags and plain key bags have no password protection of their own and pass
    // through unchanged.
    if (PKCS12_SAFEBAG_get_nid(bag) != NID_pkcs8ShroudedKeyBag) return true;
    // The getter returns const, but the sealed key is overwritten below in place.
    auto* sealed = const_cast<X509_SIG*>(PKCS12_SAFEBAG_get0_pkcs8(bag));
    const X509_ALGOR* algorithm = nullptr;
    X509_SIG_get0(sealed, &algorithm, nullptr);
    Protection protection;
    if (!ReadProtection(algorithm, protection)) return false;
    // The key is decrypted with the old password; the key info is freed at return.
    const UniquePkcs8PrivateKeyInfo key(PKCS8_decrypt(sealed, oldPassword, -1));
    if (!key) return false;
    const UniqueX509Sig resealed(EncryptKey(protection, newPassword, key.get()));
    if (!resealed) return false;
    X509_ALGOR* oldAlgorithm = nullptr;
    ASN1_OCTET_STRING* oldData = nullptr;
    // Copying the new algorithm and ciphertext into the existing X509_SIG keeps the bag object,
    // and its attributes, where it is.
    X509_SIG_getm(sealed, &oldAlgorithm, &oldData);
    const X509_ALGOR* newAlgorithm = nullptr;
    const ASN1_OCTET_STRING* newData = nullptr;
    X509_SIG_get0(resealed.get(), &newAlgorithm, &newData);
    return X509_ALGOR_copy(oldAlgorithm, newAlgorithm) == 1 &&
           ASN1_STRING_copy(oldData, newData) == 1;
}

// One authenticated safe, re-protected; null on failure.
PKCS7* ReprotectSafe(PKCS7* safe, const char* oldPassword, const char* newPassword) {
    const int type = OBJ_obj2nid(safe->type);
    UniqueSafeBagStack bags;
    Protection protection;
    // Plain data safes are unpacked without a password; their bags may still hold shrouded keys.
    if (type == NID_pkcs7_data) {
        bags.reset(PKCS12_unpack_p7data(safe));
    } else if (type == NID_pkcs7_encrypted) {
        // The protection is read before decrypting, so the repacked safe can use the same
        // algorithm, salt length and iterations.
        if (!ReadProtection(safe->d.encrypted->enc_data->algorithm, protection)) return nullptr;
        bags.reset(PKCS12_unpack_p7encdata(safe, oldPassword, -1));
    }
    // Any other content type, or a failed decrypt, leaves bags empty and fails this safe.
    if (!bags) return nullptr;
    for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags.get()); ++i) {
        if (!ReprotectBag(sk_PKCS12_SAFEBAG_value(bags.get(), i), oldPassword, newPassword)) {
            return nullptr;
        }
    }
    // Returns a newly made PKCS7; the bags were changed in their decoded copy, not in the
    // structure.
    if (type == NID_pkcs7_data) return PKCS12_pack_p7data(bags.get());
    // For PBES2 the cipher NID is passed, which PKCS12_pack_p7encdata takes as PBES2 with that
    // cipher; otherwise the PBE NID itself is passed.
    const int packNid = protection.pbeNid == NID_pbes2 ? protection.cipherNid : protection.pbeNid;
    return PKCS12_pack_p7encdata(packNid, newPassword, -1, nullptr, protection.saltLength,
                                 protection.iterations, bags.get());
}

bool Reprotect(PKCS12* structure, const char* oldPassword, const char* newPassword) {
    // A PFX without a MAC, or whose MAC the old password does not verify, is refused before
    // anything is decrypted.
    if (PKCS12_mac_present(structure) != 1 || PKCS12_verify_mac(structure, oldPassword, -1) != 1) {
        return false;
    }
    const ASN1_OCTET_STRING* mac = nullptr;
    const X509_ALGOR* macAlgorithm = nullptr;
    const ASN1_OCTET_STRING* macSalt = nullptr;
    const ASN1_INTEGER* macIterations = nullptr;
    PKCS12_get0_mac(&mac, &macAlgorithm, &macSalt, &macIterations, structure);
    const ASN1_OBJECT* macOid = nullptr;
    X509_ALGOR_get0(&macOid, nullptr, nullptr, macAlgorithm);
    const EVP_MD* macDigest = EVP_get_digestbynid(OBJ_obj2nid(macOid));
    // An absent iteration count means 1; the salt length is kept so that the new MAC gets a fresh
    // salt of the same size.
    const int iterations =
        macIterations != nullptr ? static_cast<int>(ASN1_INTEGER_get(macIterations)) : 1;
    const int saltLength = macSalt != nullptr ? macSalt->length : 0;
    // A MAC digest OpenSSL cannot look up fails the change before any part is touched.
    if (macDigest == nullptr) return false;

    // The safes are decoded copies: until PKCS12_pack_authsafes the structure itself is unchanged,
    // so a failure in the loop leaves it as it was.
    const UniquePkcs7Stack safes(PKCS12_unpack_authsafes(structure));
    const UniquePkcs7Stack resealed(sk_PKCS7_new_null());
    if (!safes || !resealed) return false;
    for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
        PKCS7* safe = ReprotectSafe(sk_PKCS7_value(safes.get(), i), oldPassword, newPassword);
        if (safe == nullptr) return false;
        // The stack takes the safe only when the push succeeds; otherwise it is freed here.
        if (sk_PKCS7_push(resealed.get(), safe) <= 0) {
            PKCS7_free(safe);
            return false;
        }
    }
    // Packing replaces the authenticated safes, then a new MAC is computed over them with the new
    // password and the old digest, iterations and salt length.
    return PKCS12_pack_authsafes(structure, resealed.get()) == 1 &&
           PKCS12_set_mac(structure, newPassword, -1, nullptr, saltLength, iterations, macDigest) ==
               1;
}

}  // namespace

int ChangePkcs12Password(PKCS12* structure, const std::string& oldPassword,
                         const std::string& newPassword) {
    // Makes ciphers and digests findable by NID for EVP_get_cipherbynid and EVP_get_digestbynid.
    OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
    EnableLegacyAlgorithms();  // the old protection may be 3DES or RC2
    // An empty password is given to OpenSSL as no password at all.
    const char* oldText = oldPassword.empty() ? nullptr : oldPassword.c_str();
    const char* newText = newPassword.empty() ? nullptr : newPassword.c_str();
    // A failing step leaves OpenSSL errors queued; they are dropped, and the failure is reported
    // as 9999.
    if (!Reprotect(structure, oldText, newText)) {
        ERR_clear_error();
        return static_cast<int>(ErrorCode::Exception);
    }
    return 0;
}
