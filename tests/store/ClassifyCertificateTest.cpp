// Which store each certificate of an imported PFX goes to.
#include <gtest/gtest.h>

#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include "store/ClassifyCertificate.h"
#include "support/TestPki.h"

namespace {

// Keep leaves the basic constraints extension that MakeCert put on the certificate. Remove deletes
// it after the certificate is built and before it is classified.
enum class Constraints { Keep, Remove };

struct ClassifyCase {
    const char* name;
    bool isCa;
    bool selfSigned;
    Constraints basicConstraints;
    std::vector<unsigned char> oldConstraints;  // DER value of 2.5.29.10; empty: none
    const char* expected;
};

void AddOldConstraints(X509* certificate, const std::vector<unsigned char>& value) {
    ASN1_OBJECT* object = OBJ_txt2obj("2.5.29.10", 1);
    ASN1_OCTET_STRING* data = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(data, value.data(), static_cast<int>(value.size()));
    X509_EXTENSION* extension = X509_EXTENSION_create_by_OBJ(nullptr, object, 0, data);
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
    ASN1_OCTET_STRING_free(data);
    ASN1_OBJECT_free(object);
}

class Classify : public ::testing::TestWithParam<ClassifyCase> {};

// The issuer is rebuilt as a CA for every case but used only when selfSigned is false. A
// self-signed case hands MakeCert nullptr instead of the issuer.
TEST_P(Classify, LabelsTheCertificate) {
    const ClassifyCase& c = GetParam();
    TestPki::CertSpec issuerSpec;
    issuerSpec.isCa = true;
    issuerSpec.subject = {{"CN", "Issuer CA"}};
    const TestPki::TestCert issuer = TestPki::MakeCert(issuerSpec);
    TestPki::CertSpec wanted;
    wanted.isCa = c.isCa;
    const TestPki::TestCert cert = TestPki::MakeCert(wanted, c.selfSigned ? nullptr : &issuer);
    X509* certificate = cert.Get();
    if (c.basicConstraints == Constraints::Remove) {
        // X509_delete_ext hands back the extension it removed, and the caller owns it, so it is
        // freed at once.
        X509_EXTENSION_free(X509_delete_ext(
            certificate, X509_get_ext_by_NID(certificate, NID_basic_constraints, -1)));
    }
    // This runs after any deletion, so the older extension is still present in the Remove cases
    // that carry one.
    if (!c.oldConstraints.empty()) AddOldConstraints(certificate, c.oldConstraints);
    EXPECT_EQ(ClassifyCertificate(certificate), c.expected);
}

// SEQUENCE { BIT STRING } with one byte: 0x80 = CA, 0x40 = end entity.
const std::vector<unsigned char> kOldCa = {0x30, 0x04, 0x03, 0x02, 0x07, 0x80};
const std::vector<unsigned char> kOldEndEntity = {0x30, 0x04, 0x03, 0x02, 0x06, 0x40};
const std::vector<unsigned char> kOldTwoBytes = {0x30, 0x05, 0x03, 0x03, 0x00, 0x80, 0x00};
// The two-byte value and the undecodable value both expect "EE" below. That holds even with the CA
// flag kept, and for the undecodable one even on a self-signed certificate.
const std::vector<unsigned char> kOldGarbage = {0x04, 0x00};

// With basic constraints alone, the CA flag gives "CA" when issued and "ROOT" when self-signed,
// while no flag or no extension gives "EE". When the older extension is present, it decides
// instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, Classify,
    ::testing::Values(
        ClassifyCase{"EndEntity", false, false, Constraints::Keep, {}, "EE"},
        ClassifyCase{"NoBasicConstraintsIsEndEntity", true, false, Constraints::Remove, {}, "EE"},
        ClassifyCase{"IntermediateCa", true, false, Constraints::Keep, {}, "CA"},
        ClassifyCase{"SelfSignedCaIsRoot", true, true, Constraints::Keep, {}, "ROOT"},
        ClassifyCase{"SelfSignedNonCaIsEndEntity", false, true, Constraints::Keep, {}, "EE"},
        ClassifyCase{"SelfSignedWithoutConstraints", true, true, Constraints::Remove, {}, "EE"},
        ClassifyCase{"OldConstraintsCa", false, false, Constraints::Keep, kOldCa, "CA"},
        ClassifyCase{"OldConstraintsSelfIssuedCa", false, true, Constraints::Remove, kOldCa,
                     "ROOT"},
        // The older extension decides even against basic constraints.
        ClassifyCase{"OldEndEntityBeatsCaFlag", true, false, Constraints::Keep, kOldEndEntity,
                     "EE"},
        ClassifyCase{"OldTwoByteSubjectType", true, false, Constraints::Keep, kOldTwoBytes, "EE"},
        ClassifyCase{"OldUndecodable", true, true, Constraints::Keep, kOldGarbage, "EE"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
