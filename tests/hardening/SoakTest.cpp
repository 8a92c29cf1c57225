// 20,000 page messages through one morvane-bridge process: every method, with good and bad
// arguments, against a real NSS database and real PFX files. The process must not crash, its
// memory must level off after warm-up, and the log must hold one received line per message.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <random>

#include "ChildProcess.h"
#include "TovixUtil.h"
#include "support/BridgeRun.h"
#include "support/TempHome.h"
#include "support/TestPki.h"
#include "util/Encoding.h"

using Json = nlohmann::json;
using namespace TestPki;

// AddressSanitizer keeps freed memory in quarantine and adds its shadow: the resident size of
// a sanitized process says nothing about leaks, so memory is only measured without it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryIsMeasurable = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// GCC sets __SANITIZE_ADDRESS__, which is checked first; Clang reports AddressSanitizer only
// through __has_feature, which is checked here.
constexpr bool kMemoryIsMeasurable = false;
#else
constexpr bool kMemoryIsMeasurable = true;
#endif
#else
constexpr bool kMemoryIsMeasurable = true;
#endif

namespace {

constexpr int kRequests = 20000;
constexpr int kBatch = 500;           // a barrier message ends every batch
constexpr int kWarmUpBatches = 4;     // memory is measured from the end of these
constexpr long kMaxGrowthKb = 20480;  // 20 MB
constexpr int kChoices = 1500;        // path dialogs after these are cancelled
// Each message the bridge receives adds this text to the log once. The end of the test counts it
// and compares the count with kRequests.
const std::string kReceived = "已接收訊息，將執行 method : ";

// Counts occurrences that do not overlap, because the search resumes after each match. For
// example, "aa" is found twice in "aaaa".
int CountOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos;
         at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

// The files and store the messages work on, made under the temporary HOME.
struct SoakWorld {
    // Bob is signed by the chain's intermediate, so filters on the issuer and the subject both
    // have a second certificate to match or miss.
    explicit SoakWorld(const TempHome& home) : home(home.Path()), chain(MakeChain()) {
        CertSpec bobSpec;
        bobSpec.subject = {{"C", "TW", V_ASN1_PRINTABLESTRING}, {"CN", "Bob", V_ASN1_UTF8STRING}};
        bobSpec.serial = {0x2C};
        bobSpec.keyKind = KeyKind::EcP256;
        bob = MakeCert(bobSpec, &chain.intermediate);

        for (const char* folder : {"cert", "out", "saved"}) {
            std::filesystem::create_directories(home / folder);
        }
        PfxSpec withChain;
        withChain.chain = {&chain.intermediate, &chain.root};
        alicePfx = MakePfx(chain.leaf, "alice-pw", withChain);
        PfxSpec legacy;
        legacy.encoding = PfxEncoding::Legacy;
        WriteFileBytes(home / "cert/alice.pfx", alicePfx);
        // Bob's file is written with the legacy PFX encoding, so imports meet both encodings.
        WriteFileBytes(home / "cert/bob.pfx", MakePfx(bob, "bob-pw", legacy));
        WriteFileBytes(home / "cert/change.pfx", MakePfx(chain.leaf, "change-A"));
        // The first half of Alice's PFX bytes, a file cut short.
        WriteFileBytes(home / "cert/broken.pfx", alicePfx.substr(0, alicePfx.size() / 2));
        WriteFileBytes(home / "cert/text.pfx", "not a PFX\n");
        WriteFileBytes(home / "plainfile", "x");
        // Alice's PFX as Base64 text, ready to be sent as a userPfx argument.
        aliceBase64 =
            Base64Encode(reinterpret_cast<const std::uint8_t*>(alicePfx.data()), alicePfx.size());
        aliceHash = chain.leaf.Fingerprint();
    }

