#pragma once
// Reading decimal numbers out of texts from certificates and servers.

#include <string>

// The leading decimal number of the text, read as std::stoi reads it (blanks, a sign, digits;
// the rest ignored). Throws std::invalid_argument("invalid stoi argument") when the text does not
// start with a number and std::out_of_range("stoi argument out of range") when it does not fit
// into an int: the texts the callers' messages carry, the same on every standard library.
int LeadingInteger(const std::string& text);
