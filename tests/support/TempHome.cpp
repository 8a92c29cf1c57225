/*
 * Points HOME at a fresh folder for the lifetime of a TempHome and restores or removes the
 * previous value in the destructor; the free functions read, write and inspect files as raw bytes.
 */
#include "support/TempHome.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

TempHome::TempHome() {
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder with mode 0700, so the
    // pattern string itself becomes the path.
    std::string pattern = (std::filesystem::temp_directory_path() / "morvane-home-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
    if (const char* home = std::getenv("HOME")) {
        m_hadHome = true;
        m_previousHome = home;
    }
    ::setenv("HOME", m_path.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
}

TempHome::~TempHome() {
    std::error_code ignored;
    // Owner permissions are added back first because a test may have removed them, and remove_all
    // could not then delete the contents; errors are ignored since the destructor must not throw.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(m_path, ignored);
    if (m_hadHome) {
        ::setenv("HOME", m_previousHome.c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // The stream is checked after writing, so a failure to open and a failure to write both throw.
    if (!out) throw std::runtime_error("cannot write " + path);
}

int FileMode(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return -1;
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file
    // type bits.
    return static_cast<int>(info.st_mode & 07777);
}
