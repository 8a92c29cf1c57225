/*
 * Checks the file helpers of TovixUtil in a TempHome folder: making chains of private folders,
 * writing a private file in place of any old one, and deleting a file named by a Big5 path.
 * Failures are not thrown; each call records an error code and message in Status(), which the
 * tests read after each call.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "TovixUtil.h"
#include "support/TempHome.h"

namespace {
void Write(TovixUtil& util, const std::string& path, const std::string& bytes) {
    util.WriteFileData(path, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}
// Counts only the top-level entries of the folder, to show that nothing extra was left in it.
std::size_t EntriesIn(const std::string& folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
    return count;
}
}  // namespace

// Only the path parts that are followed by a slash become folders, each with mode 0700, so a last
// part with no slash is not created. FileMode gives -1 for a path that does not exist.
TEST(SecureFiles, CreateFolderChainCreatesOnlyFoldersBeforeASlash) {
    TempHome home;
    TovixUtil util;
    util.CreateFolderChain(home / "certs/new/");
    EXPECT_EQ(FileMode(home / "certs"), 0700);
    EXPECT_EQ(FileMode(home / "certs/new"), 0700);
    util.CreateFolderChain(home / "other/new");
    EXPECT_EQ(FileMode(home / "other"), 0700);
    EXPECT_EQ(FileMode(home / "other/new"), -1);
    // Only "ok" is made before the part that is not UTF-8, and no error is recorded.
    util.CreateFolderChain(home / "ok/\xFF/x");  // stops silently at a prefix that is not UTF-8
    EXPECT_EQ(FileMode(home / "ok"), 0700);
    EXPECT_EQ(util.Status().errorCode, 0);
}

TEST(SecureFiles, WriteFileDataCreatesFoldersAndAPrivateFile) {
    TempHome home;
    TovixUtil util;
    // Missing parent folders are made with mode 0700, and the file itself gets 0600.
    Write(util, home / "a/b/c.pfx", "pfx bytes");
    EXPECT_EQ(util.Status().errorCode, 0);
    EXPECT_EQ(ReadFileBytes(home / "a/b/c.pfx"), "pfx bytes");
    EXPECT_EQ(FileMode(home / "a/b/c.pfx"), 0600);
    EXPECT_EQ(FileMode(home / "a/b"), 0700);
}

TEST(SecureFiles, WriteFileDataReplacesTheWholeContent) {
    TempHome home;
    WriteFileBytes(home / "c.pfx", std::string(1000, 'o'));
    TovixUtil util;
    Write(util, home / "c.pfx", "new");
    EXPECT_EQ(ReadFileBytes(home / "c.pfx"), "new");
    EXPECT_EQ(EntriesIn(home.Path()), 1U);  // no temporary file left behind
}

// A regular file where a parent folder should be makes the write fail with 1214001 and the Chinese
// message.
TEST(SecureFiles, FailedWriteLeavesTheOldFileAndGives1214001) {
    TempHome home;
    WriteFileBytes(home / "blocker", "a file, not a folder");
    TovixUtil util;
    Write(util, home / "blocker/c.pfx", "new");
    EXPECT_EQ(util.Status().errorCode, 1214001);
    EXPECT_EQ(util.Status().errorMsg, "開啟檔案寫入資料失敗");

    // The target is a folder: it cannot be replaced, and it stays as it is.
    ::mkdir((home / "folder.pfx").c_str(), 0700);
    WriteFileBytes(home / "folder.pfx/inner", "keep");
    TovixUtil second;
    Write(second, home / "folder.pfx", "new");
    EXPECT_EQ(second.Status().errorCode, 1214001);
    EXPECT_EQ(ReadFileBytes(home / "folder.pfx/inner"), "keep");
    EXPECT_EQ(EntriesIn(home.Path()), 2U);
}

// A non-UTF-8 byte in a folder part gives 1214003, while one in the file name gives 1214001.
TEST(SecureFiles, WriteFileDataWithAPathThatIsNotUtf8) {
    TempHome home;
    TovixUtil folder;
    Write(folder, home / "\xFF/c.pfx", "x");
    EXPECT_EQ(folder.Status().errorCode, 1214003);
    TovixUtil file;
    Write(file, home / "c\xFF.pfx", "x");
    EXPECT_EQ(file.Status().errorCode, 1214001);
}

TEST(SecureFiles, DeleteDataFileTakesBig5Paths) {
    TempHome home;
    WriteFileBytes(home / "憑證.pfx", "x");
    TovixUtil util;
    // The path is given in Big5, so the helper must convert it before deleting.
    util.DeleteDataFile(TovixUtil::Utf8ToBig5(home / "憑證.pfx"));
    EXPECT_EQ(util.Status().errorCode, 0);
    EXPECT_EQ(FileMode(home / "憑證.pfx"), -1);

    // Deleting a path that is already gone records 1214002 with its message.
    util.DeleteDataFile(TovixUtil::Utf8ToBig5(home / "憑證.pfx"));
    EXPECT_EQ(util.Status().errorCode, 1214002);
    EXPECT_EQ(util.Status().errorMsg, "刪除資料失敗");
}
