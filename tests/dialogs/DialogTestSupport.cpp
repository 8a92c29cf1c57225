/*
 * Provides the shared Qt setup for the dialog tests: one QApplication on the offscreen platform,
 * with a message handler that drops a single noisy warning. It also provides timers that play the
 * person at the screen. RunDialog polls every 5 ms until its dialog is the visible active modal
 * window, then runs the caller's actions once inside that dialog's event loop.
 * AnswerNextMessageBox polls the same way for any message box, records its title and text, and
 * presses OK.
 */
#include "DialogTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {
// The offscreen platform warns about every window that has a fixed size; that noise hides the
// test output.
QtMessageHandler g_standardHandler = nullptr;

void QuietMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // Only this one warning is dropped; every other message goes to the handler that was installed
    // before, or to stderr when there was none.
    if (text.contains(QStringLiteral("does not support propagateSizeHints"))) return;
    if (g_standardHandler != nullptr) {
        g_standardHandler(type, context, text);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
    }
}
}  // namespace

void EnsureApplication() {
    if (QApplication::instance() != nullptr) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    g_standardHandler = qInstallMessageHandler(QuietMessages);
    // argc and argv must live as long as the QApplication that keeps references to them, hence
    // static storage.
    static int argc = 1;
    static char name[] = "dialog_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

int RunDialog(QDialog& dialog, std::function<void()> whileOpen) {
    auto* poll = new QTimer(&dialog);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [&dialog, poll, whileOpen] {
        if (!dialog.isVisible() || QApplication::activeModalWidget() != &dialog) return;
        poll->stop();
        whileOpen();
    });
    poll->start();
    const int result = dialog.exec();
    delete poll;
    return result;
}

void AnswerNextMessageBox(QStringList& seen) {
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, &seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        poll->stop();
        poll->deleteLater();
        seen << box->windowTitle() << box->text();
        box->button(QMessageBox::Ok)->click();
    });
    poll->start();
}
