/*
 * Hosts the portal page in the main window and serves the bridge's calls back to it. InitDialog
 * reads the launch words and calls CreateBrowser, which prepares the data folder and log, checks
 * for the WebEngine helper and the portal connection, then queues OnEnvironmentCreated to build
 * the profile and view. OnControllerCreated runs the update check, installs the page API, guard
 * scripts and message port, and opens the portal. OnWebMessage hands messages to the bridge one at
 * a time, and CloseBrowser releases the view, page and profile; m_closing and m_quitting stop
 * further work once the window is ending.
 */
#include "app/CMorvaneDlg.h"

#include <openssl/crypto.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QMenu>
#include <QMessageBox>
#include <QShortcut>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include "TovixUtil.h"
#include "app/AppIcon.h"
#include "app/dialogs/AboutBoxDlg.h"
#include "app/dialogs/AccessPfxDlg.h"
#include "bridge/MessageHandler.h"
#include "cert/IdentityCode.h"
#include "cert/PfxSession.h"
#include "host/ConnectionTest.h"
#include "host/PageApi.h"
#include "host/PortalLaunch.h"
#include "host/PortalView.h"
#include "host/ViewComponent.h"
#include "log/Logger.h"
#include "update/UpdateCheck.h"
#include "util/BuildSettings.h"
#include "util/TextCodec.h"
#include "util/UserPaths.h"

namespace {

// The starting size is also the smallest one, so the window can grow but never shrink below 460 by
// 620 pixels.
constexpr int kBaseWidth = 460;
constexpr int kBaseHeight = 620;
const char16_t kAboutName[] = u"<Tovix PC 版>";

// QString holds UTF-16 code units, so this and ToU16 copy the units as they are with no
// re-encoding; sizes are counted in char16_t units, not bytes.
QString ToQString(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::u16string ToU16(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                          static_cast<std::size_t>(text.size()));
}

// Qt WebEngine's helper process, where Qt itself will look for it.
bool WebEngineHelperFound() {
    // When QTWEBENGINEPROCESS_PATH is set, only that path is checked; otherwise the Qt install's
    // executables folder and then the program's own folder are tried.
    const QByteArray configured = qgetenv("QTWEBENGINEPROCESS_PATH");
    if (!configured.isEmpty()) return QFileInfo(QString::fromLocal8Bit(configured)).isExecutable();
    const QString installed = QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) +
                              QStringLiteral("/QtWebEngineProcess");
    const QString besideProgram =
        QCoreApplication::applicationDirPath() + QStringLiteral("/QtWebEngineProcess");
    return QFileInfo(installed).isExecutable() || QFileInfo(besideProgram).isExecutable();
}

// A plain application message box: OK button, the program's title.
void PlainMessage(QWidget* owner, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Tovix PC 版"), text, QMessageBox::Ok,
                    owner);
    box.exec();
}

QMessageBox::Icon ToBoxIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Information:
            return QMessageBox::Information;
        case MessageIcon::Warning:
            return QMessageBox::Warning;
        case MessageIcon::Error:
            return QMessageBox::Critical;
        case MessageIcon::Question:
            return QMessageBox::Question;
    }
    // Reached only for a value outside the four handled icons.
    return QMessageBox::NoIcon;
}

// Command-line words are the locale's narrow text (UTF-8); a word that is not valid UTF-8 is
// taken byte by byte rather than dropped.
std::u16string LaunchWordToWide(const std::string& word) {
    try {
        return TovixUtil::DecodeUtf8(word);
    } catch (const std::exception&) {
        // Each char becomes one UTF-16 unit on its own, so the text keeps its length in bytes
        // instead of failing the launch.
        return std::u16string(word.begin(), word.end());
    }
}

}  // namespace

CMorvaneDlg::CMorvaneDlg(int argc, char** argv, QWidget* parent)
    : QDialog(parent), m_icon(MakeAppIcon()), m_argc(argc), m_argv(argv) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setSizeGripEnabled(false);
}

// Components go first, then the view (whose page is its child) before the profile the page uses;
// the stored password's bytes are wiped before the string frees them.
CMorvaneDlg::~CMorvaneDlg() {
    m_components.clear();
    delete m_controller;
    delete m_environment;
    OPENSSL_cleanse(m_autoLoginPassword.data(), m_autoLoginPassword.size());
}

