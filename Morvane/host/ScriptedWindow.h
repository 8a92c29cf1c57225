#pragma once
// A window without a screen: answers are collected, dialogs and questions are answered from a
// script given up front. The headless host and the tests use it.

#include <deque>
#include <string>
#include <vector>

#include "bridge/BridgeWindow.h"

class ScriptedWindow : public BridgeWindow {
public:
    struct Events {
        std::vector<std::u16string> answers;
        std::vector<std::u16string> messages;   // "caption: text" of every message box
        std::vector<std::u16string> questions;  // text of every yes/no question
        std::vector<PathDialogRequest> dialogs;
        int closeCount = 0;
        int reopenCount = 0;
        std::u16string fatalError;  // the text of ShowErrorAndQuit, empty when none
    };

    // Path dialogs take the chosen paths in order; when none is left they are cancelled.
    void QueueChoice(std::string utf8Path) { m_choices.push_back(std::move(utf8Path)); }
    void SetQuestionAnswer(bool yes) { m_answerYes = yes; }

    const Events& Seen() const { return m_events; }
    Events& Seen() { return m_events; }
    bool QuitRequested() const { return !m_events.fatalError.empty() || m_events.closeCount > 0; }

    void PostAnswer(const std::u16string& jsonText) override;
    void ShowMessage(const std::u16string& text, const std::u16string& caption,
                     MessageIcon icon) override;
    std::optional<std::string> RunPathDialog(const PathDialogRequest& request) override;
    bool AskYesNo(const std::u16string& text, const std::u16string& caption) override;
    void Close() override;
    void ReopenPortal() override;
    void ShowErrorAndQuit(const std::u16string& text) override;

private:
    std::deque<std::string> m_choices;
    bool m_answerYes = false;
    Events m_events;
};
