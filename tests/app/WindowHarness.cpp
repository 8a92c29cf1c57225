/*
 * Helpers that drive the real window in this process: one QApplication for the whole process,
 * waits that pump the event loop, a demo portal that retries its port, a timer that answers modal
 * dialogs, launch words laid out like argv, and script evaluation in the page. WaitUntil sits
 * under Evaluate and most test waits, because it runs the event loop that delivers the web
 * engine's callbacks and the dialogs' timers.
 */
#include "WindowHarness.h"

#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/CMorvaneApp.h"
#include "app/CMorvaneDlg.h"

void EnsureApplication() {
    // Later calls do nothing, so every suite can call it before it opens a window.
    if (qApp != nullptr) return;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 1);
    if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    PrepareWebEngine();
    // These are static because QApplication keeps referring to argc and argv for its whole life.
    // The application itself is never deleted and lasts until the process ends.
    static int argc = 1;
    static char name[] = "window_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    QElapsedTimer clock;
    clock.start();
    // The condition is checked before any waiting, so a condition that is already true returns at
    // once. Otherwise each round runs events for up to 20 ms and then sleeps 5 ms.
    while (!condition()) {
        if (clock.elapsed() > timeout.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::unique_ptr<DemoPortal> StartDemoPortal(const std::string& updateFolder) {
    std::filesystem::create_directories(updateFolder);
    WriteFileBytes(updateFolder + "/version", "1.0.3.0");
    DemoPortalOptions options;
    options.updateFolder = updateFolder;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
        // A new portal object is made for each attempt. After the two-minute deadline the caller
        // gets nullptr.
        auto portal = std::make_unique<DemoPortal>(options);
        if (portal->Start()) return portal;
        if (std::chrono::steady_clock::now() > deadline) return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

ModalCloser::ModalCloser(int holdMilliseconds) : m_timer(new QTimer()) {
    // Runs on every 50 ms tick. A newly seen modal widget starts its hold time; once it has been
    // up for holdMilliseconds it is recorded and closed.
    QObject::connect(m_timer, &QTimer::timeout, [this, holdMilliseconds] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) return;
        if (modal != m_current) {
            m_current = modal;
            m_since = std::chrono::steady_clock::now();
        }
        if (std::chrono::steady_clock::now() - m_since <
            std::chrono::milliseconds(holdMilliseconds)) {
            return;
        }
        // Cleared so that the next modal seen starts a fresh hold.
        m_current = nullptr;
        QString text;
        // Only message boxes supply text; other dialogs record an empty third field.
        if (auto* box = qobject_cast<QMessageBox*>(modal)) text = box->text();
        m_seen << QString::fromLatin1(modal->metaObject()->className()) + QLatin1Char('|') +
                      modal->windowTitle() + QLatin1Char('|') + text;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            // Message boxes close as Ok and other dialogs as Rejected. A modal widget of any other
            // kind is recorded but left open.
            box->done(QMessageBox::Ok);
        } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->done(QDialog::Rejected);
        }
    });
    m_timer->start(50);
}

// Deleting the timer stops it, so the lambda that holds this never runs after destruction.
ModalCloser::~ModalCloser() { delete m_timer; }

LaunchArgv::LaunchArgv(const std::vector<std::string>& words) {
    std::vector<std::size_t> offsets;
    for (const auto& word : words) {
        // Offsets rather than pointers are kept while appending, because the string may reallocate
        // as it grows. For example, the words morvane and bob give the buffer morvane\0bob\0 with
        // offsets 0 and 8.
        offsets.push_back(buffer.size());
        buffer += word;
        buffer.push_back('\0');
    }
    // The pointers point into buffer, so a copy of the struct would still point into the
    // original's buffer. There is no trailing null pointer, and Count is the number of words.
    for (const auto offset : offsets) pointers.push_back(buffer.data() + offset);
}

QVariant Evaluate(CMorvaneDlg& window, const QString& script) {
    bool done = false;
    QVariant result;
    window.Page()->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    // After 10 s without an answer, the result stays an invalid QVariant.
    WaitUntil([&] { return done; }, std::chrono::seconds(10));
    return result;
}

QWidget* PageInputWidget(CMorvaneDlg& window) {
    auto* view = qobject_cast<QWebEngineView*>(window.Page()->parent());
    // The focus proxy is the child that receives the view's keyboard events; when there is none,
    // the view itself is returned.
    return view->focusProxy() != nullptr ? view->focusProxy() : view;
}

std::string LogText() {
    const std::string path = std::string(std::getenv("HOME")) + "/.durozuv/durozuv.log";
    // Empty when the current home has no log yet.
    return std::filesystem::exists(path) ? ReadFileBytes(path) : std::string();
}

int CountOf(const std::string& text, const std::string& part) {
    int count = 0;
    // Searching again from one past each match counts overlapping matches, so aa in aaaa counts 3.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}
