/*
 * Holds the process-wide product version and reads the compiled-in one from BuildSettings.
 */
#include "util/ProductVersion.h"

#include "util/BuildSettings.h"

std::string CurrentProductVersion;

std::string ReadProductVersion() { return BuildSettings::ProductVersion; }
