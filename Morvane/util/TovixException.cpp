/*
 * Builds what() by converting the UTF-16 message to UTF-8; when that conversion fails, what()
 * gives the empty string.
 */
#include "util/TovixException.h"

#include "TovixUtil.h"

namespace {
std::string Utf8OrEmpty(const std::u16string& text) {
    try {
        return TovixUtil::WideToUtf8(text);
    } catch (const std::exception&) {
        return {};
    }
}
}  // namespace

TovixException::TovixException(const std::u16string& message)
    : std::runtime_error(Utf8OrEmpty(message)), m_message(message) {}
