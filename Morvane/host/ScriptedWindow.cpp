/*
 * Records every call into m_events instead of showing anything. RunPathDialog logs each request,
 * then hands out the paths queued by QueueChoice first in, first out, and returns nothing, a
 * cancel, once the queue is empty. AskYesNo always gives the answer set by SetQuestionAnswer,
 * false until set. Close and ShowErrorAndQuit only record what QuitRequested reads.
 */
#include "host/ScriptedWindow.h"

void ScriptedWindow::PostAnswer(const std::u16string& jsonText) {
    m_events.answers.push_back(jsonText);
}

void ScriptedWindow::ShowMessage(const std::u16string& text, const std::u16string& caption,
                                 MessageIcon /*icon*/) {
    m_events.messages.push_back(caption + u": " + text);
}

std::optional<std::string> ScriptedWindow::RunPathDialog(const PathDialogRequest& request) {
    m_events.dialogs.push_back(request);
    if (m_choices.empty()) return std::nullopt;
    std::string choice = std::move(m_choices.front());
    m_choices.pop_front();
    return choice;
}

bool ScriptedWindow::AskYesNo(const std::u16string& text, const std::u16string& /*caption*/) {
    m_events.questions.push_back(text);
    return m_answerYes;
}

void ScriptedWindow::Close() { ++m_events.closeCount; }

void ScriptedWindow::ReopenPortal() { ++m_events.reopenCount; }

// A later call replaces the text of an earlier one.
void ScriptedWindow::ShowErrorAndQuit(const std::u16string& text) { m_events.fatalError = text; }
