#pragma once
// Runs the headless host morvane-bridge as a separate process with the given messages on its
// standard input and collects what it printed.

#include <string>
#include <vector>

struct BridgeRunResult {
    std::vector<std::string> answers;  // one JSON text per line of standard output
    std::string errors;                // standard error
    int exitStatus = -1;
};

// The path of morvane-bridge comes from the MORVANE_BRIDGE_PATH compile definition.
BridgeRunResult RunBridge(const std::vector<std::string>& messages,
                          const std::vector<std::string>& arguments = {});