void CMorvaneDlg::InitDialog() {
    // The launch words come first because ArmAutoLogin, reached later from the queued start, needs
    // the user and password.
    ReadLaunchArguments();
    setWindowTitle(QStringLiteral("Tovix PC 版"));
    resize(kBaseWidth, kBaseHeight);
    setMinimumSize(kBaseWidth, kBaseHeight);
    // F1 works anywhere in this window, whether or not the browser exists.
    auto* about = new QShortcut(QKeySequence(Qt::Key_F1), this);
    about->setContext(Qt::WindowShortcut);
    connect(about, &QShortcut::activated, this, &CMorvaneDlg::ShowAboutBox);
    setWindowIcon(m_icon);
    // On failure CreateBrowser has already called RequestClose, and Run checks IsClosing before
    // showing the window.
    CreateBrowser();
}

void CMorvaneDlg::ReadLaunchArguments() {
    // An empty word leaves the stored user or password as it was; the local copy of the password
    // is wiped once it has been taken over.
    LaunchWords words = TakeLaunchWords(m_argc, m_argv);
    if (!words.user.empty()) m_autoLoginUser = words.user;
    if (!words.password.empty()) m_autoLoginPassword = words.password;
    OPENSSL_cleanse(words.password.data(), words.password.size());
}

void CMorvaneDlg::CreateBrowser() {
    const std::string profileFolder = GetProfileFolder();
    if (profileFolder.empty()) {
        PlainMessage(
            this, QStringLiteral("無法取得使用者個人資料目錄，錯誤碼: ") + QString::number(ENOENT));
        return;
    }
    m_userDataFolder = QString::fromStdString(profileFolder + "/.durozuv");
    // A failure is reported, but start-up continues, and the log and the profile are still pointed
    // at this folder.
    if (!CreateSecureDirectory(ToU16(m_userDataFolder))) {
        PlainMessage(this, QStringLiteral("Failed to create webview environment"));
    }
    Logger::Init(ToU16(m_userDataFolder + QStringLiteral("/durozuv.log")));

    Logger::Info(u"檢查 webview2 套件是否有安裝");
    if (!WebEngineHelperFound()) {
        PlainMessage(this, QStringLiteral("請安裝 Qt WebEngine 套件"));
        RequestClose();
        return;
    }

    Logger::Info(u"準備測試連線 Tovix");
    // Spaces are taken out of the configured base URL before it is tested and before it is shown
    // in the failure message.
    const std::u16string baseUrl = RemoveSpaces(Wide(BuildSettings::PortalBaseUrl));
    if (!TestPortalConnection(baseUrl)) {
        Logger::Info(u"測試連線 Tovix 失敗");
        PlainMessage(this, QStringLiteral("連線失敗，請檢查網路連線，然後再試一次。\n") +
                               ToQString(baseUrl));
        RequestClose();
        return;
    }
    Logger::Info(u"測試連線 Tovix 成功");
    // Releases any view and profile left from before, so the queued start always builds fresh
    // ones.
    CloseBrowser();
    // The engine starts once the event loop runs, as the window's first event.
    QTimer::singleShot(0, this, &CMorvaneDlg::OnEnvironmentCreated);
}

void CMorvaneDlg::OnEnvironmentCreated() {
    // The queued call can run after the window has started closing; then nothing is built.
    if (m_closing) return;
    delete m_environment;
    // The profile is named, so it keeps storage on disk under the user data folder, with its HTTP
    // cache in the Cache subfolder.
    m_environment = new QWebEngineProfile(QStringLiteral("durozuv"), this);
    m_environment->setPersistentStoragePath(m_userDataFolder);
    m_environment->setCachePath(m_userDataFolder + QStringLiteral("/Cache"));
    m_environment->setHttpCacheType(QWebEngineProfile::DiskHttpCache);

    m_controller = new PortalView(this);
    m_controller->SetAboutItemText(QStringLiteral("關於: ") + ToQString(kAboutName));
    connect(m_controller, &PortalView::aboutRequested, this, &CMorvaneDlg::ShowAboutBox);
    // The page is a child of the view, so deleting the view in CloseBrowser also deletes the page.
    m_controller->setPage(new QWebEnginePage(m_environment, m_controller));
    // Success means only that the view now has a page to work with.
    OnControllerCreated(m_controller->page() != nullptr);
}

