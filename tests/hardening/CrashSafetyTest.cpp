// Kills with SIGKILL at random points while a PFX file's password is being changed through
// morvane-bridge and while TovixUtil::WriteFileData rewrites a file: after every kill the file
// is the whole old one or the whole new one, never cut short, mixed or missing.
#include <gtest/gtest.h>

#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <thread>

#include "ChildProcess.h"
#include "FileWriteLoop.h"
#include "support/TempHome.h"
#include "support/TestPki.h"

using Json = nlohmann::json;

namespace {

// Both tests use this count: each one starts its child program this many times and kills each run
// once.
constexpr int kKillsPerOperation = 150;

// These deleters let std::unique_ptr hand each OpenSSL object to its own free function. For the
// certificate stack, sk_X509_pop_free frees every certificate and then the stack itself.
struct Pkcs12Free {
    void operator()(PKCS12* p) const { PKCS12_free(p); }
};
struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509StackFree {
    void operator()(STACK_OF(X509) * p) const { sk_X509_pop_free(p, X509_free); }
};

// True when the bytes are a whole PFX that opens with the password and holds the certificate
// with its own key.
bool OpensWith(const std::string& der, const std::string& password, const std::string& certDer) {
    // d2i_PKCS12 moves the cursor past the bytes it parsed. A PFX that parses but still has bytes
    // after it therefore fails the end check below, so a whole PFX with extra bytes on the end
    // counts as bad.
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
    std::unique_ptr<PKCS12, Pkcs12Free> pfx(
        d2i_PKCS12(nullptr, &cursor, static_cast<long>(der.size())));
    if (!pfx || cursor != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) {
        return false;
    }
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* extra = nullptr;
    const bool parsed = PKCS12_parse(pfx.get(), password.c_str(), &key, &cert, &extra) == 1;
    // The owners are made before the parse result is checked, so whatever PKCS12_parse handed out
    // is freed on every return path, including failure.
    std::unique_ptr<EVP_PKEY, PkeyFree> keyOwner(key);
    std::unique_ptr<X509, X509Free> certOwner(cert);
    std::unique_ptr<STACK_OF(X509), X509StackFree> extraOwner(extra);
    // X509_check_private_key makes sure the key in the file is the key of the certificate, not
    // just some key.
    if (!parsed || !key || !cert || X509_check_private_key(cert, key) != 1) return false;
    unsigned char* encoded = nullptr;
    // With a null output pointer, i2d_X509 allocates the buffer itself, which is why OPENSSL_free
    // follows the comparison.
    const int length = i2d_X509(cert, &encoded);
    const bool same =
        length > 0 && std::string(reinterpret_cast<char*>(encoded), length) == certDer;
    OPENSSL_free(encoded);
    return same;
}

// rfind with position 0 is a prefix test, so only names that begin with ".morvane-" are counted.
// The result is only printed, never asserted.
int LeftoverTemporaryFiles(const std::string& folder) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind(".morvane-", 0) == 0) ++count;
    }
    return count;
}

// The delay is uniform over whole microseconds, both ends included. For example, 120 gives a delay
// from 0 to 120000 µs.
std::chrono::microseconds RandomDelay(std::mt19937& random, int maxMilliseconds) {
    return std::chrono::microseconds(
        std::uniform_int_distribution<int>(0, maxMilliseconds * 1000)(random));
}

}  // namespace