    std::string home;
    Chain chain;
    TestCert bob;
    std::string alicePfx;
    std::string aliceBase64;
    std::string aliceHash;
};

// One kind of message: how often it is picked and the messages it makes (a kind may make a
// short sequence, e.g. a password change there and back).
struct MessageKind {
    int weight;
    std::function<std::vector<Json>(std::mt19937& random)> make;
};

template <typename T>
const T& Pick(std::mt19937& random, const std::vector<T>& choices) {
    // The choices must not be empty: for an empty vector, size() - 1 wraps to the largest size_t.
    // Every choice is equally likely, so repeating an entry raises its share.
    return choices[std::uniform_int_distribution<std::size_t>(0, choices.size() - 1)(random)];
}

std::vector<MessageKind> MessageKinds(const SoakWorld& world) {
    const std::vector<std::string> filters = {
        "S_CN=Alice", "S_CN=Nobody", "S_SN=0A1B", "S_CN=Bob//S_CN=Alice", "", "I_CN=Root,S_CN=Bob"};
    // Paths as the page writes them ("[@user]" is expanded by the methods that take it) and as
    // absolute paths for those that do not; the good file comes up more often than each bad one.
    const std::string home = world.home;
    // Three of the eight entries are the good file, so the good file comes up 3 times in 8.
    const std::vector<std::string> pfxPaths = {"[@user]/cert/alice.pfx",
                                               "[@user]/cert/alice.pfx",
                                               "[@user]/cert/alice.pfx",
                                               "[@user]/cert/missing.pfx",
                                               "[@user]/cert/broken.pfx",
                                               "[@user]/cert/text.pfx",
                                               "[@user]/cert",
                                               "[@user]/plainfile/x.pfx"};
    std::vector<std::string> absolutePaths;
    // substr(7) drops the seven characters of "[@user]". For example, "[@user]/cert/alice.pfx"
    // becomes home + "/cert/alice.pfx".
    for (const std::string& path : pfxPaths) absolutePaths.push_back(home + path.substr(7));
    // The right password is listed three times in six. The empty password and the one with
    // non-ASCII characters and an emoji are the bad cases.
    const std::vector<std::string> passwords = {"alice-pw", "alice-pw", "alice-pw",
                                                "wrong",    "",         "密碼🔑"};
    // A 300-character member number tests arguments far longer than the rest.
    const std::vector<std::string> memberNumbers = {"A123456789", "", "soak-1", "soak-2",
                                                    std::string(300, 'M')};
    const std::string hash = world.aliceHash;
    const std::string base64 = world.aliceBase64;
    auto one = [](Json message) { return std::vector<Json>{std::move(message)}; };
    // Because the lambda's parameter type is fixed, braced lists such as {hash, "", "00"} convert
    // to a vector. The template Pick cannot deduce its type from a braced list.
    auto pick = [](std::mt19937& random, const std::vector<std::string>& from) {
        return Pick(random, from);
    };
    // There are 21 kinds with weights summing to 48, so GetVersion, for example, is picked 4 times
    // in 48. Each lambda captures by copy because the local vectors end when this function
    // returns.
    return {
        {4,
         [=](std::mt19937&) {
             return one({{"method", "GetVersion"}});
         }},
        {4,
         [=](std::mt19937& r) {
             return one({{"method", "GetIdentifyNo"}, {"memberNo", pick(r, memberNumbers)}});
         }},
        {4,
         [=](std::mt19937& r) {
             return one({{"method", "GenIdentifyNo"}, {"memberNo", pick(r, memberNumbers)}});
         }},
        {2,
         [=](std::mt19937& r) {
             return one({{"method", "QueryIECert"},
                         {"certFilter", pick(r, filters)},
                         {"mima", pick(r, passwords)}});
         }},
        {3,
         [=](std::mt19937& r) {
             return one({{"method", "GetIECertInfo"}, {"certFilter", pick(r, filters)}});
         }},
        {3,
         [=](std::mt19937& r) {
             return one({{"method", "CompareIECert"},
                         {"certHash", pick(r, {hash, "", std::string(64, 'F')})},
                         {"certSerial", pick(r, {"0A1B", "", "2C"})},
                         {"certFilter", pick(r, filters)},
                         {"mima", pick(r, passwords)}});
         }},
        {1,
         [=](std::mt19937& r) {
             return one({{"method", "ImportIECertWithPfxFile"},
                         {"pfxMima", pick(r, passwords)},
                         {"userPath", pick(r, pfxPaths)}});
         }},
        {2,
         [=](std::mt19937& r) {
             return one({{"method", "ImportCertByMode"},
                         {"mima", pick(r, passwords)},
                         {"userPfx", pick(r, {base64, base64, "not base64!", ""})},
                         {"mode", pick(r, {"1", "2", "3", "7", ""})},
                         {"userPath", pick(r, {"[@user]/saved", "[@user]/plainfile/no", ""})},
                         {"memberNo", pick(r, memberNumbers)},
                         {"pcDefaultPfxName", pick(r, {"saved-1", "saved-2", "../up", ""})}});
         }},
        {3,
         [=](std::mt19937&) {
             return one({{"method", "QueryPfxCert"}});
         }},
        {3,
         [=](std::mt19937& r) {
             return one({{"method", "QueryPfxUserPath"}, {"userPath", pick(r, pfxPaths)}});
         }},
        {3,
         [=](std::mt19937& r) {
             return one({{"method", "ComparePfxCert"},
                         {"certHash", pick(r, {hash, "", "00"})},
                         {"certSerial", pick(r, {"0A1B", "FFFF"})},
                         {"userPfxPath", pick(r, absolutePaths)},
                         {"mima", pick(r, passwords)}});
         }},
        {3,
         [=](std::mt19937&) {
             return one({{"method", "GetPfxCertInfo"}});
         }},
        {2,
         [=](std::mt19937& r) {
             return one({{"method", "SetCertMima"}, {"mima", pick(r, passwords)}});
         }},
        {1,
         [=](std::mt19937&) {
             // The file goes to the other password and back; a wrong old password changes
             // nothing, so the next sequence starts from the same file.
             return std::vector<Json>{
                 {{"method", "QueryPfxUserPath"}, {"userPath", "[@user]/cert/change.pfx"}},
                 {{"method", "ChangePfxMima"}, {"oldMima", "change-A"}, {"newMima", "change-B"}},
                 {{"method", "ChangePfxMima"}, {"oldMima", "change-B"}, {"newMima", "change-A"}},
                 {{"method", "ChangePfxMima"}, {"oldMima", "wrong"}, {"newMima", "x"}},
                 {{"method", "ChangePfxMima"},
                  {"oldMima", "change-A"},
                  {"newMima", "x"},
                  {"sn", "FFFF"}},
             };
         }},
        {1,
         [=](std::mt19937& r) {
             return one({{"method", "ExportCertDlg"},
                         {"userPath", "[@user]/out"},
                         {"memberNo", pick(r, {"soak-1", "soak-2"})},
                         {"certFilter", pick(r, filters)},
                         {"pfxMima", pick(r, passwords)}});
         }},
        {1,
         [=](std::mt19937& r) {
             return one(
                 {{"method", "ExportCert"},
                  {"certFilter", pick(r, filters)},
                  {"userPath", pick(r, {"[@user]/out/export-1.pfx", "[@user]/out/export-2.pfx",
                                        "[@user]/plainfile/x.pfx"})},
                  {"pfxMima", pick(r, passwords)}});
         }},
        {2,
         [=](std::mt19937&) {
             return one({{"method", "SelectFilePath"}});
         }},
        {2,
         [=](std::mt19937&) {
             return one({{"method", "SelectFolderPath"}});
         }},
        {2,
         [=](std::mt19937& r) {
             // These targets are files that ImportCertByMode and ExportCert make under saved and
             // out, so the same files are created and deleted again and again during the run.
             return one({{"method", "DelData"},
                         {"userPfxPath", pick(r, {home + "/saved/saved-1.pfx",
                                                  home + "/out/export-2.pfx", "/nonexistent/x"})}});
         }},
        {1,
         [=](std::mt19937&) {
             return one({{"method", "Logout"}});
         }},
        {1,
         [=](std::mt19937&) {
             // A method name no handler takes, to exercise the path for unknown methods.
             return one({{"method", "NoSuchMethod"}, {"mima", "x"}});
         }},
    };
}

// Messages in a fixed pseudo-random order, sequences kept whole unless the run ends inside one.
class MessageStream {
  public:
    // discrete_distribution picks index i with probability weight[i] over the sum of the weights,
    // so the kinds keep the order in which MessageKinds lists them.
    explicit MessageStream(std::vector<MessageKind> kinds) : m_kinds(std::move(kinds)) {
        std::vector<int> weights;
        for (const MessageKind& kind : m_kinds) weights.push_back(kind.weight);
        m_pick = std::discrete_distribution<std::size_t>(weights.begin(), weights.end());
    }
    // The queue is refilled only once it is empty, so a kind's sequence comes out whole over the
    // following calls before the next kind is drawn.
    std::string Next() {
        if (m_pending.empty()) {
            for (Json& message : m_kinds[m_pick(m_random)].make(m_random)) {
                m_pending.push_back(message.dump());
            }
        }
        std::string next = std::move(m_pending.front());
        m_pending.pop_front();
        return next;
    }

