/*
 * Checks the launch helpers one by one: space stripping, script escaping, the launch URL's
 * parameter order, the portal origin, the auto-login script's tail, and how user and password are
 * taken from argv. Argv rebuilds the kernel's single NUL-separated buffer, so the test can see
 * which bytes TakeLaunchWords overwrites.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "host/PortalLaunch.h"
#include "util/BuildSettings.h"
#include "util/TextCodec.h"

TEST(RemoveSpaces, DropsAsciiAndIdeographicSpacesOnly) {
    // Only ' ' and U+3000 are removed; the tab survives.
    EXPECT_EQ(RemoveSpaces(u" http://a b\u3000/Tovix \t"), u"http://ab/Tovix\t");
    EXPECT_EQ(RemoveSpaces(u""), u"");
}

TEST(EscapeForScript, EscapesQuotesBackslashesAndLineBreaks) {
    struct Case {
        std::u16string in;
        std::u16string out;
    };
    const std::vector<Case> cases = {
        {u"plain", u"plain"},
        {u"it's", u"it\\'s"},
        {u"say \"hi\"", u"say \\\"hi\\\""},
        {u"C:\\dir", u"C:\\\\dir"},
        {u"a\tb\nc\rd", u"a\\tb\\nc\\rd"},
        {std::u16string(u"x\x01y\u2028z", 5), std::u16string(u"x\x01y\u2028z", 5)},
        {u"密碼'\\", u"密碼\\'\\\\"},
    };
    // The explicit length 5 keeps the \x01 control character and U+2028 in the strings; both pass
    // through unescaped.
    for (const auto& c : cases) EXPECT_EQ(EscapeForScript(c.in), c.out);
}

TEST(LaunchUrl, CarriesTheParametersInTheirFixedOrderUnescaped) {
    // "ABC&D" appears as-is at the end, so parameter values are not URL-encoded.
    const std::u16string url = BuildLaunchUrl(u"000000000", u"ABC&D");
    EXPECT_EQ(url, Wide(BuildSettings::PortalBaseUrl) + u"/Tovix?openerOrigin=&BusinessNo=" +
                       Wide(BuildSettings::BusinessNumber) +
                       u"&ApiVersion=1.0&HashKeyNo=2&VerifyNo=000000000&ReturnParams=&MemberNo="
                       u"&RAFunc=TovixPFX&IdentifyNo=ABC&D");
}

TEST(PortalOrigin, IsWrittenAsThePageSeesItsOrigin) {
    EXPECT_EQ(PortalOrigin(), "http://127.0.0.1:18443");
}

TEST(AutoLoginScript, EndsWithTheTwoArgumentsAndChecksThePortalOrigin) {
    // The arguments are placed into the call verbatim, so the already-escaped "p\\'w" is not
    // escaped again.
    const std::u16string script = AutoLoginScript(u"alice", u"p\\'w");
    EXPECT_NE(script.find(u"'http://127.0.0.1:18443'"), std::u16string::npos);
    const std::u16string tail = u"})('alice','p\\'w');";
    ASSERT_GE(script.size(), tail.size());
    EXPECT_EQ(script.substr(script.size() - tail.size()), tail);
}

namespace {
// argv as the kernel lays it out: one buffer, words separated by NULs.
struct Argv {
    explicit Argv(const std::vector<std::string>& words) {
        for (const auto& word : words) {
            offsets.push_back(buffer.size());
            buffer += word;
            buffer.push_back('\0');
        }
        // Pointers are taken only after the buffer is complete, so no later append can reallocate
        // it and leave them dangling.
        for (const auto offset : offsets) pointers.push_back(buffer.data() + offset);
    }
    int Count() const { return static_cast<int>(pointers.size()); }
    std::string buffer;
    std::vector<std::size_t> offsets;
    std::vector<char*> pointers;
};
}  // namespace

TEST(LaunchWords, TakesTheFirstTwoRunsOfNonBlanksAndWipesThePassword) {
    struct Case {
        std::vector<std::string> argv;
        std::string user;
        std::string password;
        std::string bufferAfter;
    };
    using namespace std::string_literals;
    // The password's characters become NULs and other words stay intact. For example, the
    // 8-character "s3cr'et\\" leaves 10 NULs between "alice" and "extra", counting both
    // terminators. Blank runs inside one word split it into user and password. Empty or tab-only
    // words are skipped.
    const std::vector<Case> cases = {
        {{"morvane"}, "", "", "morvane\0"s},
        {{"morvane", "alice"}, "alice", "", "morvane\0alice\0"s},
        {{"morvane", "alice", "s3cr'et\\", "extra"},
         "alice",
         "s3cr'et\\",
         "morvane\0alice\0\0\0\0\0\0\0\0\0\0extra\0"s},
        {{"morvane", "  alice   pw  "}, "alice", "pw", "morvane\0  alice   \0\0  \0"s},
        {{"morvane", "", "\t", "bob"}, "bob", "", "morvane\0\0\t\0bob\0"s},
    };
    for (const auto& c : cases) {
        Argv argv(c.argv);
        const LaunchWords words = TakeLaunchWords(argv.Count(), argv.pointers.data());
        EXPECT_EQ(words.user, c.user);
        EXPECT_EQ(words.password, c.password);
        EXPECT_EQ(argv.buffer, c.bufferAfter);
    }
}
