#pragma once
// The user's profile folder, page paths with the "[@user]" template, restricted folders and files.

#include <cstdint>
#include <string>
#include <string_view>

#include "util/UniqueFd.h"

// $HOME, else the passwd entry's home folder; empty when neither is known.
std::string GetProfileFolder();

// Every "[@user]" replaced by the profile folder, every backslash turned into "/".
std::string ExpandUserPath(std::string_view path);

// Creates the last component of the path with mode 0700 (parents must exist); true when the
// folder exists afterwards. An existing folder keeps its permissions.
bool CreateSecureDirectory(const std::u16string& path);

// Opens an existing file for reading; never creates it. Invalid on failure.
UniqueFd OpenFileSecure(const std::u16string& path);

// Writes the bytes to the path atomically: a temporary file in the same folder (mode 0600),
// synced and renamed over the target. False (and the target untouched) on any failure.
bool ReplaceFileAtomically(const std::string& path, const std::uint8_t* data, std::size_t count);

// Makes the folder's entries (a rename just done in it) durable; failures are ignored.
void SyncFolder(const std::string& folder);
