#pragma once
// The program's own exception: a UTF-16 message, with its UTF-8 form returned by what().

#include <stdexcept>
#include <string>

class TovixException : public std::runtime_error {
public:
    explicit TovixException(const std::u16string& message);
    const std::u16string& Message() const noexcept { return m_message; }

private:
    std::u16string m_message;
};
