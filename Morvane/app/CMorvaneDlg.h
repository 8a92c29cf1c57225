#pragma once
// The main window: hosts the portal page in a Qt WebEngine view and is the window the bridge
// talks to (answers, message boxes, the path dialog, close, logout, the fatal-error exit).

#include <QDialog>
#include <QIcon>
#include <QMetaObject>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/BridgeWindow.h"

class ComponentBase;
class PageMessagePort;
class PortalView;
class QWebEnginePage;
class QWebEngineProfile;

class CMorvaneDlg : public QDialog, public BridgeWindow {
    Q_OBJECT
  public:
    // argv is the program's own: the auto-login password is wiped from it once read.
    CMorvaneDlg(int argc, char** argv, QWidget* parent = nullptr);
    ~CMorvaneDlg() override;

    // The window's initialisation: launch arguments, caption, size, About item, icons, browser.
    void InitDialog();

    // Opens the portal with a fresh launch URL; false when there is no page to open it in.
    bool NavigateToPortal();
    // Fits the web view to the client area.
    void ResizeBrowser();
    // Closes and releases the browser ("=== Close ===", the remembered PFX forgotten).
    void CloseBrowser();
    bool HasController() const { return m_controller != nullptr; }
    // True once the window is on its way out (a failed start, Close).
    bool IsClosing() const { return m_closing; }
    // The portal page, or null before the start and after the browser was closed.
    QWebEnginePage* Page() const { return m_webView; }

    // BridgeWindow
    void PostAnswer(const std::u16string& jsonText) override;
    void ShowMessage(const std::u16string& text, const std::u16string& caption,
                     MessageIcon icon) override;
    std::optional<std::string> RunPathDialog(const PathDialogRequest& request) override;
    bool AskYesNo(const std::u16string& text, const std::u16string& caption) override;
    void Close() override;
    void ReopenPortal() override;
    void ShowErrorAndQuit(const std::u16string& text) override;

    void ShowAboutBox();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void ReadLaunchArguments();
    void CreateBrowser();
    void OnEnvironmentCreated();
    void OnControllerCreated(bool succeeded);
    void ArmAutoLogin();
    void OnWebMessage(const std::optional<std::u16string>& message);
    void RequestClose();

    std::string m_autoLoginUser;
    std::string m_autoLoginPassword;
    QMetaObject::Connection m_navigationCompletedToken;
    QMetaObject::Connection m_webMessageToken;
    QMetaObject::Connection m_autoLoginToken;
    QIcon m_icon;
    QWebEngineProfile* m_environment = nullptr;
    PortalView* m_controller = nullptr;
    QWebEnginePage* m_webView = nullptr;
    std::vector<std::unique_ptr<ComponentBase>> m_components;

    int m_argc;
    char** m_argv;
    QString m_userDataFolder;
    PageMessagePort* m_port = nullptr;
    bool m_closing = false;
    bool m_quitting = false;
    bool m_handlingMessage = false;
    std::deque<std::optional<std::u16string>> m_pendingMessages;
};
