/*
 * Checks that downloading a 200 MB file from a loopback server raises the process's peak resident
 * memory by under 16 MB, showing the body is streamed to disk rather than kept in memory. The peak
 * is read from VmHWM in /proc/self/status after resetting it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "LoopbackServer.h"
#include "support/TempHome.h"
#include "update/HttpClient.h"

namespace {

long PeakResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // A line like "VmHWM:   12345 kB" yields 12345: stol skips leading spaces and stops before
        // the unit.
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

}  // namespace

TEST(DownloadMemoryTest, TwoHundredMegabyteDownloadKeepsPeakMemoryFlat) {
    // 200 << 20 is 209715200 bytes.
    constexpr size_t kSize = size_t{200} << 20;
    TempHome home;
    LoopbackServer server;
    server.Routes().Get("/client", [](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(
            kSize, "application/octet-stream", [](size_t, size_t length, httplib::DataSink& sink) {
                static const std::string block(65536, 'm');
                // Each call sends at most 64 KiB, fewer when less remains.
                return sink.write(block.data(), std::min(length, block.size()));
            });
    });
    server.Start();
    const std::string url = server.BaseUrl() + "/client";
    HttpClient client;
    client.GetString(server.BaseUrl() + "/none");  // both sides past their first allocations

    // Writing 5 to clear_refs resets the peak to the current resident size.
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak is counted from here
    const long before = PeakResidentKilobytes();
    client.DownloadFile(url, home / "client");
    const long peak = PeakResidentKilobytes();
    std::printf("peak RSS before %ld kB, during the 200 MB download %ld kB (+%ld kB)\n", before,
                peak, peak - before);
    EXPECT_EQ(std::filesystem::file_size(home / "client"), kSize);
    // The bound is in kilobytes: 16384 kB is 16 MB.
    EXPECT_LT(peak - before, 16 * 1024);
}
