/*
 * Turns an X509 certificate into the text fields of a CertRecord. BuildCertRecord sets each key
 * from helpers that read the subject and issuer names, the serial, the validity times and the
 * SHA-1 thumbprint. Value and Set wrap the map, and Value uses heterogeneous lookup so string_view
 * keys need no copy. Exceptions from the name, time and DER helpers pass straight out of
 * BuildCertRecord, and the keys set before the throw stay in the record.
 */
#include "cert/CertRecord.h"

#include <openssl/bn.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <vector>

#include "cert/CertDigest.h"
#include "util/IntegerText.h"
#include "util/OpenSslDeleters.h"

namespace {

// What reading a malformed time as a whole number does: a text that does not start with a
// number, or whose number does not fit into 32 bits, is an error; any other number gives no time.
std::string MalformedTimeText(const std::string& text) {
    LeadingInteger(text);
    return {};
}

// The leading digits of a certificate time, when the text starts with `count` digits followed by
// anything but a line break (what "^(\d{2}){n}.*$" accepts).
bool HasLeadingDigits(const std::string& text, std::size_t count) {
    if (text.size() < count) return false;
    for (std::size_t i = 0; i < count; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    // For example, "240315083000Z" passes with a count of 12 because it has 12 digits and no line
    // break after them.
    return text.find_first_of("\r\n", count) == std::string::npos;
}

int Digits(const std::string& text, std::size_t position, std::size_t count) {
    // HasLeadingDigits has already checked that the digits are there, so stoi reads a 2- or
    // 4-digit slice at a known position.
    return std::stoi(text.substr(position, count));
}

}  // namespace

const std::string& CertRecord::Value(std::string_view key) const {
    // The static empty string keeps the returned reference valid after the call when the key is
    // missing.
    static const std::string empty;
    const auto found = values.find(key);
    return found == values.end() ? empty : found->second;
}

void CertRecord::Set(std::string_view key, std::string value) {
    // insert_or_assign replaces the value of a key that was already set.
    values.insert_or_assign(std::string(key), std::move(value));
}

std::string CertTimeToLocalText(const ASN1_TIME* time) {
    if (time == nullptr) return {};
    const std::string text(reinterpret_cast<const char*>(ASN1_STRING_get0_data(time)),
                           static_cast<std::size_t>(ASN1_STRING_length(time)));
    std::tm fields{};
    std::size_t position = 0;
    switch (ASN1_STRING_type(time)) {
        case V_ASN1_UTCTIME:
            if (!HasLeadingDigits(text, 12)) return MalformedTimeText(text);
            fields.tm_year = 2000 + Digits(text, 0, 2);  // no 1950 pivot: 99 is 2099
            position = 2;
            break;
        case V_ASN1_GENERALIZEDTIME:
            if (!HasLeadingDigits(text, 14)) return MalformedTimeText(text);
            fields.tm_year = Digits(text, 0, 4);
            position = 4;
            break;
        default:
            return {};
    }
    // Only GeneralizedTime can reach this check, since a UTCTime year is always 2000 or later.
    if (fields.tm_year <= 1900) return {};
    fields.tm_year -= 1900;
    // For example, UTCTime "240315083000Z" gives year 2024, month index 2, day 15 and time
    // 08:30:00 UTC. In a UTC+8 zone the formatted result is "20240315163000".
    fields.tm_mon = Digits(text, position, 2) - 1;
    fields.tm_mday = Digits(text, position + 2, 2);
    fields.tm_hour = Digits(text, position + 4, 2);
    fields.tm_min = Digits(text, position + 6, 2);
    fields.tm_sec = Digits(text, position + 8, 2);
    // Whatever follows the digits (Z, fractions, an offset) is ignored: the digits are UTC.
    const std::time_t instant = ::timegm(&fields);
    std::tm local{};
    if (::localtime_r(&instant, &local) == nullptr) return {};
    char buffer[32] = {};
    if (std::strftime(buffer, sizeof buffer, "%Y%m%d%H%M%S", &local) == 0) return {};
    return buffer;
}

std::string NameEntryText(X509_NAME* name, int nid) {
    if (name == nullptr) return {};
    // The first call with a null buffer only returns the length. The second fills length plus one
    // bytes so the terminator fits.
    const int length = X509_NAME_get_text_by_NID(name, nid, nullptr, 0);
    if (length <= 0) return {};
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
    X509_NAME_get_text_by_NID(name, nid, buffer.data(), length + 1);
    return std::string(buffer.data());  // up to the first zero byte
}

std::string OneLineName(X509_NAME* name, int bufferSize) {
    std::vector<char> buffer(static_cast<std::size_t>(bufferSize), '\0');
    // A failed X509_NAME_oneline gives the empty text, which NameToCommaText then treats as a name
    // without entries.
    if (X509_NAME_oneline(name, buffer.data(), bufferSize) == nullptr) return {};
    return std::string(buffer.data());
}

std::string NameToCommaText(X509_NAME* name) {
    std::string text = OneLineName(name, 4096);
    // The erase drops the leading "/" of the one-line form before the remaining separators become
    // commas.
    if (text.empty()) throw std::out_of_range("invalid string position");
    text.erase(0, 1);
    for (char& c : text) {
        if (c == '/') c = ',';
    }
    return text;
}

std::string SerialHexText(X509* certificate) {
    // The serial goes through a BIGNUM to BN_bn2hex; both the number and the hex text are freed by
    // their owners, and either failure gives the empty text.
    const UniqueBignum number(ASN1_INTEGER_to_BN(X509_get_serialNumber(certificate), nullptr));
    if (!number) return {};
    const UniqueOpenSslText hex(BN_bn2hex(number.get()));
    return hex ? std::string(hex.get()) : std::string();
}

int BuildCertRecord(X509* certificate, CertRecord& record) {
    X509_NAME* subject = X509_get_subject_name(certificate);
    record.Set(CertRecordKey::CommonName, NameEntryText(subject, NID_commonName));
    record.Set(CertRecordKey::Subject, NameToCommaText(subject));
    record.Set(CertRecordKey::Serial, SerialHexText(certificate));
    record.Set(CertRecordKey::NotBefore, CertTimeToLocalText(X509_get0_notBefore(certificate)));
    record.Set(CertRecordKey::NotAfter, CertTimeToLocalText(X509_get0_notAfter(certificate)));
    record.Set(CertRecordKey::Issuer, NameToCommaText(X509_get_issuer_name(certificate)));
    record.Set(CertRecordKey::CertHash, CertThumbprint(certificate));
    // The result is always 0, because every failure here leaves the function as an exception.
    return 0;
}