TEST(CrashSafety, PfxPasswordChangeKilledAnywhereLeavesTheOldOrTheNewWholeFile) {
    TempHome home;
    const TestPki::TestCert leaf = TestPki::MakeCert({});
    const std::string certDer = leaf.Der();
    const std::string passwords[2] = {"crash-one", "crash-two"};
    std::filesystem::create_directories(home / "cert");
    const std::string path = home / "cert/change.pfx";
    WriteFileBytes(path, TestPki::MakePfx(leaf, passwords[0]));

    std::mt19937 random(7);
    // Holds the index into passwords of the password the file is known to open with. It is updated
    // only after a kill, from what the file turns out to hold.
    int current = 0;
    int badFiles = 0;
    std::size_t changesDone = 0;
    for (int kill = 0; kill < kKillsPerOperation; ++kill) {
        // A fresh bridge is started for each kill. The QueryPfxUserPath message selects the file
        // that the ChangePfxMima messages then work on.
        ChildProcess bridge({MORVANE_BRIDGE_PATH}, home / "stderr.txt");
        bridge.Send(Json{{"method", "QueryPfxUserPath"}, {"userPath", path}}.dump());
        for (int change = 0; change < 40; ++change) {
            // The old password alternates starting from current, so each change expects what the
            // change before it left. With current 1, the old passwords are 1, 0, 1, 0 and so on.
            const int from = (current + change) % 2;
            bridge.Send(Json{{"method", "ChangePfxMima"},
                             {"oldMima", passwords[from]},
                             {"newMima", passwords[1 - from]}}
                            .dump());
        }
        std::this_thread::sleep_for(RandomDelay(random, 120));
        bridge.Kill(SIGKILL);
        // An exit status of 128 + SIGKILL shows the kill ended the run, not an error or the end of
        // its work.
        ASSERT_EQ(bridge.Wait(), 128 + SIGKILL) << "the bridge ended before the kill";
        // The first answer belongs to QueryPfxUserPath, so it is subtracted. A run with no lines
        // adds 0 instead of letting the unsigned subtraction wrap.
        changesDone += bridge.LineCount() > 0 ? bridge.LineCount() - 1 : 0;

        // A missing file is read as empty, which OpensWith rejects, so a missing file counts as
        // bad.
        const std::string bytes = std::filesystem::exists(path) ? ReadFileBytes(path) : "";
        if (OpensWith(bytes, passwords[current], certDer)) continue;
        // A file that opens with the other password means a change finished before the kill. The
        // next round starts from that password.
        if (OpensWith(bytes, passwords[1 - current], certDer)) {
            current = 1 - current;
            continue;
        }
        ++badFiles;
        ADD_FAILURE() << "kill " << kill << " left a file of " << bytes.size()
                      << " bytes that opens with neither password";
        // The whole file is put back with the password the loop expects, so one bad round does not
        // make every later round fail.
        WriteFileBytes(path, TestPki::MakePfx(leaf, passwords[current]));
    }
    std::cout << "ChangePfxMima: " << kKillsPerOperation << " kills, " << changesDone
              << " changes answered before them, " << badFiles << " bad files, "
              << LeftoverTemporaryFiles(home / "cert") << " temporary files left behind"
              << std::endl;
    EXPECT_EQ(badFiles, 0);
    EXPECT_GT(changesDone, 0U) << "no kill came after a finished change";
}

TEST(CrashSafety, FileWriteKilledAnywhereLeavesTheOldOrTheNewWholeFile) {
    TempHome home;
    const std::string contents[2] = {FileWriteLoopContent(0), FileWriteLoopContent(1)};
    std::filesystem::create_directories(home / "data");
    const std::string path = home / "data/file.pfx";
    WriteFileBytes(path, contents[0]);

    std::mt19937 random(11);
    int badFiles = 0;
    std::size_t writesDone = 0;
    for (int kill = 0; kill < kKillsPerOperation; ++kill) {
        // The writer starts over from whichever content the file holds. Each output line it prints
        // stands for one write that completed.
        ChildProcess writer({FILE_WRITE_LOOP_PATH, path}, home / "stderr.txt");
        std::this_thread::sleep_for(RandomDelay(random, 40));
        writer.Kill(SIGKILL);
        // If the run ended before the kill, the writer's standard error is shown with the failure.
        ASSERT_EQ(writer.Wait(), 128 + SIGKILL) << ReadFileBytes(home / "stderr.txt");
        writesDone += writer.LineCount();

        const std::string bytes = std::filesystem::exists(path) ? ReadFileBytes(path) : "";
        // Only an exact match with one of the two contents passes. The contents differ in length
        // and in every byte, so a cut or mixed file never equals either.
        if (bytes == contents[0] || bytes == contents[1]) continue;
        ++badFiles;
        ADD_FAILURE() << "kill " << kill << " left " << bytes.size()
                      << " bytes that are neither content";
        // The file is reset to the first content so the next kill tests a whole starting file.
        WriteFileBytes(path, contents[0]);
    }
    std::cout << "WriteFileData: " << kKillsPerOperation << " kills, " << writesDone
              << " writes finished before them, " << badFiles << " bad files, "
              << LeftoverTemporaryFiles(home / "data") << " temporary files left behind"
              << std::endl;
    EXPECT_EQ(badFiles, 0);
    EXPECT_GT(writesDone, 0U) << "no kill came after a finished write";
}
