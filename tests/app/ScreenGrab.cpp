// screen_grab FILE [X Y WIDTH HEIGHT]: saves the screen of the current display, or the given
// part of it, as a PNG file.

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if ((argc != 2 && argc != 6) || screen == nullptr) return 2;
    const QPixmap picture = argc == 6 ? screen->grabWindow(0, atoi(argv[2]), atoi(argv[3]),
                                                           atoi(argv[4]), atoi(argv[5]))
                                      : screen->grabWindow(0);
    return picture.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
