#pragma once
// The self-update check that runs once at start, when the browser controller exists: ask the
// portal for the current client version, and when it is newer download the new program,
// check its publisher signature, swap it in place of the running file, start it and quit.

#include <chrono>
#include <functional>
#include <string>

class BridgeWindow;

// Where the check talks to and what it acts on. The defaults are those of the real program;
// tests point them at a loopback server and a program copied into a temporary folder.
struct UpdateSettings {
    // The portal base URL; spaces are removed before use.
    std::string baseUrl;
    // The running program's file; "durozuv.dl" and "durozuv.tmp" live in its folder so that the
    // swap is a rename on one file system. Empty: the running program (/proc/self/exe).
    std::string programPath;
    // The publisher's Ed25519 public key (PEM) that every downloaded program must be signed by.
    std::string publicKeyPem;
    // Pause between two attempts to delete a file that is still in use.
    std::chrono::milliseconds retryWait{500};
    // Starts the new program with no arguments; throws on failure. Empty: posix_spawn.
    std::function<void(const std::string& programPath)> startProgram;

    // The settings of the real program: PortalBaseUrl, the running program, the compiled-in key.
    static UpdateSettings Defaults();
};

// Runs the whole check. Returns true when the program goes on with its start. Returns false
// when it must not: after an update was installed and the new program started (window.Close()
// has been called to quit), or after a failure (window.ShowErrorAndQuit(text) has been called).
bool RunStartupUpdateCheck(BridgeWindow& window);
bool RunStartupUpdateCheck(BridgeWindow& window, const UpdateSettings& settings);
