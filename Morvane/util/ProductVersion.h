#pragma once
// The program's product version: compiled in from the CMake project version.

#include <string>

// Process-wide; empty until the start-up sequence stores ReadProductVersion() in it.
extern std::string CurrentProductVersion;

// The compiled-in product version ("1.0.3.0" for this build).
std::string ReadProductVersion();
