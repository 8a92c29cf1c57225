// Measures HttpClient::DownloadFile on loopback against `curl -o` of the same body, side by side
// in one run, and the process's peak memory while it downloads. Prints both; exits 1 when the
// download is slower than 0.8x curl or the peak grows by 16 MB or more.
//   update_download_bench [MEGABYTES] [ROUNDS]      (defaults: 200 MB, 3 rounds)

#include <httplib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "update/HttpClient.h"

// Declared here so posix_spawnp can hand this process's environment (PATH included) on to curl.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The value of a "Vm..." line of /proc/self/status, in kB.
long StatusKilobytes(const std::string& field) {
    // Scans the status lines for one that starts with the field name and a colon; atol skips the
    // padding and stops at " kB", so "VmHWM:    5120 kB" gives 5120. The result is -1 when the
    // file cannot be read or the field is absent.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
    }
    return -1;
}

// Lets the next VmHWM reading show the peak from now on.
void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

double SecondsOf(const std::function<void()>& run) {
    const auto start = Clock::now();
    run();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// -s silences progress, -f makes an HTTP error status a non-zero exit, and --noproxy "*" keeps a
// proxy from the environment off the loopback request; the argument array ends with nullptr as
// posix_spawnp requires.
void RunCurl(const std::string& url, const std::string& path) {
    const char* arguments[] = {"curl", "-s",         "-f",        "--noproxy", "*",
                               "-o",   path.c_str(), url.c_str(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, "curl", nullptr, nullptr, const_cast<char**>(arguments), environ) !=
        0) {
        throw std::runtime_error("cannot start curl");
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A failure to start curl, an exit by signal or any non-zero exit throws, and main then counts
    // one failure.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("curl failed");
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0. With 0 rounds both bests stay at 1e9, the ratio is 1
    // and the speed check passes.
    const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    // Megabytes to bytes: 200 << 20 = 209,715,200.
    const size_t size = megabytes << 20;

    httplib::Server server;
    server.Get("/client", [size](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(
            size, "application/octet-stream", [](size_t, size_t length, httplib::DataSink& sink) {
                static const std::string pattern(65536, 'm');
                return sink.write(pattern.data(), std::min(length, pattern.size()));
            });
    });
    // Binds a free port on loopback and returns its number, so concurrent runs don't collide.
    const int port = server.bind_to_any_port("127.0.0.1");
    // Requests sent before the listener runs would be refused, hence the spin on is_running below.
    std::thread listener([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::yield();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/client";

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("update-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string ours = (folder / "httpclient.bin").string();
    const std::string theirs = (folder / "curl.bin").string();

    int failures = 0;
    try {
        // Constructing one client before the reset keeps whatever that construction touches inside
        // the "before" reading.
        HttpClient warmUp;
        ResetPeakMemory();
        const long before = StatusKilobytes("VmHWM");
        HttpClient().DownloadFile(url, ours);
        const long peak = StatusKilobytes("VmHWM");
        // file_size throws when the file is missing; the catch below then counts the failure.
        const bool complete = std::filesystem::file_size(ours) == size;
        std::printf("memory: peak RSS %ld kB before, %ld kB during a %zu MB download: +%ld kB%s\n",
                    before, peak, megabytes, peak - before, complete ? "" : " (file incomplete)");
        // Both readings are in kB, so 16 * 1024 is 16 MB: before 8000, peak 25000 gives +17000,
        // which fails.
        if (!complete || peak - before >= 16 * 1024) ++failures;

        double bestOurs = 1e9, bestCurl = 1e9;
        for (int round = 0; round < rounds; ++round) {
            // Alternating who goes first keeps the other's write-back from weighing on one side.
            std::filesystem::remove(ours);
            std::filesystem::remove(theirs);
            double curlSeconds = 0, ourSeconds = 0;
            const auto runCurl = [&] { curlSeconds = SecondsOf([&] { RunCurl(url, theirs); }); };
            const auto runOurs = [&] {
                ourSeconds = SecondsOf([&] { HttpClient().DownloadFile(url, ours); });
            };
            // Even rounds run curl first, odd rounds HttpClient first.
            if (round % 2 == 0) {
                runCurl();
                runOurs();
            } else {
                runOurs();
                runCurl();
            }
            std::printf("round %d: curl -o %.3f s, HttpClient %.3f s\n", round + 1, curlSeconds,
                        ourSeconds);
            // Only the fastest round of each side counts, so one slow round does not decide the
            // result.
            bestCurl = std::min(bestCurl, curlSeconds);
            bestOurs = std::min(bestOurs, ourSeconds);
        }
        // Above 1 means HttpClient was faster: curl 0.50 s against 0.60 s gives 0.83 and passes;
        // against 0.70 s it gives 0.71 and fails.
        const double ratio = bestCurl / bestOurs;
        std::printf("throughput: HttpClient %.0f MB/s, curl -o %.0f MB/s, ratio %.2fx\n",
                    megabytes / bestOurs, megabytes / bestCurl, ratio);
        if (ratio < 0.8) ++failures;
    } catch (const std::exception& error) {
        std::printf("failed: %s\n", error.what());
        ++failures;
    }
    // The listener only returns from listen_after_bind after stop, so the join must follow it.
    std::filesystem::remove_all(folder);
    server.stop();
    listener.join();
    return failures == 0 ? 0 : 1;
}
