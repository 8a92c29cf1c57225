// Where secrets could end up: one run of every method through morvane-bridge with distinctive
// passwords, then a search of the log, the system log, standard output and error, the NSS
// database files and the process's command line for the passwords, Base64 PFX texts and PFX
// bytes. The window program is started with auto-login words and must drop the password from
// its command line.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "ChildProcess.h"
#include "support/BridgeRun.h"
#include "support/TempHome.h"
#include "support/TestPki.h"
#include "util/Encoding.h"

#ifdef MORVANE_WINDOW_PATH
#include "DemoPortal.h"
#endif

using Json = nlohmann::json;
using namespace TestPki;

namespace {

const std::string kFileMima = "FileMima-Pw3#0917";  // alice.pfx as made; mima and oldMima
const std::string kNewMima = "NewMima-Zr4%5510";
const std::string kStoreMima = "StoreMima-Qx7#2231";  // QueryIECert and CompareIECert
const std::string kExportMima = "PfxMima-Kw8&6642";   // ExportCertDlg and ExportCert
const std::string kModeMima = "ModeMima-Jt3@9902";    // ImportCertByMode's PFX
const std::string kSetMima = "SetMima-Hb6!4417";
const std::string kStrayMima = "StrayMima-Vd2^8803";  // in a message no method takes
const std::string kLoginUser = "autologin-user-K2";
const std::string kLoginMima = "AutoPass-Yq5~7314";

std::string Utf16Le(const std::string& ascii) {
    std::string bytes;
    for (const char c : ascii) {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    return bytes;
}

std::string Base64(const std::string& bytes) {
    return Base64Encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::string FromBase64(const std::string& text) {
    std::string bytes(text.size() / 4 * 3, '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                       reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(text.size()));
    if (length < 0) return {};
    const std::size_t padding = text.size() - text.find_last_not_of('=') - 1;
    bytes.resize(static_cast<std::size_t>(length) - padding);
    return bytes;
}

std::string Middle(const std::string& text, std::size_t length) {
    return text.size() <= length ? text : text.substr(text.size() / 2 - length / 2, length);
}

// What must not be found, each with the name a failure shows.
struct Needle {
    std::string name;
    std::string bytes;
};

std::vector<Needle> PasswordNeedles(const std::vector<std::string>& passwords) {
    std::vector<Needle> needles;
    for (const std::string& password : passwords) {
        needles.push_back({password, password});
        needles.push_back({password + " (UTF-16LE)", Utf16Le(password)});
    }
    return needles;
}

// A piece from the middle of each PFX and of its Base64 text: any copy of the PFX, whole or in
// part, contains it.
std::vector<Needle> PfxNeedles(const std::vector<Needle>& pfxFiles) {
    std::vector<Needle> needles;
    for (const Needle& pfx : pfxFiles) {
        needles.push_back({pfx.name + " bytes", Middle(pfx.bytes, 32)});
        needles.push_back({pfx.name + " in Base64", Middle(Base64(pfx.bytes), 48)});
    }
    return needles;
}

std::vector<std::string> Found(const std::string& haystack, const std::vector<Needle>& needles) {
    std::vector<std::string> found;
    for (const Needle& needle : needles) {
        if (haystack.find(needle.bytes) != std::string::npos) found.push_back(needle.name);
    }
    return found;
}

// A datagram socket that plays /dev/log for a program run in bubblewrap, keeping every message.
class SyslogListener {
  public:
    explicit SyslogListener(const std::string& path) {
        m_socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof(address.sun_path) - 1);
        if (::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            throw std::runtime_error("cannot bind " + path);
        }
        timeval timeout{0, 100000};
        ::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        m_thread = std::thread([this] {
            char buffer[65536];
            while (!m_stop) {
                const ssize_t got = ::recv(m_socket, buffer, sizeof(buffer), 0);
                if (got > 0) m_messages.emplace_back(buffer, static_cast<std::size_t>(got));
            }
        });
    }
    ~SyslogListener() {
        Stop();
        ::close(m_socket);
    }
    // Every message received, once the program has ended.
    const std::vector<std::string>& Stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        return m_messages;
    }

  private:
    int m_socket = -1;
    std::atomic<bool> m_stop{false};
    std::vector<std::string> m_messages;
    std::thread m_thread;
};

// The files of a folder one after the other; nothing when there is no such folder.
std::string FolderBytes(const std::string& folder) {
    std::string bytes;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
        if (entry.is_regular_file()) bytes += ReadFileBytes(entry.path().string());
    }
    return bytes;
}

struct AuditCase {
    const char* name;
    bool logWritesFail;  // the log file is /dev/full: every line goes to the system log instead
};

void PrintTo(const AuditCase& auditCase, std::ostream* out) { *out << auditCase.name; }

class SecretsAudit : public ::testing::TestWithParam<AuditCase> {};

}  // namespace

