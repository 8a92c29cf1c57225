/*
 * Tests the self-update helpers one at a time: parsing and comparing version text, deleting a
 * leftover file with retries, checking an Ed25519 signature of a downloaded file, and putting the
 * old program back when an install fails. Each test that touches files works inside its own
 * TempHome folder. Signatures come from key pairs that TestPublisherKey makes at run time, and one
 * test runs the tool at SIGN_RELEASE_PATH to check that its output is accepted. CompareVersions
 * reads the global CurrentProductVersion, so its test sets that global for each case and restores
 * it afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "UpdateTestKeys.h"
#include "support/TempHome.h"
#include "update/SelfUpdate.h"
#include "update/UpdateSignature.h"
#include "util/ProductVersion.h"
#include "util/TextCodec.h"
#include "util/TovixException.h"

namespace fs = std::filesystem;

// Each dot-separated piece is read the way std::stoi reads it: leading spaces and a sign are
// allowed and trailing junk is ignored, so " 3.-4.+5abc" gives {3, -4, 5}. An empty piece after
// the final dot is dropped, so "1.2." gives {1, 2}, and empty text gives no numbers.
TEST(ParseVersionTest, PiecesReadLikeStoi) {
    const std::pair<std::string, std::vector<int>> cases[] = {
        {"1.0.3.0", {1, 0, 3, 0}}, {"1.2.", {1, 2}}, {" 3.-4.+5abc", {3, -4, 5}},
        {"1.10", {1, 10}},         {"", {}},         {"7", {7}},
    };
    for (const auto& [text, numbers] : cases) EXPECT_EQ(ParseVersion(text), numbers) << text;
}

// An empty piece between two dots, a piece with no leading digit, or a number too big for int
// raises an exception with the listed text. An HTML error page served in place of a version fails
// the same way.
TEST(ParseVersionTest, BadPiecesRaiseTheStoiErrors) {
    const std::pair<std::string, std::string> cases[] = {
        {"<html><title>404</title></html>", "invalid stoi argument"},
        {"1..2", "invalid stoi argument"},
        {"1.x", "invalid stoi argument"},
        {"1.99999999999", "stoi argument out of range"},
    };
    for (const auto& [text, message] : cases) {
        try {
            ParseVersion(text);
            ADD_FAILURE() << text;
        } catch (const std::exception& error) {
            EXPECT_EQ(std::string(error.what()), message) << text;
        }
    }
}

TEST(CompareVersionsTest, MissingPlacesCountAsZero) {
    struct Case {
        const char* current;
        const char* server;
        int expected;
    };
    const Case cases[] = {
        {"1.0.0.0", "1.0.0.0", 0}, {"1.0.0.0", "1.0.0.1", 1},  {"1.2", "1.2.0", 0},
        {"1.9", "1.10", 1},        {"1.0.3.0", "1.0.2.9", -1}, {"1.0.3.0", "2", 1},
    };
    // The global is shared with other tests, so it is saved here and written back after the loop.
    const std::string saved = CurrentProductVersion;
    for (const Case& each : cases) {
        CurrentProductVersion = each.current;
        EXPECT_EQ(CompareVersions(each.server), each.expected)
            << each.current << " " << each.server;
    }
    CurrentProductVersion = saved;
}

// A 1 ms wait keeps all twenty attempts short.
TEST(DeleteFileWithRetryTest, RemovesTheFileOrGivesUpAfterTwentyAttempts) {
    TempHome home;
    WriteFileBytes(home / "durozuv.tmp", "old");
    DeleteFileWithRetry(home / "durozuv.tmp", std::chrono::milliseconds(1));
    EXPECT_FALSE(fs::exists(home / "durozuv.tmp"));
    // A second call on a path that is already gone returns without throwing.
    DeleteFileWithRetry(home / "durozuv.tmp", std::chrono::milliseconds(1));  // nothing there

    // A non-empty folder of that name cannot be unlinked, even by root.
    fs::create_directories(home / "stuck/durozuv.tmp/inside");
    const std::string stuck = home / "stuck/durozuv.tmp";
    try {
        // Every attempt fails on the folder, so the call gives up and throws a message that
        // carries the attempt count and the path.
        DeleteFileWithRetry(stuck, std::chrono::milliseconds(1));
        ADD_FAILURE() << "no exception";
    } catch (const TovixException& error) {
        EXPECT_EQ(error.Message(), Wide("嘗試刪除失敗(20/20): " + stuck));
    }
}

namespace {

// EVP_EncodeBlock writes 4 characters for every 3 input bytes plus a terminating NUL. The buffer
// of 2n+4 is always large enough: a 64-byte signature needs 89 and gets 132. The returned count
// excludes the NUL, so the text is cut to exactly that length.
std::string Base64Of(const std::string& bytes) {
    std::string text(bytes.size() * 2 + 4, '\0');
    const int size = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                     reinterpret_cast<const unsigned char*>(bytes.data()),
                                     static_cast<int>(bytes.size()));
    text.resize(static_cast<size_t>(size));
    return text;
}

// Turns the exception into a value the table can compare: nullopt means the signature was
// accepted. Any other exception type passes through and fails the test.
std::optional<std::string> SignatureFailure(const std::string& file, const std::string& signature,
                                            const std::string& publicKeyPem) {
    try {
        VerifyUpdateSignature(file, signature, publicKeyPem);
    } catch (const UpdateSignatureError& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

}  // namespace

// A signature is accepted either as the raw 64 bytes or as Base64 text wrapped in line breaks.
// Bytes signed by another key, or a signature of other bytes, give the mismatch text. Text that is
// not a signature of the right size gives the malformed text, and an empty or non-Ed25519 public
// key gives the no-key text.
TEST(VerifyUpdateSignatureTest, OnlyThePublishersSignatureOfTheseBytesPasses) {
    TempHome home;
    const std::string file = home / "client";
    const std::string content = "the new program";
    WriteFileBytes(file, content);
    const TestPublisherKey publisher;
    const TestPublisherKey stranger;
    const std::string raw = publisher.Sign(content);
    // The leading newline and trailing CRLF check that whitespace around Base64 text is ignored.
    const std::string base64 = "\n" + Base64Of(raw) + "\r\n";
    const std::string malformed = "Update signature is missing or malformed";
    const std::string mismatch = "Update signature does not match the downloaded file";
    const std::string noKey = "No valid Ed25519 update public key is configured";
    struct Case {
        const char* name;
        std::string signature;
        std::string key;
        std::optional<std::string> failure;
    };
    const Case cases[] = {
        {"raw bytes", raw, publisher.PublicPem(), std::nullopt},
        {"Base64 text", base64, publisher.PublicPem(), std::nullopt},
        {"signed by another key", stranger.Sign(content), publisher.PublicPem(), mismatch},
        {"signature of other bytes", publisher.Sign("other"), publisher.PublicPem(), mismatch},
        {"HTML error page", "<html><body>404</body></html>", publisher.PublicPem(), malformed},
        {"empty", "", publisher.PublicPem(), malformed},
        {"one byte short", raw.substr(1), publisher.PublicPem(), malformed},
        {"no key configured", raw, "", noKey},
        {"key of another algorithm", raw, TestPublisherKey("ED448").PublicPem(), noKey},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(SignatureFailure(file, each.signature, each.key), each.failure);
    }
}

TEST(VerifyUpdateSignatureTest, ReleasesSignedBySignReleaseAreAccepted) {
    TempHome home;
    const TestPublisherKey publisher;
    WriteFileBytes(home / "private.pem", publisher.PrivatePem());
    WriteFileBytes(home / "public.pem", publisher.PublicPem());
    WriteFileBytes(home / "client", std::string(100000, 'c'));
    // The tool takes the private key, the file and the public key, and must write client.sig
    // beside the file. Single quotes keep the temporary paths as single arguments, and its normal
    // output is discarded.
    const std::string command = std::string(SIGN_RELEASE_PATH) + " '" + (home / "private.pem") +
                                "' '" + (home / "client") + "' '" + (home / "public.pem") +
                                "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(SignatureFailure(home / "client", ReadFileBytes(home / "client.sig"),
                               publisher.PublicPem()),
              std::nullopt);
}

// Renaming a file across file systems fails, which forces the install to fail after the current
// program has been moved aside. The test checks that the program is back with its old bytes, that
// the backup path durozuv.tmp is gone, and that the start callback never ran.
TEST(InstallUpdateAndRestartTest, FailedMoveOfTheDownloadPutsTheProgramBack) {
    TempHome home;
    struct stat tmpStatus {
    }, shmStatus{};
    // The test only makes sense when the temporary folder and /dev/shm are on different devices,
    // so otherwise it is skipped.
    if (stat(home.Path().c_str(), &tmpStatus) != 0 || stat("/dev/shm", &shmStatus) != 0 ||
        tmpStatus.st_dev == shmStatus.st_dev) {
        GTEST_SKIP() << "needs /dev/shm on another file system";
    }
    // A download on another file system cannot be renamed into the program's folder.
    const std::string download = "/dev/shm/morvane-update-" + std::to_string(getpid());
    WriteFileBytes(download, "new");
    WriteFileBytes(home / "program", "old");
    bool started = false;
    try {
        InstallUpdateAndRestart(download, home / "durozuv.tmp", home / "program",
                                [&](const std::string&) { started = true; });
        ADD_FAILURE() << "no exception";
    } catch (const TovixException& error) {
        EXPECT_EQ(error.Message(), Wide("轉置新檔案失敗, 請手動重新下載用戶端軟體"));
    }
    // The download sits outside the TempHome folder, so it has to be removed by hand.
    fs::remove(download);
    EXPECT_FALSE(started);
    EXPECT_EQ(ReadFileBytes(home / "program"), "old");
    EXPECT_FALSE(fs::exists(home / "durozuv.tmp"));
}
