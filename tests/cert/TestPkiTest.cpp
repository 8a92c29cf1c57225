// The test PKI itself: what it makes is what the other tests say it is.
#include <gtest/gtest.h>

#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "support/TempHome.h"
#include "support/TestPki.h"

using namespace TestPki;

namespace {
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}
}  // namespace

TEST(TestPki, ChainIsSignedRootToLeaf) {
    const Chain chain = MakeChain();
    // The root verifies as its own issuer, which shows it is self-signed.
    EXPECT_EQ(X509_check_issued(chain.root.Get(), chain.root.Get()), X509_V_OK);
    EXPECT_EQ(X509_check_issued(chain.root.Get(), chain.intermediate.Get()), X509_V_OK);
    EXPECT_EQ(X509_check_issued(chain.intermediate.Get(), chain.leaf.Get()), X509_V_OK);
    // X509_check_issued only checks names and key usage. This line verifies the leaf's signature
    // with the intermediate's key.
    EXPECT_EQ(X509_verify(chain.leaf.Get(), chain.intermediate.key.get()), 1);
}

TEST(TestPki, ValidityTimesKeepTheirAsn1Type) {
    CertSpec wanted;
    // "99" is a two-digit UTCTime year and stays a UTCTime. The four-digit time stays a
    // GeneralizedTime.
    wanted.notBefore = "991231235959Z";
    wanted.notAfter = "20500101000000Z";
    const TestCert cert = MakeCert(wanted);
    EXPECT_EQ(ASN1_STRING_type(X509_get0_notBefore(cert.Get())), V_ASN1_UTCTIME);
    EXPECT_EQ(ASN1_STRING_type(X509_get0_notAfter(cert.Get())), V_ASN1_GENERALIZEDTIME);
}

TEST(TestPki, EcKeysAreP256) {
    CertSpec wanted;
    wanted.keyKind = KeyKind::EcP256;
    const TestCert cert = MakeCert(wanted);
    EXPECT_EQ(EVP_PKEY_get_base_id(cert.key.get()), EVP_PKEY_EC);
    EXPECT_EQ(EVP_PKEY_get_bits(cert.key.get()), 256);
}

TEST(TestPki, RsaKeysAre2048BitsAndCachedPerSlot) {
    EXPECT_EQ(EVP_PKEY_get_bits(CachedKey(KeyKind::Rsa2048).get()), 2048);
    // The same slot returns the same key object, and different slots return different keys.
    EXPECT_EQ(CachedKey(KeyKind::Rsa2048, 0).get(), CachedKey(KeyKind::Rsa2048, 0).get());
    EXPECT_NE(CachedKey(KeyKind::Rsa2048, 0).get(), CachedKey(KeyKind::Rsa2048, 1).get());
}

TEST(TestPki, DefaultPfxIsAes256WithSha256Mac) {
    TempHome home;
    // The third argument is false for this default PFX, and true for the legacy one below.
    const std::string info =
        OpenSslPkcs12Info(MakePfx(MakeCert(CertSpec{}), "pw"), "pw", false, home.Path());
    EXPECT_TRUE(Contains(info, "MAC: sha256")) << info;
    EXPECT_TRUE(Contains(info, "AES-256-CBC")) << info;
}

TEST(TestPki, LegacyPfxIs3DesRc2WithSha1Mac) {
    TempHome home;
    PfxSpec wanted;
    wanted.encoding = PfxEncoding::Legacy;
    const std::string info =
        OpenSslPkcs12Info(MakePfx(MakeCert(CertSpec{}), "pw", wanted), "pw", true, home.Path());
    EXPECT_TRUE(Contains(info, "MAC: sha1")) << info;
    EXPECT_TRUE(Contains(info, "pbeWithSHA1And40BitRC2-CBC")) << info;
    EXPECT_TRUE(Contains(info, "pbeWithSHA1And3-KeyTripleDES-CBC")) << info;
}

TEST(TestPki, NoMacPfxHasNoMac) {
    PfxSpec wanted;
    wanted.encoding = PfxEncoding::NoMac;
    const std::string der = MakePfx(MakeCert(CertSpec{}), "pw", wanted);
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(der.data());
    // d2i_PKCS12 advances the cursor. The PFX it returns is owned here and freed below.
    PKCS12* pfx = d2i_PKCS12(nullptr, &cursor, static_cast<long>(der.size()));
    ASSERT_NE(pfx, nullptr);
    EXPECT_EQ(PKCS12_mac_present(pfx), 0);
    PKCS12_free(pfx);
}

TEST(TestPki, OpenSslCommandLineExportsBothEncodings) {
    TempHome home;
    const TestCert leaf = MakeCert(CertSpec{});
    // Both forms are made with the OpenSSL command line, writing into the temporary home. Their
    // info output is then checked for each form's cipher.
    ExportPfxWithOpenSslCommand(leaf, "pw", false, home / "default.pfx", home.Path());
    ExportPfxWithOpenSslCommand(leaf, "pw", true, home / "legacy.pfx", home.Path());
    EXPECT_TRUE(Contains(
        OpenSslPkcs12Info(ReadFileBytes(home / "legacy.pfx"), "pw", true, home.Path()), "RC2"));
    EXPECT_TRUE(
        Contains(OpenSslPkcs12Info(ReadFileBytes(home / "default.pfx"), "pw", false, home.Path()),
                 "AES-256-CBC"));
}
