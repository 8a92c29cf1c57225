/*
 * Writes a certificate summary as JSON text in UTF-16 by hand. ToJsonText appends the four members
 * in a fixed order through AppendMember, which writes the quoted key. AppendJsonString then
 * converts the UTF-8 value to UTF-16 and escapes it character by character.
 */
#include "cert/CertInfoDto.h"

#include <utility>

#include "util/TextCodec.h"

namespace {

void AppendJsonString(std::u16string& out, const std::string& utf8) {
    static constexpr char16_t digits[] = u"0123456789abcdef";
    out.push_back(u'"');
    // The conversion works per UTF-16 code unit. Characters above U+FFFF arrive as surrogate
    // pairs, which are copied through unchanged because both halves are at or above 0x20.
    for (const char16_t c : Utf8ToUtf16Le(utf8)) {
        switch (c) {
            case u'"':
                out += u"\\\"";
                break;
            case u'\\':
                out += u"\\\\";
                break;
            case u'\b':
                out += u"\\b";
                break;
            case u'\f':
                out += u"\\f";
                break;
            case u'\n':
                out += u"\\n";
                break;
            case u'\r':
                out += u"\\r";
                break;
            case u'\t':
                out += u"\\t";
                break;
            default:
                if (c < 0x20) {
                    out += u"\\u00";
                    out.push_back(digits[c >> 4]);
                    out.push_back(digits[c & 0x0F]);
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back(u'"');
}

// The key is written without escaping, so it must be a literal with no quote or backslash, as
// every caller here passes.
void AppendMember(std::u16string& out, const char16_t* key, const std::string& value) {
    out += u"\"";
    out += key;
    out += u"\": ";
    AppendJsonString(out, value);
}

}  // namespace

CertInfoDto::CertInfoDto(std::string notBefore, std::string notAfter, std::string serial,
                         std::string cn)
    : m_notBefore(std::move(notBefore)),
      m_notAfter(std::move(notAfter)),
      m_serial(std::move(serial)),
      m_cn(std::move(cn)) {}

std::u16string CertInfoDto::ToJsonText() const {
    std::u16string text = u"{";
    AppendMember(text, u"notBefore", m_notBefore);
    text += u", ";
    AppendMember(text, u"notAfter", m_notAfter);
    text += u", ";
    AppendMember(text, u"serial", m_serial);
    text += u", ";
    AppendMember(text, u"cn", m_cn);
    text += u"}";
    return text;
}
