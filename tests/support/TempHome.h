#pragma once
// A temporary folder used as HOME for the duration of a test, so that the log, the NSS database
// and "[@user]" paths never touch the real user's files.

#include <cstdint>
#include <string>
#include <vector>

class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& relative) const { return m_path + "/" + relative; }

private:
    std::string m_path;
    std::string m_previousHome;
    bool m_hadHome = false;
};

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
// Permission bits of a file or folder (e.g. 0700), or -1 when it does not exist.
int FileMode(const std::string& path);
