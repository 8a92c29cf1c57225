/*
 * Labels a certificate CA, EE or ROOT from its constraints. The older extension, found by
 * comparing its object identifier bytes, is preferred: its value must be exactly one DER sequence
 * whose first element is a one-byte bit string, read by its top two bits. Without it, the standard
 * basic constraints are decoded through OpenSSL and their ca flag decides. A CA whose issuer and
 * subject names have identical DER becomes ROOT, and anything left without a label, a null
 * certificate included, is EE.
 */
#include "store/ClassifyCertificate.h"

#include <openssl/asn1t.h>
#include <openssl/objects.h>

#include <cstring>

#include "util/OpenSslDeleters.h"

namespace {

// DER content of the object identifier 2.5.29.10, which OpenSSL has no NID for.
constexpr unsigned char kOldBasicConstraints[] = {0x55, 0x1D, 0x0A};

// Frees each element of the parsed sequence and then the stack itself.
struct Asn1SequenceDeleter {
    void operator()(ASN1_SEQUENCE_ANY* sequence) const {
        sk_ASN1_TYPE_pop_free(sequence, ASN1_TYPE_free);
    }
};

X509_EXTENSION* FindOldBasicConstraints(X509* certificate) {
    const int count = X509_get_ext_count(certificate);
    for (int i = 0; i < count; ++i) {
        X509_EXTENSION* extension = X509_get_ext(certificate, i);
        const ASN1_OBJECT* object = X509_EXTENSION_get_object(extension);
        if (OBJ_length(object) == sizeof(kOldBasicConstraints) &&
            std::memcmp(OBJ_get0_data(object), kOldBasicConstraints,
                        sizeof(kOldBasicConstraints)) == 0) {
            return extension;
        }
    }
    return nullptr;
}

// SEQUENCE { subjectType BIT STRING, ... }: the label from a one-byte subject type, else none.
std::string LabelFromOldConstraints(X509_EXTENSION* extension) {
    const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(extension);
    const unsigned char* cursor = ASN1_STRING_get0_data(value);
    const unsigned char* end = cursor + ASN1_STRING_length(value);
    std::unique_ptr<ASN1_SEQUENCE_ANY, Asn1SequenceDeleter> sequence(
        d2i_ASN1_SEQUENCE_ANY(nullptr, &cursor, ASN1_STRING_length(value)));
    // cursor != end rejects a value with bytes after the sequence, and an empty sequence has no
    // subject type to read.
    if (!sequence || cursor != end || sk_ASN1_TYPE_num(sequence.get()) < 1) return {};
    const ASN1_TYPE* subjectType = sk_ASN1_TYPE_value(sequence.get(), 0);
    if (subjectType->type != V_ASN1_BIT_STRING ||
        ASN1_STRING_length(subjectType->value.bit_string) != 1) {
        return {};
    }
    const unsigned char bits = ASN1_STRING_get0_data(subjectType->value.bit_string)[0];
    // The top bit wins over the next one: 0xC0 gives CA, 0x40 gives EE, and 0x00 gives no label,
    // which ClassifyCertificate turns into EE.
    if (bits & 0x80) return "CA";
    if (bits & 0x40) return "EE";
    return {};
}

std::string LabelFromBasicConstraints(X509* certificate) {
    int critical = 0;
    UniqueBasicConstraints constraints(static_cast<BASIC_CONSTRAINTS*>(
        X509_get_ext_d2i(certificate, NID_basic_constraints, &critical, nullptr)));
    // A missing or undecodable extension gives no label; a decoded one with ca false gives EE.
    if (!constraints) return {};
    return constraints->ca ? "CA" : "EE";
}

bool SameDerName(const X509_NAME* first, const X509_NAME* second) {
    const unsigned char* firstDer = nullptr;
    const unsigned char* secondDer = nullptr;
    std::size_t firstLength = 0;
    std::size_t secondLength = 0;
    if (X509_NAME_get0_der(first, &firstDer, &firstLength) != 1 ||
        X509_NAME_get0_der(second, &secondDer, &secondLength) != 1) {
        return false;
    }
    return firstLength == secondLength && std::memcmp(firstDer, secondDer, firstLength) == 0;
}

}  // namespace

std::string ClassifyCertificate(X509* certificate) {
    if (certificate == nullptr) return "EE";
    std::string label;
    // When the older extension is present its result stands even if empty; basic constraints are
    // then not consulted.
    if (X509_EXTENSION* old = FindOldBasicConstraints(certificate)) {
        label = LabelFromOldConstraints(old);
    } else {
        label = LabelFromBasicConstraints(certificate);
    }
    if (label == "CA" &&
        SameDerName(X509_get_issuer_name(certificate), X509_get_subject_name(certificate))) {
        label = "ROOT";
    }
    return label.empty() ? "EE" : label;
}
