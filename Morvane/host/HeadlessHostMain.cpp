// morvane-bridge: the portal bridge without a window. Reads one web message per line from
// standard input, as the portal page would post it, and writes each answer as one line of JSON
// to standard output. Dialogs and questions are answered from the command line:
//   --choose PATH   the next path dialog picks PATH (repeatable; when none is left: cancel)
//   --yes / --no    the answer to yes/no questions (default: no)
//   --origin URL    the page URL the messages come from (default: the portal's)
// The log goes to ~/.durozuv/durozuv.log as in the window. A fatal error prints its text on
// standard error and ends the process with status 1; Close ends it with status 0.

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "TovixUtil.h"
#include "bridge/MessageHandler.h"
#include "host/ScriptedWindow.h"
#include "log/Logger.h"
#include "util/BuildSettings.h"
#include "util/ProductVersion.h"
#include "util/TextCodec.h"
#include "util/UserPaths.h"

namespace {

int Usage() {
    std::cerr << "usage: morvane-bridge [--choose PATH]... [--yes|--no] [--origin URL] < messages\n";
    return 2;
}

// Answers go to the original standard output; everything else the program prints on standard
// output (the secure-file helpers' diagnostics) is sent to standard error instead, so that the
// answer stream stays one JSON object per line.
FILE* TakeAnswerStream() {
    const int answerFd = ::dup(STDOUT_FILENO);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    return ::fdopen(answerFd, "w");
}

void Flush(ScriptedWindow& window, FILE* answers) {
    auto& seen = window.Seen();
    for (const auto& message : seen.messages) {
        std::cerr << "[message] " << TovixUtil::WideToUtf8(message) << std::endl;
    }
    for (const auto& question : seen.questions) {
        std::cerr << "[question] " << TovixUtil::WideToUtf8(question) << std::endl;
    }
    for (const auto& answer : seen.answers) {
        const std::string line = TovixUtil::WideToUtf8(answer);
        std::fprintf(answers, "%s\n", line.c_str());
    }
    std::fflush(answers);
    seen.messages.clear();
    seen.questions.clear();
    seen.answers.clear();
    seen.dialogs.clear();  // nothing reads them here: kept, they grow with every dialog
}

}  // namespace

int main(int argc, char** argv) {
    ScriptedWindow window;
    std::string origin = BuildSettings::PortalBaseUrl;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--choose" && i + 1 < argc) {
            window.QueueChoice(argv[++i]);
        } else if (argument == "--yes" || argument == "--no") {
            window.SetQuestionAnswer(argument == "--yes");
        } else if (argument == "--origin" && i + 1 < argc) {
            origin = argv[++i];
        } else {
            return Usage();
        }
    }
    FILE* answers = TakeAnswerStream();
    if (answers == nullptr) return 1;

    Logger::Init(Wide(GetProfileFolder() + "/.durozuv/durozuv.log"));
    CurrentProductVersion = ReadProductVersion();

    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::u16string message;
        try {
            message = TovixUtil::DecodeUtf8(line);
        } catch (const std::exception&) {
            std::cerr << "skipped a line that is not UTF-8" << std::endl;
            continue;
        }
        OnWebMessageReceived(window, origin, message);
        Flush(window, answers);
        if (!window.Seen().fatalError.empty()) {
            std::cerr << "錯誤: " << TovixUtil::WideToUtf8(window.Seen().fatalError) << std::endl;
            return 1;
        }
        if (window.Seen().closeCount > 0) break;
    }
    std::fclose(answers);
    return 0;
}
