#pragma once
// CertInfoDto: the four-field certificate summary that the page receives as "certInfo".

#include <string>

struct CertInfoDto {
    CertInfoDto() = default;  // four empty texts: the summary of a failed read
    CertInfoDto(std::string notBefore, std::string notAfter, std::string serial, std::string cn);

    const std::string& NotBefore() const { return m_notBefore; }
    const std::string& NotAfter() const { return m_notAfter; }
    const std::string& Serial() const { return m_serial; }
    const std::string& CommonName() const { return m_cn; }

    // {"notBefore": "...", "notAfter": "...", "serial": "...", "cn": "..."}: this member order,
    // ", " between members, ": " after keys, the UTF-8 values as UTF-16 with only the quotation
    // mark, the backslash and control characters escaped. Throws when a value is not UTF-8.
    std::u16string ToJsonText() const;

  private:
    std::string m_notBefore;
    std::string m_notAfter;
    std::string m_serial;
    std::string m_cn;
};
