/*
 * Measures how long the program takes from being spawned until the demo portal records its page
 * load, and compares that with a bare web view opening the same launch URL. StartToLoad spawns one
 * process, polls the portal's list of loads for the entry that this run adds, then stops the
 * child. The test warms both programs once, then runs each of them seven times and compares the
 * fastest runs. Environment variables set in the test process reach both children through environ.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "DemoPortal.h"
#include "cert/IdentityCode.h"
#include "support/TempHome.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Time from starting the program to the portal page's load beacon, in milliseconds; -1 when the
// page never reported.
double StartToLoad(DemoPortal& portal, const std::vector<std::string>& command) {
    // Loads already recorded before the spawn; the first entry past this index is the one this run
    // caused.
    const std::size_t before = portal.PageLoads().size();
    std::vector<char*> argv;
    for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    const Clock::time_point started = Clock::now();
    pid_t child = 0;
    // A failed spawn returns -1 at once, since there is no child to stop or wait for.
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    double elapsed = -1;
    // Polls every 2 ms for up to 60 s, so a measured time is accurate to a few milliseconds.
    while (Clock::now() - started < std::chrono::seconds(60)) {
        const auto loads = portal.PageLoads();
        if (loads.size() > before) {
            elapsed = std::chrono::duration<double, std::milli>(loads[before] - started).count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
    return elapsed;
}

// The fastest run: the one least disturbed by whatever else the machine was doing.
double Fastest(const std::vector<double>& values) {
    // Needs at least one value; the test always passes seven.
    return *std::min_element(values.begin(), values.end());
}

}  // namespace

TEST(StartupTime, WindowLoadsThePortalWithinOnePointThreeTimesABareWebView) {
    TempHome home;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 1);
    if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    const std::string updates = home / "update";
    DemoPortalOptions options;
    options.updateFolder = updates;
    ::mkdir(updates.c_str(), 0700);
    WriteFileBytes(updates + "/version", "1.0.3.0");
    DemoPortal portal(options);
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    // Start fails while another test's portal holds the port, so it is retried every 200 ms for up
    // to two minutes.
    while (!portal.Start()) {
        ASSERT_LT(Clock::now(), deadline) << "the demo portal's port stays in use";
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }

    const std::vector<std::string> window = {MORVANE_PROGRAM_PATH};
    const std::vector<std::string> bare = {BARE_WEBVIEW_PATH, DemoLaunchUrl(LaunchVerifyNo())};
    // One unmeasured start of each warms the file cache and creates the window's profile.
    ASSERT_GT(StartToLoad(portal, window), 0);
    ASSERT_GT(StartToLoad(portal, bare), 0);
    std::vector<double> windowTimes;
    std::vector<double> bareTimes;
    // Bare and window runs alternate, so a slow spell of the machine falls on both series.
    for (int run = 0; run < 7; ++run) {
        bareTimes.push_back(StartToLoad(portal, bare));
        windowTimes.push_back(StartToLoad(portal, window));
        ASSERT_GT(bareTimes.back(), 0);
        ASSERT_GT(windowTimes.back(), 0);
    }
    // For example, 650 ms against 520 ms gives 1.25, which passes the limit of 1.3 below.
    const double ratio = Fastest(windowTimes) / Fastest(bareTimes);
    std::printf(
        "start to portal page loaded (fastest of 7): morvane %.0f ms, bare "
        "QWebEngineView %.0f ms, ratio %.2f\n",
        Fastest(windowTimes), Fastest(bareTimes), ratio);
    // Stores the ratio in the test's result output as well as printing it.
    RecordProperty("ratio", std::to_string(ratio));
    EXPECT_LE(ratio, 1.3);
}
