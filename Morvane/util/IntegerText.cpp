/*
 * Reads the leading base-10 number with strtol and narrows it to int, failing the way std::stoi
 * fails.
 */
#include "util/IntegerText.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <stdexcept>

int LeadingInteger(const std::string& text) {
    const char* start = text.c_str();
    char* end = nullptr;
    // strtol sets ERANGE only on overflow and leaves errno alone otherwise, so a stale value must
    // be cleared first.
    errno = 0;
    const long value = std::strtol(start, &end, 10);
    if (end == start) throw std::invalid_argument("invalid stoi argument");
    if (errno == ERANGE || value < INT_MIN || value > INT_MAX) {
        throw std::out_of_range("stoi argument out of range");
    }
    return static_cast<int>(value);
}
