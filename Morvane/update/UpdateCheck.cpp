/*
 * Drives the start-up update: RunUpdateSteps calls the SelfUpdate steps in order and returns
 * whether a new program took over, and RunStartupUpdateCheck turns that into the caller's go-on
 * flag, closing the window after an install. Every exception from the steps is caught there,
 * logged and shown through ShowErrorAndQuit.
 */
#include "update/UpdateCheck.h"

#include "bridge/BridgeWindow.h"
#include "log/Logger.h"
#include "update/SelfUpdate.h"
#include "util/BuildSettings.h"
#include "util/ProductVersion.h"
#include "util/TextCodec.h"
#include "util/TovixException.h"

namespace {

// The check's steps in their order. Returns true when a new program was installed and started.
bool RunUpdateSteps(const UpdateSettings& settings) {
    Logger::Info(Wide("查詢 Server Version"));
    // The server version is fetched before any file is touched, so an unreachable portal fails the
    // check without deleting the backup.
    const std::string serverVersion = GetServerVersion(settings.baseUrl);
    const std::string programPath =
        settings.programPath.empty() ? RunningProgramPath() : settings.programPath;
    // The folder keeps its trailing slash; a path with no slash gives an empty folder, since npos
    // + 1 wraps to 0, and both file names are then relative to the working directory.
    const std::string folder = programPath.substr(0, programPath.find_last_of('/') + 1);
    const std::string downloadPath = folder + "durozuv.dl";
    const std::string backupPath = folder + "durozuv.tmp";

    // The backup the previous install renamed aside is removed on every start, whether or not a
    // newer version exists.
    DeleteFileWithRetry(backupPath, settings.retryWait);
    LoadProductVersion();
    Logger::Info(Wide("執行版號比對"));
    if (CompareVersions(serverVersion) <= 0) return false;

    Logger::Info(Wide("=== 發現新版本, 開始更新 ==="));
    Logger::Info(Wide("伺服器版本: ") + NarrowToWide(serverVersion) + Wide(" ,目前版本: ") +
                 NarrowToWide(CurrentProductVersion));
    DeleteFileWithRetry(downloadPath, settings.retryWait);
    const std::string fileUrl = GetUpdateFileUrl(settings.baseUrl);
    DownloadUpdate(downloadPath, fileUrl, settings.publicKeyPem);
    // The default spawns the program and discards its process id.
    const auto startProgram = settings.startProgram
                                  ? settings.startProgram
                                  : [](const std::string& path) { SpawnProgram(path); };
    InstallUpdateAndRestart(downloadPath, backupPath, programPath, startProgram);
    Logger::Info(Wide("update success"));
    return true;
}

}  // namespace

UpdateSettings UpdateSettings::Defaults() {
    UpdateSettings settings;
    settings.baseUrl = BuildSettings::PortalBaseUrl;
    settings.publicKeyPem = BuildSettings::UpdatePublicKeyPem;
    return settings;
}

bool RunStartupUpdateCheck(BridgeWindow& window) {
    return RunStartupUpdateCheck(window, UpdateSettings::Defaults());
}

bool RunStartupUpdateCheck(BridgeWindow& window, const UpdateSettings& settings) {
    std::u16string failure;
    try {
        // No newer version means go on; after an install the window is closed and this program
        // must stop.
        if (!RunUpdateSteps(settings)) return true;
        window.Close();
        return false;
    } catch (const TovixException& error) {
        failure = Wide("發生錯誤: ") + error.Message();
    } catch (const std::exception& error) {
        failure = Wide("發生非預期錯誤: ") + NarrowToWide(error.what());
    } catch (...) {
        failure = Wide("發生非預期的未知錯誤");
    }
    Logger::Error(failure);
    window.ShowErrorAndQuit(failure);
    return false;
}
