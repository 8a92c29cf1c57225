#pragma once
// The real window and web view on the offscreen platform, against the demo portal on loopback.

#include <QString>
#include <QStringList>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DemoPortal.h"
#include "support/TempHome.h"

class CMorvaneDlg;
class QWidget;

// Creates the one QApplication of the test process (offscreen, sandbox off when root).
void EnsureApplication();

// Waits while the event loop runs; false when the time ran out.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));

// The demo portal on the configured port; a portal of a test running beside this one is waited
// for, so two window tests never share it.
std::unique_ptr<DemoPortal> StartDemoPortal(const std::string& updateFolder);

// The person at the screen: closes every modal box as it appears and remembers what it showed
// ("ClassName|caption|text").
class ModalCloser {
  public:
    // Each box stays open for at least holdMilliseconds.
    explicit ModalCloser(int holdMilliseconds = 0);
    ~ModalCloser();
    const QStringList& Seen() const { return m_seen; }

  private:
    QStringList m_seen;
    class QTimer* m_timer;
    QWidget* m_current = nullptr;
    std::chrono::steady_clock::time_point m_since;
};

// The program's launch words kept as the kernel lays out argv, so the wipe can be observed.
struct LaunchArgv {
    explicit LaunchArgv(const std::vector<std::string>& words);
    int Count() const { return static_cast<int>(pointers.size()); }
    std::string buffer;
    std::vector<char*> pointers;
};

// Runs a script in the page's world and returns its value.
QVariant Evaluate(CMorvaneDlg& window, const QString& script);

// The focus widget that receives the page's keyboard input.
QWidget* PageInputWidget(CMorvaneDlg& window);

// The log of the current HOME.
std::string LogText();
int CountOf(const std::string& text, const std::string& part);
