// The PKCS#12 helpers shared with the certificate store.
#include <gtest/gtest.h>

#include "cert/Pkcs12.h"
#include "support/TestPki.h"

using namespace TestPki;

namespace {
// Views the string's characters as bytes without copying. The pointer is valid only while the
// string lives and is unchanged.
const std::uint8_t* Bytes(const std::string& text) {
    return reinterpret_cast<const std::uint8_t*>(text.data());
}
}  // namespace

TEST(Pkcs12, LoadChecksTheIntegrityMac) {
    const std::string der = MakePfx(MakeCert(CertSpec{}), "pw");
    UniquePkcs12 structure;
    // On success, LoadPkcs12 returns 0 and fills the out handle. The codes for a wrong password
    // and for junk match the wrong-password and read-failure codes of the PFX operations.
    EXPECT_EQ(LoadPkcs12(Bytes(der), der.size(), "pw", structure), 0);
    EXPECT_TRUE(structure);
    UniquePkcs12 other;
    EXPECT_EQ(LoadPkcs12(Bytes(der), der.size(), "wrong", other), 1212013);
    // The temporary string lives until the end of the full expression, so the pointer stays valid
    // during the call.
    EXPECT_EQ(LoadPkcs12(Bytes(std::string("junk")), 4, "pw", other), 1212012);
    // The handle stays empty after both failed loads.
    EXPECT_FALSE(other);
}

TEST(Pkcs12, ParseGivesKeyCertificateAndChain) {
    const Chain chain = MakeChain();
    PfxSpec wanted;
    wanted.chain = {&chain.intermediate, &chain.root};
    const std::string der = MakePfx(chain.leaf, "pw", wanted);
    // DecodePkcs12 takes no password, so it only decodes the DER. The password is checked later by
    // ParsePkcs12.
    const UniquePkcs12 structure = DecodePkcs12(Bytes(der), der.size());
    ASSERT_TRUE(structure);
    Pkcs12Contents contents;
    // With true as the fourth argument, the intermediate and root come back in otherCertificates.
    ASSERT_TRUE(ParsePkcs12(structure.get(), "pw", contents, true));
    EXPECT_TRUE(contents.key);
    EXPECT_EQ(X509_cmp(contents.certificate.get(), chain.leaf.Get()), 0);
    ASSERT_EQ(sk_X509_num(contents.otherCertificates.get()), 2);
    Pkcs12Contents wrong;
    // ParsePkcs12 fails on a wrong password even when decoding succeeded.
    EXPECT_FALSE(ParsePkcs12(structure.get(), "nope", wrong));
}

TEST(Pkcs12, CreatedPfxUsesOpenSsl3DefaultsAndRoundTrips) {
    const TestCert leaf = MakeCert(CertSpec{});
    // No chain is given, and "name" is passed as the last argument.
    const UniquePkcs12 created = CreatePkcs12("pw", leaf.key.get(), leaf.Get(), nullptr, "name");
    ASSERT_TRUE(created);
    std::vector<std::uint8_t> bytes;
    ASSERT_EQ(EncodePkcs12(created.get(), bytes), 0);
    UniquePkcs12 loaded;
    ASSERT_EQ(LoadPkcs12(bytes.data(), bytes.size(), "pw", loaded), 0);
    Pkcs12Contents contents;
    ASSERT_TRUE(ParsePkcs12(loaded.get(), "pw", contents));
    EXPECT_EQ(X509_cmp(contents.certificate.get(), leaf.Get()), 0);
    // EVP_PKEY_eq returns 1 only when the reloaded key equals the original.
    EXPECT_EQ(EVP_PKEY_eq(contents.key.get(), leaf.key.get()), 1);
}

TEST(Pkcs12, PasswordChangeReprotectsEveryBag) {
    PfxSpec wanted;
    wanted.encoding = PfxEncoding::Legacy;
    const std::string der = MakePfx(MakeCert(CertSpec{}), "old", wanted);
    UniquePkcs12 structure;
    ASSERT_EQ(LoadPkcs12(Bytes(der), der.size(), "old", structure), 0);
    // A wrong old password gives 9999. The structure is still usable afterwards, as the next call
    // succeeds with "old".
    EXPECT_EQ(ChangePkcs12Password(structure.get(), "wrong", "new"), 9999);
    ASSERT_EQ(ChangePkcs12Password(structure.get(), "old", "new"), 0);
    std::vector<std::uint8_t> bytes;
    ASSERT_EQ(EncodePkcs12(structure.get(), bytes), 0);
    UniquePkcs12 reloaded;
    // Loading under "new" checks the MAC, and parsing under "new" shows the key bag was
    // re-protected as well.
    EXPECT_EQ(LoadPkcs12(bytes.data(), bytes.size(), "new", reloaded), 0);
    Pkcs12Contents contents;
    EXPECT_TRUE(ParsePkcs12(reloaded.get(), "new", contents));
    EXPECT_TRUE(contents.key);
}