void CMorvaneDlg::OnControllerCreated(bool succeeded) {
    if (!succeeded) return;
    Logger::Info(u"=== Start ===");
    m_webView = m_controller->page();
    // A dead renderer leaves the window empty; the page is not deleted inside its own signal.
    connect(m_webView, &QWebEnginePage::renderProcessTerminated, this,
            [this] { QTimer::singleShot(0, this, &CMorvaneDlg::CloseBrowser); });

    // The start-up update check may end the program (an error, or a newer program started).
    if (!RunStartupUpdateCheck(*this)) return;

    // ResizeBrowser finds this component in m_components by its type, so it must be added before
    // the first resize.
    m_components.push_back(std::make_unique<ViewComponent>(m_controller));
    // CloseBrowser clears m_webView, so the page is checked again before anything else is wired to
    // it.
    if (m_webView == nullptr) return;

    // Answers go out through this port in PostAnswer, and its messagePosted signal feeds
    // OnWebMessage; the page receives it through InstallPageApi.
    m_port = new PageMessagePort();
    InstallPageApi(*m_webView, m_port);

    Logger::Info(u"建立 add_NavigationCompleted");
    m_navigationCompletedToken =
        connect(m_webView, &QWebEnginePage::loadFinished, this, [page = m_webView](bool ok) {
            if (!ok) return;
            for (const auto& script : NavigationGuardScripts()) {
                page->runJavaScript(ToQString(script));
            }
        });

    Logger::Info(u"建立 add_WebMessageReceived");
    m_webMessageToken =
        connect(m_port, &PageMessagePort::messagePosted, this, &CMorvaneDlg::OnWebMessage);

    // F12 (with any modifier) and the zoom gestures are swallowed by PortalView itself.
    Logger::Info(u"建立 add_AcceleratorKeyPressed");

    // The view is fitted to the window only when a load was started.
    if (NavigateToPortal()) ResizeBrowser();
}

bool CMorvaneDlg::NavigateToPortal() {
    if (m_webView == nullptr) return false;
    Logger::Info(u"準備開啟 Tovix 網頁所需參數");
    const std::string verifyNo = LaunchVerifyNo();
    TovixUtil util;
    // The identity code is built from the build's business number, this launch's verify number,
    // the API version, hash key number "2" with its key, and an empty member number. The launch
    // URL carries it together with the same verify number.
    const std::u16string identifyNo = util.GenerateIdentifyNo(
        BuildSettings::BusinessNumber, verifyNo, std::string(BuildSettings::ApiVersion), "2",
        BuildSettings::HashKey("2"), "");
    const QUrl launchUrl(ToQString(BuildLaunchUrl(Wide(verifyNo), identifyNo)));
    // Auto-login is armed before the load, so the script is registered by the time the new
    // document is created.
    if (!m_autoLoginUser.empty()) ArmAutoLogin();
    Logger::Info(u"執行開啟 Tovix 網頁");
    // An invalid URL loads nothing and returns false, so the caller does not resize.
    if (!launchUrl.isValid()) return false;
    m_webView->load(launchUrl);
    return true;
}

// Every launch registers the script once more (earlier ones stay), so after a logout the form
// is filled and sent again; the page's own flag keeps it to one press per document.
void CMorvaneDlg::ArmAutoLogin() {
    // The decoded password is only needed to build the script text, and this copy is wiped right
    // after it has been escaped into it.
    std::u16string password = LaunchWordToWide(m_autoLoginPassword);
    const QString source = ToQString(AutoLoginScript(
        EscapeForScript(LaunchWordToWide(m_autoLoginUser)), EscapeForScript(password)));
    OPENSSL_cleanse(password.data(), password.size() * sizeof(char16_t));

    QWebEngineScript script;
    script.setName(QStringLiteral("durozuv-auto-login"));
    script.setSourceCode(source);
    // Runs when each top-frame document is created, in the page's own world; the loadFinished
    // connection below runs the same source again after every successful load.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    m_webView->scripts().insert(script);
    m_autoLoginToken = connect(m_webView, &QWebEnginePage::loadFinished, this,
                               [page = m_webView, source](bool ok) {
                                   if (ok) page->runJavaScript(source);
                               });
}

void CMorvaneDlg::ResizeBrowser() {
    // Only the first ViewComponent is sized to the client area; with none in the list nothing
    // happens.
    for (const auto& component : m_components) {
        if (auto* view = dynamic_cast<ViewComponent*>(component.get())) {
            view->SetBounds(rect());
            return;
        }
    }
}

void CMorvaneDlg::CloseBrowser() {
    if (m_controller != nullptr) {
        Logger::Info(u"=== Close ===");
        // The remembered PFX is forgotten before the page that used it goes away.
        PfxSession::Clear();
        m_controller->hide();
        delete m_controller;  // its page goes with it
        m_controller = nullptr;
        // These are cleared so that OnWebMessage, PostAnswer and NavigateToPortal see there is no
        // browser and do nothing.
        m_webView = nullptr;
        m_port = nullptr;
    }
    if (m_environment != nullptr) {
        // The profile goes after the view, because the page used it until the view was deleted.
        delete m_environment;
        m_environment = nullptr;
    }
}

