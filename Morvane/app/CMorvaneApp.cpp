/*
 * Runs the main window in its own scope, so the browser is closed and the window destroyed before
 * the exit status is returned.
 */
#include "app/CMorvaneApp.h"

#include <QApplication>

#include "app/CMorvaneDlg.h"

void PrepareWebEngine() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setOrganizationName(QStringLiteral("durozuv"));
    QCoreApplication::setApplicationName(QStringLiteral("morvane"));
}

int CMorvaneApp::Run(int argc, char** argv) {
    QApplication::setQuitOnLastWindowClosed(true);
    int status = 0;
    {
        CMorvaneDlg window(argc, argv);
        window.InitDialog();
        // After a failed start the window has already asked to close, so it is not shown, but exec
        // still runs its queued close and quit.
        if (!window.IsClosing()) window.show();
        status = QApplication::exec();
        // The window has ended; the browser goes with it.
        window.CloseBrowser();
    }
    return status;
}
