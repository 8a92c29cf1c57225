/*
 * Tests the user-path helpers: the profile folder taken from HOME, expansion of the case-sensitive
 * [@user] template with backslash conversion, private directory creation, and opening only
 * existing files. Each test starts from a TempHome, and some repoint HOME with setenv before
 * calling a helper.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/TempHome.h"
#include "util/TextCodec.h"
#include "util/UserPaths.h"

TEST(UserPaths, ProfileFolderIsHomeAsItsBytes) {
    TempHome home;
    EXPECT_EQ(GetProfileFolder(), home.Path());
    const std::string chinese = home / "使用者";
    ::setenv("HOME", chinese.c_str(), 1);
    EXPECT_EQ(GetProfileFolder(), chinese);  // non-ASCII folders are kept whole
}

TEST(UserPaths, ExpandUserPathReplacesEveryTemplateAndBackslash) {
    TempHome home;
    const std::string h = home.Path();
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"[@user]/Documents/a.pfx", h + "/Documents/a.pfx"},
        {"[@user]\\certs\\a.pfx", h + "/certs/a.pfx"},
        {"[@user]/x/[@user]", h + "/x/" + h},
        {"[@USER]/a.pfx", "[@USER]/a.pfx"},
        {"/plain/path", "/plain/path"},
        {"", ""},
    };
    // Streaming c.in names the failing input.
    for (const auto& c : cases) EXPECT_EQ(ExpandUserPath(c.in), c.out) << c.in;
}

TEST(UserPaths, TemplateInsideTheProfileFolderIsNotExpandedAgain) {
    TempHome home;
    const std::string odd = home / "[@user]";
    ::setenv("HOME", odd.c_str(), 1);
    // Expansion is single pass, so the [@user] inside the inserted folder stays literal.
    EXPECT_EQ(ExpandUserPath("[@user]/a"), odd + "/a");
}

TEST(UserPaths, CreateSecureDirectoryIsPrivateAndKeepsExistingFolders) {
    TempHome home;
    // A zero umask makes the expected 0700 come from the function itself; the old mask is restored
    // next.
    const mode_t previous = ::umask(0);
    EXPECT_TRUE(CreateSecureDirectory(Wide(home / "new")));
    ::umask(previous);
    EXPECT_EQ(FileMode(home / "new"), 0700);

    ::mkdir((home / "open").c_str(), 0755);
    ::chmod((home / "open").c_str(), 0755);
    // An existing folder counts as success and keeps its 0755 mode.
    EXPECT_TRUE(CreateSecureDirectory(Wide(home / "open")));
    EXPECT_EQ(FileMode(home / "open"), 0755);

    // A missing parent fails, so intermediate folders are not created.
    EXPECT_FALSE(CreateSecureDirectory(Wide(home / "missing/child")));
    WriteFileBytes(home / "file", "x");
    EXPECT_FALSE(CreateSecureDirectory(Wide(home / "file")));
}

TEST(UserPaths, OpenFileSecureOpensOnlyExistingFiles) {
    TempHome home;
    WriteFileBytes(home / "a.pfx", "data");
    EXPECT_TRUE(OpenFileSecure(Wide(home / "a.pfx")).Valid());
    EXPECT_FALSE(OpenFileSecure(Wide(home / "b.pfx")).Valid());
    // Mode -1 shows the failed open did not create the file.
    EXPECT_EQ(FileMode(home / "b.pfx"), -1);
}
