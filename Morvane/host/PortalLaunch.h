#pragma once
// The portal launch: the launch URL, the command-line auto-login and the page scripts that keep
// the user on the portal page. Plain text work, no browser: the window runs what these build.

#include <array>
#include <string>
#include <string_view>

// Removes every U+0020 space and U+3000 ideographic space.
std::u16string RemoveSpaces(std::u16string_view text);

// Escapes a text for a single- or double-quoted script string: TAB, LF and CR as \t, \n, \r, a
// backslash before each quote and backslash; everything else is copied unchanged.
std::u16string EscapeForScript(std::u16string_view text);

// "scheme://host[:port]" of the portal base URL, written as a page's location.origin is
// (lower-case scheme and host, the port only when it is not the scheme's default).
std::string PortalOrigin();

// The portal base URL without spaces plus the launch query, the parameters in their fixed order
// and no value escaped.
std::u16string BuildLaunchUrl(std::u16string_view verifyNo, std::u16string_view identifyNo);

// The auto-login script for the user id and password (both already escaped for the script).
std::u16string AutoLoginScript(std::u16string_view escapedUser,
                               std::u16string_view escapedPassword);

// History pinning and the reload-key guard, in the order they run after every load.
const std::array<std::u16string, 2>& NavigationGuardScripts();

// The user id and password of the command line: the first and second run of non-blank
// characters of the words after the program name joined by single spaces. When a password is
// found its bytes are overwritten in argv, so the process list no longer shows it.
struct LaunchWords {
    std::string user;
    std::string password;
};
LaunchWords TakeLaunchWords(int argc, char** argv);
