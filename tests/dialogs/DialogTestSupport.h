#pragma once
// Running the real dialogs on the offscreen platform, with the person at the screen played by
// timers that act on whatever modal window is up.

#include <QString>
#include <QStringList>

#include <functional>

class QDialog;

// The process's QApplication on the offscreen platform (made on first use).
void EnsureApplication();

// Runs the dialog's exec(), calling whileOpen once the dialog is showing. Returns exec()'s result.
int RunDialog(QDialog& dialog, std::function<void()> whileOpen);

// Answers the next message box that comes up with OK; its texts are added to the list.
void AnswerNextMessageBox(QStringList& seen);
