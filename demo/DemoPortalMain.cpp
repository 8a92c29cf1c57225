// morvane-demo-portal: serves the demo portal on loopback until interrupted.
//   --port N            the port (default: the one of the portal base URL, 18443)
//   --update-folder DIR  what the update endpoints publish (default: demo/update)

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include "DemoPortal.h"
#include "util/BuildSettings.h"

namespace {

DemoPortal* g_portal = nullptr;

void StopOnSignal(int) {
    if (g_portal != nullptr) g_portal->Stop();
}

}  // namespace

int main(int argc, char** argv) {
    DemoPortalOptions options;
    options.updateFolder = MORVANE_DEMO_UPDATE_DIR;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--port" && i + 1 < argc) {
            options.port = std::atoi(argv[++i]);
        } else if (argument == "--update-folder" && i + 1 < argc) {
            options.updateFolder = argv[++i];
        } else {
            std::cerr << "usage: morvane-demo-portal [--port N] [--update-folder DIR]\n";
            return 2;
        }
    }
    DemoPortal portal(options);
    g_portal = &portal;
    std::signal(SIGINT, StopOnSignal);
    std::signal(SIGTERM, StopOnSignal);
    std::cout << "Demo portal on http://" << options.host << ":" << options.port
              << "/Tovix (the program opens " << BuildSettings::PortalBaseUrl << ")" << std::endl;
    if (!portal.Run()) {
        std::cerr << "cannot listen on " << options.host << ":" << options.port
                  << " (is another demo portal running?)" << std::endl;
        return 1;
    }
    return 0;
}