TEST_P(SecretsAudit, NoPasswordOrPfxInLogSyslogOutputStoreOrCommandLine) {
    TempHome home;
    const Chain chain = MakeChain();
    CertSpec bobSpec;
    bobSpec.subject = {{"CN", "Bob", V_ASN1_UTF8STRING}};
    bobSpec.serial = {0x2C};
    bobSpec.keyKind = KeyKind::EcP256;
    const TestCert bob = MakeCert(bobSpec, &chain.intermediate);
    for (const char* folder : {"cert", "out", "saved", ".durozuv"}) {
        std::filesystem::create_directories(home / folder);
    }
    if (GetParam().logWritesFail) {
        std::filesystem::create_symlink("/dev/full", home / ".durozuv/durozuv.log");
    }
    const std::string alicePfx = MakePfx(chain.leaf, kFileMima);
    const std::string bobPfx = MakePfx(bob, kModeMima);
    const std::string alicePath = home / "cert/alice.pfx";
    WriteFileBytes(alicePath, alicePfx);
    const std::string certFilter = "S_CN=Alice";
    const std::string certHash = chain.leaf.Fingerprint();

    SyslogListener syslog(home / "log");
    ChildProcess bridge(
        {"bwrap", "--bind", "/", "/", "--dev", "/dev", "--bind", home / "log", "/dev/log",
         MORVANE_BRIDGE_PATH, "--yes", "--choose", home / "out", "--choose", home / "out"},
        home / "stderr.txt");
    const std::vector<Json> messages = {
        {{"method", "ImportIECertWithPfxFile"},
         {"pfxMima", kFileMima},
         {"userPath", "[@user]/cert/alice.pfx"}},
        {{"method", "QueryIECert"}, {"certFilter", certFilter}, {"mima", kStoreMima}},
        {{"method", "GetIECertInfo"}, {"certFilter", certFilter}},
        {{"method", "CompareIECert"},
         {"certHash", certHash},
         {"certSerial", ""},
         {"certFilter", certFilter},
         {"mima", kStoreMima}},
        {{"method", "ComparePfxCert"},
         {"certHash", certHash},
         {"certSerial", ""},
         {"userPfxPath", alicePath},
         {"mima", kFileMima}},
        {{"method", "GetPfxCertInfo"}},
        {{"method", "QueryPfxCert"}},
        {{"method", "QueryPfxUserPath"}, {"userPath", alicePath}},
        {{"method", "SetCertMima"}, {"mima", kSetMima}},
        {{"method", "ChangePfxMima"}, {"oldMima", kFileMima}, {"newMima", kNewMima}},
        {{"method", "GetPfxCertInfo"}},
        {{"method", "ImportCertByMode"},
         {"mima", kModeMima},
         {"userPfx", Base64(bobPfx)},
         {"mode", "3"},
         {"userPath", "[@user]/saved"},
         {"memberNo", "A123456789"},
         {"pcDefaultPfxName", "bob"}},
        {{"method", "ExportCertDlg"},
         {"userPath", "[@user]/out"},
         {"memberNo", "A123456789"},
         {"pcDefaultPfxName", "dialog"},
         {"certFilter", certFilter},
         {"pfxMima", kExportMima}},
        {{"method", "ExportCert"},
         {"certFilter", certFilter},
         {"userPath", "[@user]/out/export.pfx"},
         {"pfxMima", kExportMima}},
        {{"method", "SelectFilePath"}},
        {{"method", "SelectFolderPath"}},  // no choice left: cancelled
        {{"method", "GetVersion"}},
        {{"method", "GetIdentifyNo"}, {"memberNo", "A123456789"}},
        {{"method", "GenIdentifyNo"}, {"memberNo", "A123456789"}},
        {{"method", "comparepfxcert"}, {"mima", kStrayMima}, {"userPfx", Base64(alicePfx)}},
        {{"method", "DelData"}, {"userPfxPath", home / "saved/bob.pfx"}},
        {{"method", "Logout"}},
    };
    for (const Json& message : messages) ASSERT_TRUE(bridge.Send(message.dump()));
    ASSERT_TRUE(bridge.WaitForLine("\"method\":\"DelData\"", std::chrono::seconds(60)))
        << ReadFileBytes(home / "stderr.txt");
    std::string commandLines;
    for (const pid_t child : ChildrenOf(bridge.Pid())) commandLines += ProcCommandLine(child);
    ASSERT_NE(commandLines.find("morvane-bridge"), std::string::npos) << commandLines;
    ASSERT_TRUE(bridge.Send(Json{{"method", "Close"}}.dump()));
    ASSERT_EQ(bridge.Wait(), 0) << ReadFileBytes(home / "stderr.txt");
    const std::vector<std::string>& syslogMessages = syslog.Stop();

    // The run did the work whose secrets are looked for.
    std::vector<std::string> answers = bridge.Lines();
    ASSERT_EQ(answers.size(), messages.size() - 2) << "every method but Logout and the stray";
    std::vector<Needle> pfxFiles = {
        {"alice.pfx", alicePfx},
        {"changed alice.pfx", ReadFileBytes(alicePath)},
        {"bob.pfx", bobPfx},
        {"exported dialog.pfx", ReadFileBytes(home / "out/dialog.pfx")},
        {"exported export.pfx", ReadFileBytes(home / "out/export.pfx")}};
    for (const std::string& line : answers) {
        const Json answer = Json::parse(line);
        const std::string method = answer.at("method");
        const std::string code = answer.value("errorCode", "0");
        EXPECT_EQ(code, method == "SelectFolderPath" ? "1213000" : "0") << line;
        const std::string b64pfx = answer.value("b64pfx", "");
        if (!b64pfx.empty()) pfxFiles.push_back({method + " b64pfx", FromBase64(b64pfx)});
    }
    EXPECT_FALSE(std::filesystem::exists(home / "saved/bob.pfx"));

    const std::vector<Needle> passwords = PasswordNeedles(
        {kFileMima, kNewMima, kStoreMima, kExportMima, kModeMima, kSetMima, kStrayMima});
    const std::vector<Needle> pfxPieces = PfxNeedles(pfxFiles);
    std::vector<Needle> everything = passwords;
    everything.insert(everything.end(), pfxPieces.begin(), pfxPieces.end());

    const std::string log =
        GetParam().logWritesFail ? std::string() : ReadFileBytes(home / ".durozuv/durozuv.log");
    std::string syslogText;
    for (const std::string& message : syslogMessages) syslogText += message + "\n";
    std::string stdoutWithoutPfxAnswers;
    std::string stdoutAll;
    for (const std::string& line : answers) {
        stdoutAll += line + "\n";
        if (line.find("\"b64pfx\"") == std::string::npos) stdoutWithoutPfxAnswers += line + "\n";
    }
    // The user's NSS database: ~/.pki/nssdb when it exists, else the XDG data folder's.
    const std::string nssFiles =
        FolderBytes(home / ".pki/nssdb") + FolderBytes(home / ".local/share/pki/nssdb");
    ASSERT_FALSE(nssFiles.empty());

    const struct {
        const char* place;
        const std::string& text;
        const std::vector<Needle>& needles;
    } places[] = {
        {"log", log, everything},
        {"syslog", syslogText, everything},
        {"standard output", stdoutAll, passwords},
        {"standard output outside b64pfx answers", stdoutWithoutPfxAnswers, pfxPieces},
        {"standard error", ReadFileBytes(home / "stderr.txt"), everything},
        {"NSS database files", nssFiles, everything},
        {"command line", commandLines, everything},
        {"any file under HOME", FolderBytes(home.Path()), passwords},
    };
    for (const auto& place : places) {
        EXPECT_EQ(Found(place.text, place.needles), std::vector<std::string>{}) << place.place;
    }
    if (GetParam().logWritesFail) {
        EXPECT_FALSE(syslogMessages.empty()) << "the failing log reports to the system log";
    } else {
        EXPECT_NE(log.find("ChangePfxMima"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(LogStates, SecretsAudit,
                         ::testing::Values(AuditCase{"LogFileWorks", false},
                                           AuditCase{"LogWritesFail", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A message the parser rejects ends the program with the parser's error in the log and on
// standard error; the parser quotes what it read, which must not carry the password along.
TEST(MalformedMessage, ParserErrorDoesNotQuoteThePassword) {
    const std::string password = "Broken-Mima-4Gx";
    const struct {
        const char* name;
        std::string message;
    } cases[] = {
        {"string without its end", R"({"method":"SetCertMima","mima":")" + password},
        {"unknown escape", R"({"method":"SetCertMima","mima":")" + password + R"(\q"})"},
        {"control character", R"({"method":"SetCertMima","mima":")" + password + "\t\"}"},
        {"object without its end", R"({"method":"ChangePfxMima","oldMima":")" + password + "\""},
    };
    for (const auto& c : cases) {
        TempHome home;
        const BridgeRunResult run = RunBridge({c.message});
        EXPECT_EQ(run.exitStatus, 1) << c.name;
        EXPECT_NE(run.errors.find("parse error"), std::string::npos) << c.name << run.errors;
        const std::string log = ReadFileBytes(home / ".durozuv/durozuv.log");
        EXPECT_NE(log.find("parse error"), std::string::npos) << c.name;
        EXPECT_EQ(log.find(password), std::string::npos) << c.name << ": " << log;
        EXPECT_EQ(run.errors.find(password), std::string::npos) << c.name << ": " << run.errors;
    }
}

#ifdef MORVANE_WINDOW_PATH
namespace {

// The process and every process it started, as far down as they go.
std::vector<pid_t> ProcessTree(pid_t root) {
    std::vector<pid_t> tree = {root};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        for (const pid_t child : ChildrenOf(tree[i])) tree.push_back(child);
    }
    return tree;
}

// The demo portal on its configured port; one of a test running beside this one is waited for.
std::unique_ptr<DemoPortal> StartPortal(const std::string& updateFolder) {
    std::filesystem::create_directories(updateFolder);
    WriteFileBytes(updateFolder + "/version", "1.0.3.0");  // nothing newer: no update
    DemoPortalOptions options;
    options.updateFolder = updateFolder;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
        auto portal = std::make_unique<DemoPortal>(options);
        if (portal->Start()) return portal;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return nullptr;
}

}  // namespace
#endif

// The window takes the auto-login user id and password from its command line, overwrites the
// password there once read and logs in on the portal page with it: the process list, the log and
// the window's output never show it, not in the web engine's processes either.
TEST(WindowLaunch, AutoLoginPasswordLeavesNoTraceOutsideTheLogin) {
#ifndef MORVANE_WINDOW_PATH
    GTEST_SKIP() << "the window program is not built";
#else
    TempHome home;
    const std::unique_ptr<DemoPortal> portal = StartPortal(home / "update");
    ASSERT_TRUE(portal) << "the demo portal's port stayed busy";
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    ChildProcess window({MORVANE_WINDOW_PATH, kLoginUser, kLoginMima}, home / "stderr.txt");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (portal->Logins().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::string commandLines;
    const std::vector<pid_t> processes = ProcessTree(window.Pid());
    for (const pid_t process : processes) commandLines += ProcCommandLine(process) + "\n";
    for (auto it = processes.rbegin(); it != processes.rend(); ++it) ::kill(*it, SIGKILL);
    window.Wait();

    const std::vector<DemoPortal::Login> logins = portal->Logins();
    ASSERT_EQ(logins.size(), 1U) << ReadFileBytes(home / "stderr.txt");
    EXPECT_EQ(logins[0].userId, kLoginUser);
    EXPECT_EQ(logins[0].userPwd, kLoginMima);
    EXPECT_GT(processes.size(), 1U) << "the web engine's processes were running";
    EXPECT_NE(commandLines.find(kLoginUser), std::string::npos) << commandLines;
    const std::vector<Needle> password = PasswordNeedles({kLoginMima});
    EXPECT_EQ(Found(commandLines, password), std::vector<std::string>{});
    EXPECT_EQ(Found(ReadFileBytes(home / ".durozuv/durozuv.log"), password),
              std::vector<std::string>{});
    EXPECT_EQ(Found(ReadFileBytes(home / "stderr.txt"), password), std::vector<std::string>{});
#endif
}