  private:
    std::vector<MessageKind> m_kinds;
    std::discrete_distribution<std::size_t> m_pick;
    // With a fixed seed, every run sends the same messages in the same order.
    std::mt19937 m_random{20261216};
    std::deque<std::string> m_pending;
};

}  // namespace

TEST(Soak, TwentyThousandMessagesInOneProcessKeepMemoryFlatAndTheLogComplete) {
    TempHome home;
    const SoakWorld world(home);
    // A separate bridge run first imports Alice and Bob into the NSS database, and both imports
    // must answer "true", so the soak starts with a store that holds both certificates.
    const BridgeRunResult setup = RunBridge({Json{{"method", "ImportIECertWithPfxFile"},
                                                  {"pfxMima", "alice-pw"},
                                                  {"userPath", "[@user]/cert/alice.pfx"}}
                                                 .dump(),
                                             Json{{"method", "ImportIECertWithPfxFile"},
                                                  {"pfxMima", "bob-pw"},
                                                  {"userPath", "[@user]/cert/bob.pfx"}}
                                                 .dump()},
                                            {"--yes"});
    ASSERT_EQ(setup.answers.size(), 2U) << setup.errors;
    for (const std::string& answer : setup.answers) {
        ASSERT_EQ(Json::parse(answer).at("result"), "true") << answer;
    }
    // The setup run's log is deleted so that the final count covers only the soak run.
    std::filesystem::remove(home / ".durozuv/durozuv.log");

    // Dialogs take a folder that exists and one that does not by turns, then are cancelled.
    std::vector<std::string> command = {MORVANE_BRIDGE_PATH, "--yes"};
    // With 1500 choices, even turns choose out and odd turns choose gone, 750 each. Dialogs after
    // those are cancelled.
    for (int i = 0; i < kChoices; ++i) {
        command.push_back("--choose");
        command.push_back(i % 2 == 0 ? home / "out" : home / "gone");
    }
    const auto started = std::chrono::steady_clock::now();
    ChildProcess bridge(command, home / "stderr.txt");
    MessageStream stream(MessageKinds(world));
    // 20000 / 500 gives 40 batches.
    const int batches = kRequests / kBatch;
    long warmRssKb = -1;
    long maxRssKb = 0;
    long warmHwmKb = -1;
    long lastHwmKb = -1;
    int sent = 0;
    for (int batch = 0; batch < batches; ++batch) {
        const bool last = batch + 1 == batches;
        // Every batch but the last sends 499 messages plus its barrier. The last sends 498 plus
        // its barrier to leave room for Close: 39 × 500 + 499 + 1 = 20000, which equals kRequests.
        for (int i = 0; i < kBatch - (last ? 2 : 1); ++i, ++sent) {
            ASSERT_TRUE(bridge.Send(stream.Next())) << "stopped after " << sent;
        }
        // The barrier's name is unique to its batch and goes in the path of its QueryPfxUserPath
        // message. WaitForLine waits for an answer line containing that name, so memory is read
        // only after the bridge has reached the message that ends the batch.
        const std::string barrier = "barrier-" + std::to_string(batch);
        ASSERT_TRUE(bridge.Send(
            Json{{"method", "QueryPfxUserPath"}, {"userPath", "[@user]/" + barrier}}.dump()));
        ++sent;
        ASSERT_TRUE(bridge.WaitForLine(barrier, std::chrono::seconds(120)))
            << "no answer in batch " << batch << ": " << ReadFileBytes(home / "stderr.txt");
        // VmRSS is the resident size right now. VmHWM is the highest resident size so far, so it
        // also catches peaks between two readings.
        const long rssKb = ProcStatusKb(bridge.Pid(), "VmRSS");
        lastHwmKb = ProcStatusKb(bridge.Pid(), "VmHWM");
        // The warm-up reading is taken after the fourth batch, that is, after 2000 messages.
        if (batch + 1 == kWarmUpBatches) {
            warmRssKb = rssKb;
            warmHwmKb = lastHwmKb;
        }
        // The highest reading is taken over batches 4 to 40. For example, a warm-up reading of
        // 40000 kB and a highest of 52000 kB is a growth of 12000 kB, which is under the 20480 kB
        // limit.
        if (batch + 1 >= kWarmUpBatches) maxRssKb = std::max(maxRssKb, rssKb);
    }
    ASSERT_TRUE(bridge.Send(Json{{"method", "Close"}}.dump()));
    ++sent;
    ASSERT_EQ(bridge.Wait(), 0) << ReadFileBytes(home / "stderr.txt");
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    const long growthKb = maxRssKb - warmRssKb;
    std::cout << "soak: " << sent << " messages in " << seconds << " s; VmRSS after warm-up "
              << warmRssKb << " kB, highest later " << maxRssKb << " kB (growth " << growthKb
              << " kB); VmHWM " << warmHwmKb << " -> " << lastHwmKb << " kB" << std::endl;
    // sent includes the barriers and Close, so it reaches kRequests only if every send in the loop
    // was made.
    EXPECT_EQ(sent, kRequests);
    if (kMemoryIsMeasurable) {
        EXPECT_LT(growthKb, kMaxGrowthKb);
        EXPECT_LT(lastHwmKb - warmHwmKb, kMaxGrowthKb);
    }
    // The log must hold one received line for each of the kRequests messages sent, the barriers
    // and Close included.
    EXPECT_EQ(CountOf(ReadFileBytes(home / ".durozuv/durozuv.log"), kReceived), kRequests);
    // What the run went through: answers by method and error code.
    std::map<std::string, int> outcomes;
    // Answers are grouped by method and error code, with "-" for answers that have no errorCode.
    // For example, all answers to GetVersion without an errorCode are counted under "GetVersion
    // -".
    for (const std::string& answer : bridge.Lines()) {
        const Json parsed = Json::parse(answer);
        ++outcomes[parsed.at("method").get<std::string>() + " " +
                   parsed.value("errorCode", std::string("-"))];
    }
    for (const auto& [outcome, count] : outcomes)
        std::cout << "  " << outcome << ": " << count << "\n";
}

