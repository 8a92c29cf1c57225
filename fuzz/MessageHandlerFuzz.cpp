// Whole web-message texts from the page, through the bridge's handler with a scripted window:
// dialogs are cancelled and questions answered no. A fatal exit ends that input cleanly. The
// process runs with HOME in a private temporary folder (see scripts/fuzz).
#include <cstddef>
#include <cstdint>
#include <string>

#include "TovixUtil.h"
#include "bridge/MessageHandler.h"
#include "host/ScriptedWindow.h"
#include "log/Logger.h"
#include "util/BuildSettings.h"
#include "util/ProductVersion.h"
#include "util/TextCodec.h"
#include "util/UserPaths.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    Logger::Init(Wide(GetProfileFolder() + "/.durozuv/durozuv.log"));
    CurrentProductVersion = ReadProductVersion();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string message;
    try {
        message = TovixUtil::DecodeUtf8(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const std::exception&) {
        return 0;  // the browser only ever hands over valid text
    }
    ScriptedWindow window;
    OnWebMessageReceived(window, BuildSettings::PortalBaseUrl, message);
    return 0;
}