// Messages that arrive while one is being handled (a dialog of it is open) wait their turn.
void CMorvaneDlg::OnWebMessage(const std::optional<std::u16string>& message) {
    // A dialog opened while a message is being handled runs its own event loop, which can deliver
    // another message; that message is queued instead of being handled inside the first.
    if (m_handlingMessage) {
        m_pendingMessages.push_back(message);
        return;
    }
    m_handlingMessage = true;
    std::optional<std::u16string> next = message;
    for (;;) {
        // Checked before each message: once the page is gone or the window is ending, every
        // message still queued is dropped.
        if (m_webView == nullptr || m_quitting || m_closing) {
            m_pendingMessages.clear();
            break;
        }
        // The top frame's URL is read again for each message, since handling an earlier one can
        // navigate the page.
        const std::string topFrameUrl = m_webView->url().toString().toStdString();
        OnWebMessageReceived(*this, topFrameUrl, next);
        if (m_pendingMessages.empty()) break;
        // Example: with B and C arriving while A's dialog is open, they wait in the queue and are
        // handled in that order after A returns.
        next = std::move(m_pendingMessages.front());
        m_pendingMessages.pop_front();
    }
    m_handlingMessage = false;
}

void CMorvaneDlg::PostAnswer(const std::u16string& jsonText) {
    // With no browser there is no port, and the answer is dropped.
    if (m_port != nullptr) m_port->PostAnswer(ToQString(jsonText));
}

void CMorvaneDlg::ShowMessage(const std::u16string& text, const std::u16string& caption,
                              MessageIcon icon) {
    QMessageBox box(ToBoxIcon(icon), ToQString(caption), ToQString(text), QMessageBox::Ok, this);
    box.exec();
}

std::optional<std::string> CMorvaneDlg::RunPathDialog(const PathDialogRequest& request) {
    // The dialog takes its setup from the request; on OK its m_path holds the checked, trimmed
    // path, and any other ending gives nullopt.
    AccessPfxDlg dialog(this);
    dialog.m_saveMode = request.saveMode;
    dialog.m_allowCancel = request.allowCancel;
    dialog.m_folderOnly = request.folderOnly;
    dialog.m_showCloseBox = request.showCloseBox;
    dialog.m_path = request.path;
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.m_path;
}

bool CMorvaneDlg::AskYesNo(const std::u16string& text, const std::u16string& caption) {
    return QMessageBox::question(this, ToQString(caption), ToQString(text),
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void CMorvaneDlg::Close() {
    // m_closing is set first, so messages that are still waiting are dropped rather than handled.
    m_closing = true;
    close();
}

// Builds a new launch URL, so a new identity code is made and auto-login is armed again when a
// user was given.
void CMorvaneDlg::ReopenPortal() { NavigateToPortal(); }

void CMorvaneDlg::ShowErrorAndQuit(const std::u16string& text) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("錯誤"), ToQString(text), QMessageBox::Ok,
                    this);
    box.exec();
    // m_quitting stops OnWebMessage's loop; quit is queued, so it runs only after the current
    // handler returns to the event loop.
    m_quitting = true;
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void CMorvaneDlg::ShowAboutBox() {
    AboutBoxDlg about(this);
    about.exec();
}

// A failed start closes the window as soon as its event loop runs.
void CMorvaneDlg::RequestClose() {
    // Set at once so Run does not show the window; the close and quit wait until the event loop
    // has started.
    m_closing = true;
    QTimer::singleShot(0, this, [this] {
        close();
        QCoreApplication::quit();
    });
}

void CMorvaneDlg::resizeEvent(QResizeEvent* event) {
    // The dialog resizes first, so rect() already has the new size when the view is fitted to it.
    QDialog::resizeEvent(event);
    ResizeBrowser();
}

// Keys the page does not use come back to the window; Esc must not end the program the way it
// ends a dialog.
void CMorvaneDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Accepting the event keeps it from QDialog, whose Esc handling would reject the dialog
        // and end the program.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Without a browser (a failed start, a dead renderer) the window's own menu holds the About item.
void CMorvaneDlg::contextMenuEvent(QContextMenuEvent* event) {
    // Built anew each time the menu is shown, and destroyed when exec returns.
    QMenu menu(this);
    menu.addAction(QStringLiteral("關於: ") + ToQString(kAboutName), this,
                   &CMorvaneDlg::ShowAboutBox);
    menu.exec(event->globalPos());
}
