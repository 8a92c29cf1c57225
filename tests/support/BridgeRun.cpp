/*
 * Runs the bridge executable through the shell with the messages written one per line to a
 * temporary input file, then collects its standard output split into lines, its standard error and
 * its exit code. Every argument and path passes through Quote so it reaches the bridge as one
 * shell word, and the per-run folder is deleted before returning.
 */
#include "support/BridgeRun.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "support/TempHome.h"

namespace {
// An embedded single quote closes the quoted span, adds an escaped quote and reopens it, so it's
// becomes 'it'\''s', which the shell reads back unchanged.
std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}
}  // namespace

BridgeRunResult RunBridge(const std::vector<std::string>& messages,
                          const std::vector<std::string>& arguments) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("morvane-run-" + std::to_string(::getpid()) + "-" +
                         std::to_string(std::rand()));
    std::filesystem::create_directories(folder);
    std::string input;
    for (const auto& message : messages) input += message + "\n";
    WriteFileBytes((folder / "in").string(), input);

    std::string command = Quote(MORVANE_BRIDGE_PATH);
    for (const auto& argument : arguments) command += " " + Quote(argument);
    command += " <" + Quote((folder / "in").string()) + " >" + Quote((folder / "out").string()) +
               " 2>" + Quote((folder / "err").string());
    const int status = std::system(command.c_str());

    BridgeRunResult result;
    // A process ended by a signal has no exit code and is reported as -1.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream out(ReadFileBytes((folder / "out").string()));
    for (std::string line; std::getline(out, line);) result.answers.push_back(line);
    result.errors = ReadFileBytes((folder / "err").string());
    std::filesystem::remove_all(folder);
    return result;
}
