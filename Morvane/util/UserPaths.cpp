/*
 * Resolves the profile folder and page paths, creates owner-only folders, opens files for reading
 * and replaces files atomically. ReplaceFileAtomically writes a temporary file beside the target,
 * syncs it, renames it over the target and syncs the folder. UTF-16 paths are converted to UTF-8
 * before the system calls, and a failed conversion is reported as a failure rather than thrown.
 */
#include "util/UserPaths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "TovixUtil.h"

namespace {
constexpr std::string_view kUserTemplate = "[@user]";

std::string NativePath(const std::u16string& path) { return TovixUtil::WideToUtf8(path); }

std::string ParentFolder(const std::string& path) {
    const auto slash = path.find_last_of('/');
    // No slash means the current folder; a slash at position 0 means the root, so "/a" gives "/".
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t count) {
    while (count > 0) {
        const ssize_t written = ::write(fd, data, count);
        if (written < 0) {
            // A write interrupted by a signal is retried; a short write advances the pointer and
            // loops until every byte is out.
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

void SyncFolder(const std::string& folder) {
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) ::fsync(dir.Get());
}

std::string GetProfileFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 &&
        result != nullptr && result->pw_dir != nullptr) {
        return result->pw_dir;
    }
    return {};
}

std::string ExpandUserPath(std::string_view path) {
    const std::string profile = GetProfileFolder();
    std::string expanded(path);
    std::size_t from = 0;
    while ((from = expanded.find(kUserTemplate, from)) != std::string::npos) {
        expanded.replace(from, kUserTemplate.size(), profile);
        // Skips past the inserted profile, so a profile that contains the template is not expanded
        // again. With profile /home/u, "[@user]/a" becomes "/home/u/a".
        from += profile.size();
    }
    for (char& c : expanded) {
        if (c == '\\') c = '/';
    }
    return expanded;
}

bool CreateSecureDirectory(const std::u16string& path) {
    std::string native;
    try {
        native = NativePath(path);
    } catch (const std::exception&) {
        std::cerr << "Failed to create the directory." << std::endl;
        return false;
    }
    if (::mkdir(native.c_str(), 0700) == 0) {
        // mkdir's mode is filtered by the umask; the folder must be the user's only, whatever it
        // is.
        ::chmod(native.c_str(), 0700);
    } else {
        struct stat info {};
        // An existing path counts as success only when stat shows a directory; any other mkdir
        // error fails.
        if (errno != EEXIST || ::stat(native.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            std::cerr << "Failed to create the directory." << std::endl;
            return false;
        }
    }
    std::cout << "Directory created with secure permissions." << std::endl;
    return true;
}

UniqueFd OpenFileSecure(const std::u16string& path) {
    std::string native;
    try {
        native = NativePath(path);
    } catch (const std::exception&) {
        std::cerr << "Failed to open the file. Error: " << EINVAL << std::endl;
        return UniqueFd();
    }
    UniqueFd fd(::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd) {
        std::cerr << "Failed to open the file. Error: " << errno << std::endl;
        return fd;
    }
    std::cout << "File opened successfully with secure permissions." << std::endl;
    return fd;
}

bool ReplaceFileAtomically(const std::string& path, const std::uint8_t* data, std::size_t count) {
    const std::string folder = ParentFolder(path);
    std::string temporary = folder + "/.morvane-XXXXXX";
    // mkostemp fills in the XXXXXX in place, so temporary then holds the real name that rename and
    // unlink use.
    UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));  // created with mode 0600
    if (!fd) return false;
    // The chain stops at the first failure, and the close must also succeed before the rename is
    // tried.
    const bool written = ::fchmod(fd.Get(), 0600) == 0 && WriteAll(fd.Get(), data, count) &&
                         ::fsync(fd.Get()) == 0 && fd.Close();
    // On any failure the temporary file is removed, and the target, never renamed over, keeps its
    // old contents.
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    SyncFolder(folder);
    return true;
}