// The scripted window records every path dialog it runs; the headless host must not keep those
// records for the life of the process.
TEST(Soak, PathDialogsAreNotKeptForTheLifeOfTheHeadlessHost) {
    if (!kMemoryIsMeasurable) GTEST_SKIP() << "memory is not measurable under AddressSanitizer";
    TempHome home;
    // No --choose options are given, so every folder dialog is cancelled.
    ChildProcess bridge({MORVANE_BRIDGE_PATH}, home / "stderr.txt");
    const std::string dialog = Json{{"method", "SelectFolderPath"}}.dump();
    long rssKb[2] = {};
    // 2000 dialogs come first and 60000 more follow, so the two readings are taken after 2000 and
    // after 62000 dialogs. Only the growth between them is compared.
    for (const int count : {2000, 60000}) {
        for (int i = 0; i < count; ++i) ASSERT_TRUE(bridge.Send(dialog));
        const std::string barrier = "barrier-" + std::to_string(count);
        ASSERT_TRUE(bridge.Send(
            Json{{"method", "QueryPfxUserPath"}, {"userPath", "[@user]/" + barrier}}.dump()));
        ASSERT_TRUE(bridge.WaitForLine(barrier, std::chrono::seconds(120)));
        // Slot 0 holds the reading after the first 2000 dialogs and slot 1 the reading after all
        // 62000.
        rssKb[count == 2000 ? 0 : 1] = ProcStatusKb(bridge.Pid(), "VmRSS");
    }
    // Closing standard input instead of sending Close. The test expects the bridge to end with
    // status 0 on reaching the end of its input.
    bridge.CloseInput();
    EXPECT_EQ(bridge.Wait(), 0);
    // 60,000 kept records would take more than 2 MB.
    EXPECT_LT(rssKb[1] - rssKb[0], 1024) << rssKb[0] << " kB -> " << rssKb[1] << " kB";
}
