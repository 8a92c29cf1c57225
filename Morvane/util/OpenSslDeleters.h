#pragma once
// std::unique_ptr owners for the OpenSSL objects the program holds, so that
// every early return frees what it took.

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace openssl_detail {
// One deleter type per free function; the function is a template argument, so an owner is as
// small as a plain pointer.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* object) const { Free(object); }
};

inline void FreeX509Stack(STACK_OF(X509) * stack) { sk_X509_pop_free(stack, X509_free); }
inline void FreeOpenSslText(char* text) { OPENSSL_free(text); }
inline void FreeOpenSslBytes(unsigned char* bytes) { OPENSSL_free(bytes); }
inline void FreeBio(BIO* bio) { BIO_free_all(bio); }
}  // namespace openssl_detail

template <typename T, void (*Free)(T*)>
using OpenSslOwner = std::unique_ptr<T, openssl_detail::Deleter<T, Free>>;

using UniqueX509 = OpenSslOwner<X509, X509_free>;
using UniqueX509Name = OpenSslOwner<X509_NAME, X509_NAME_free>;
using UniqueX509Stack = OpenSslOwner<STACK_OF(X509), openssl_detail::FreeX509Stack>;
using UniqueX509Extension = OpenSslOwner<X509_EXTENSION, X509_EXTENSION_free>;
using UniqueEvpPkey = OpenSslOwner<EVP_PKEY, EVP_PKEY_free>;
using UniqueEvpPkeyCtx = OpenSslOwner<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using UniquePkcs12 = OpenSslOwner<PKCS12, PKCS12_free>;
using UniquePkcs8PrivateKeyInfo = OpenSslOwner<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>;
using UniqueX509Sig = OpenSslOwner<X509_SIG, X509_SIG_free>;
using UniqueBio = OpenSslOwner<BIO, openssl_detail::FreeBio>;
using UniqueEvpMdCtx = OpenSslOwner<EVP_MD_CTX, EVP_MD_CTX_free>;
using UniqueEvpCipherCtx = OpenSslOwner<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;
using UniqueBignum = OpenSslOwner<BIGNUM, BN_free>;
using UniqueAsn1Integer = OpenSslOwner<ASN1_INTEGER, ASN1_INTEGER_free>;
using UniqueAsn1Time = OpenSslOwner<ASN1_TIME, ASN1_TIME_free>;
using UniqueAsn1OctetString = OpenSslOwner<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free>;
using UniqueBasicConstraints = OpenSslOwner<BASIC_CONSTRAINTS, BASIC_CONSTRAINTS_free>;
using UniquePrivateKeyUsagePeriod = OpenSslOwner<PKEY_USAGE_PERIOD, PKEY_USAGE_PERIOD_free>;
// Text and bytes that OpenSSL allocated (BN_bn2hex, X509_NAME_oneline with no buffer, i2d_*).
using UniqueOpenSslText = OpenSslOwner<char, openssl_detail::FreeOpenSslText>;
using UniqueOpenSslBytes = OpenSslOwner<unsigned char, openssl_detail::FreeOpenSslBytes>;
