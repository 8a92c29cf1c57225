// morvane: the Tovix PC window.

#include <QApplication>

#include "app/CMorvaneApp.h"

int main(int argc, char** argv) {
    PrepareWebEngine();
    QApplication application(argc, argv);
    CMorvaneApp app;
    return app.Run(argc, argv);
}
