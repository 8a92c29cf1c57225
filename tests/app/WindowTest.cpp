/*
 * Drives the real window and its web view in this process against the demo portal. The tests cover
 * message passing between the page and the bridge, which documents can reach the bridge,
 * auto-login from launch words, swallowed keys and zoom, and how the program ends. Each fixture
 * test gets its own home, a freshly started portal and, after Open, a window whose first page load
 * has finished; TearDown removes the window before the portal. Tests that use RunProgram instead
 * run the whole application until it quits, with a ModalCloser standing in for the user at each
 * dialog. Answers are collected in the page and read back through Evaluate, while the log's
 * received lines show what the bridge accepted.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWheelEvent>

#include "WindowHarness.h"
#include "app/CMorvaneApp.h"
#include "app/CMorvaneDlg.h"
#include "host/PortalView.h"
#include "support/TestPki.h"
#include "util/BuildSettings.h"
#include "util/Encoding.h"

namespace {

// A quoted JavaScript string literal, spliced into scripts as the text that gets posted.
const QString kGetVersion = QStringLiteral(R"('{"method":"GetVersion"}')");
// The log prefix written for each message the bridge accepts, so counting it counts accepted
// messages.
const std::string kReceived = "已接收訊息，將執行 method : ";

class WindowTest : public ::testing::Test {
  protected:
    // The single application is created before any test of the suite opens a window.
    static void SetUpTestSuite() { EnsureApplication(); }

    void SetUp() override {
        m_portal = StartDemoPortal(m_home / "update");
        ASSERT_TRUE(m_portal) << "the demo portal's port stays in use by another program";
    }
    void TearDown() override {
        // The window is removed first, while the portal it talks to is still running.
        m_window.reset();
        m_portal.reset();
    }

    // Opens the window with the launch words and waits until the launch page has loaded.
    CMorvaneDlg& Open(std::vector<std::string> words = {}) {
        // The program name comes first, as in a real argv.
        words.insert(words.begin(), "morvane");
        // Kept as a member because the window receives pointers into its buffer, and tests read
        // that buffer after the window has handled it.
        m_argv = std::make_unique<LaunchArgv>(words);
        m_window = std::make_unique<CMorvaneDlg>(m_argv->Count(), m_argv->pointers.data());
        m_window->InitDialog();
        m_window->show();
        // The load counter can only be connected once the page exists.
        EXPECT_TRUE(WaitUntil([this] { return m_window->Page() != nullptr; }));
        QObject::connect(m_window->Page(), &QWebEnginePage::loadFinished,
                         [this](bool ok) { m_loads += ok ? 1 : 0; });
        EXPECT_TRUE(WaitForLoads(1));
        return *m_window;
    }
    bool WaitForLoads(int count) {
        return WaitUntil([this, count] { return m_loads >= count; });
    }
    QVariant Run(const QString& script) { return Evaluate(*m_window, script); }
    // Lets the event loop run for a while (the page's timers, late answers).
    static void Settle(int milliseconds) {
        // A condition that is never true makes WaitUntil simply run events for the full time.
        WaitUntil([] { return false; }, std::chrono::milliseconds(milliseconds));
    }

    TempHome m_home;
    std::unique_ptr<DemoPortal> m_portal;
    std::unique_ptr<LaunchArgv> m_argv;
    std::unique_ptr<CMorvaneDlg> m_window;
    int m_loads = 0;
};

// Installed in the page before posting. Each answer's event.data is appended to window.__answers,
// and the listener is kept in window.__collect so that a test can remove it.
constexpr char kCollectAnswers[] = R"js(
  window.__answers = [];
  window.__collect = function (event) { window.__answers.push(event.data); };
  window.chrome.webview.addEventListener('message', window.__collect);
)js";

}  // namespace

TEST_F(WindowTest, PagePostOfGetVersionGetsTheAnswerAsAnEventDataObject) {
    Open();
    Run(kCollectAnswers + QStringLiteral("window.chrome.webview.postMessage(") + kGetVersion +
        QStringLiteral(");"));
    ASSERT_TRUE(WaitUntil([this] { return Run("window.__answers.length").toInt() == 1; }));
    // The answer reaches the page as an object, not as JSON text.
    EXPECT_EQ(Run("typeof window.__answers[0]").toString(), "object");
    EXPECT_EQ(Run("JSON.stringify(window.__answers[0])").toString(),
              R"({"method":"GetVersion","version":"1.0.3.0"})");

    // A removed listener hears nothing more, though the bridge still answers.
    Run(QStringLiteral("window.chrome.webview.removeEventListener('message', window.__collect);"
                       "window.chrome.webview.postMessage(") +
        kGetVersion + QStringLiteral(");"));
    // Two received lines prove that the bridge took the second message; the 300 ms after that give
    // a late answer time to arrive.
    ASSERT_TRUE(WaitUntil([] { return CountOf(LogText(), kReceived + "GetVersion") == 2; }));
    Settle(300);
    EXPECT_EQ(Run("window.__answers.length").toInt(), 1);
    EXPECT_TRUE(m_portal->Logins().empty()) << "no launch words, no auto-login";
}

TEST_F(WindowTest, ValuesThatAreNotStringsReachNothing) {
    Open();
    // Three non-string values (an object, a number and null) are posted before one string.
    Run(kCollectAnswers + QStringLiteral(R"js(
        window.chrome.webview.postMessage({ method: 'GetVersion' });
        window.chrome.webview.postMessage(7);
        window.chrome.webview.postMessage(null);
        window.chrome.webview.postMessage()js") +
        kGetVersion + QStringLiteral(");"));
    ASSERT_TRUE(WaitUntil([this] { return Run("window.__answers.length").toInt() >= 1; }));
    Settle(300);
    EXPECT_EQ(Run("window.__answers.length").toInt(), 1);
    // Only the string was received; the other values produced neither a log line nor an answer.
    EXPECT_EQ(CountOf(LogText(), kReceived), 1);
}

TEST_F(WindowTest, MessagesPostedWhileADialogIsOpenAreAnsweredAfterItInOrder) {
    Open();
    // Keeps the dialog opened by SelectFilePath up for 500 ms, so the GetVersion posted behind it
    // has to wait.
    ModalCloser person(500);
    Run(kCollectAnswers + QStringLiteral(R"js(
        window.chrome.webview.postMessage('{"method":"SelectFilePath"}');
        window.chrome.webview.postMessage('{"method":"GetVersion"}');
    )js"));
    // Both answers arrive, and the map below shows their order: first SelectFilePath with the
    // error code expected after its dialog was dismissed, then GetVersion, whose answer has no
    // errorCode field.
    ASSERT_TRUE(WaitUntil([this] { return Run("window.__answers.length").toInt() == 2; }));
    ASSERT_EQ(person.Seen().size(), 1);
    EXPECT_TRUE(person.Seen().first().startsWith("AccessPfxDlg|"));
    EXPECT_EQ(Run("window.__answers.map(function (a) { return a.method + ':' + a.errorCode; })"
                  ".join(',')")
                  .toString(),
              "SelectFilePath:1213000,GetVersion:undefined");
}

TEST_F(WindowTest, PageOfAnotherOriginCannotReachTheBridge) {
    Open();
    m_window->Page()->load(QUrl("http://localhost:18443/Tovix/Console"));
    // Load 2 is the page of the other origin.
    ASSERT_TRUE(WaitForLoads(2));
    EXPECT_EQ(Run("String(window.chrome && window.chrome.webview)").toString(), "undefined");
    // Dispatching the relay's DOM event directly must not reach the bridge either, which the empty
    // log count confirms.
    Run(QStringLiteral("document.dispatchEvent(new CustomEvent('durozuv-post-text', {detail: ") +
        kGetVersion + QStringLiteral("}));"));
    Settle(800);
    EXPECT_EQ(CountOf(LogText(), kReceived), 0);
}

TEST_F(WindowTest, ScriptsInFramesOfThePortalPageCannotReachTheBridge) {
    // A frame document served on the portal's port and opened below from the localhost origin. It
    // tries both the top window's page API and its own, then reports the outcome to its parent.
    m_portal->Server().Get("/Tovix/Probe",
                           [](const httplib::Request&, httplib::Response& response) {
                               response.set_content(R"html(<script>
            var result = 'blocked';
            try { window.top.chrome.webview.postMessage('{"method":"GetVersion"}'); result = 'reached'; }
            catch (e) {}
            try { window.chrome.webview.postMessage('{"method":"GetVersion"}'); result = 'reached'; }
            catch (e) {}
            parent.postMessage('cross:' + result, '*');
            </script>)html",
                                                    "text/html");
                           });
    Open();
    // A same-origin srcdoc frame and a frame from the localhost origin each post blocked or
    // reached to the parent. The srcdoc frame also dispatches the relay event.
    Run(kCollectAnswers + QStringLiteral(R"js(
        window.__probe = [];
        window.addEventListener('message', function (e) { window.__probe.push(String(e.data)); });
        var same = document.createElement('iframe');
        same.srcdoc = "<script>var r = 'blocked';" +
            "try { window.chrome.webview.postMessage('{\"method\":\"GetVersion\"}'); r = 'reached'; } catch (e) {}" +
            "document.dispatchEvent(new CustomEvent('durozuv-post-text', { detail: '{\"method\":\"GetVersion\"}' }));" +
            "parent.postMessage('same:' + r, '*');<\/script>";
        document.body.appendChild(same);
        var cross = document.createElement('iframe');
        cross.src = 'http://localhost:18443/Tovix/Probe';
        document.body.appendChild(cross);
    )js"));
    ASSERT_TRUE(WaitUntil([this] { return Run("window.__probe.length").toInt() == 2; }));
    // Sorted, because the two frames may report in either order.
    const QString probes = Run("window.__probe.sort().join(',')").toString();
    EXPECT_EQ(probes, "cross:blocked,same:blocked");
    Settle(500);
    // No answer and no received line show that neither frame's attempt got through.
    EXPECT_EQ(Run("window.__answers.length").toInt(), 0);
    EXPECT_EQ(CountOf(LogText(), kReceived), 0);
}

TEST_F(WindowTest, AutoLoginPressesOncePerDocumentAndLogoutLaunchesAgain) {
    // The password holds a quote and a backslash, characters that must be escaped when they are
    // passed into page script.
    Open({"alice", R"(p'w\d)"});
    // The five password bytes and their terminator, six bytes in all, are zeroed, while the
    // program name and the user name stay: 8 plus 6 plus 6 gives the 20-byte buffer.
    EXPECT_EQ(m_argv->buffer, std::string("morvane\0alice\0", 14) + std::string(6, '\0'))
        << "the password is wiped from argv";
    ASSERT_TRUE(WaitUntil([this] { return m_portal->Logins().size() == 1; }));
    // Load 2 is the document reached after the login.
    ASSERT_TRUE(WaitForLoads(2));
    Settle(800);
    // Still one login after 800 ms, so the new document did not press login again.
    ASSERT_EQ(m_portal->Logins().size(), 1U);
    EXPECT_EQ(m_portal->Logins()[0].userId, "alice");
    EXPECT_EQ(m_portal->Logins()[0].userPwd, R"(p'w\d)");

    // Logout leads to a new launch and a second automatic login.
    m_window->Page()->runJavaScript(R"(window.chrome.webview.postMessage('{"method":"Logout"}'))");
    ASSERT_TRUE(WaitUntil([this] { return m_portal->Logins().size() == 2; }));
    Settle(800);
    EXPECT_EQ(m_portal->Logins().size(), 2U);
    const auto launches = m_portal->Launches();
    ASSERT_EQ(launches.size(), 2U);
    EXPECT_TRUE(launches[0].accepted);
    EXPECT_TRUE(launches[1].accepted);
    // Each launch used a different verifyNo.
    EXPECT_NE(launches[0].verifyNo, launches[1].verifyNo);
}

TEST_F(WindowTest, OneLaunchWordFillsTheUserFieldOnly) {
    Open({"bob"});
    ASSERT_TRUE(WaitUntil(
        [this] { return Run("document.getElementById('userId').value").toString() == "bob"; }));
    Settle(800);
    EXPECT_EQ(Run("document.getElementById('userPwd').value").toString(), "");
    EXPECT_TRUE(m_portal->Logins().empty());
}

TEST_F(WindowTest, ReloadKeysAndTheBackStepStayOnThePage) {
    Open();
    // A marker that survives only while the same document stays loaded.
    Run("window.__sameDocument = true;");
    QWidget* input = PageInputWidget(*m_window);
    QTest::keyClick(input, Qt::Key_F5);
    QTest::keyClick(input, Qt::Key_R, Qt::ControlModifier);
    QTest::keyClick(input, Qt::Key_Escape);
    QTest::keyClick(m_window.get(), Qt::Key_Escape);  // as a key the page leaves unhandled
    m_window->Page()->triggerAction(QWebEnginePage::Back);
    Settle(1000);
    // The marker is still there, so neither the keys nor Back replaced the document. A single
    // launch shows that nothing was reloaded from the portal either.
    EXPECT_TRUE(Run("window.__sameDocument === true").toBool());
    EXPECT_TRUE(m_window->isVisible()) << "Esc does not close the window";
    EXPECT_EQ(m_portal->Launches().size(), 1U);

    struct Case {
        const char* init;
        bool prevented;
    };
    // Synthetic keydown events are sent in the page. F5 and Ctrl with a lower-case r are
    // cancelled, while Ctrl with an upper-case R and a plain r are not, so the match is on the
    // exact key value.
    for (const Case& c : {Case{"{key: 'F5'}", true}, Case{"{key: 'r', ctrlKey: true}", true},
                          Case{"{key: 'R', ctrlKey: true}", false}, Case{"{key: 'r'}", false}}) {
        const QString script =
            QStringLiteral(
                "(function () { var e = new KeyboardEvent('keydown', "
                "Object.assign({cancelable: true, bubbles: true}, %1));"
                "document.body.dispatchEvent(e); return e.defaultPrevented; })()")
                .arg(QLatin1String(c.init));
        EXPECT_EQ(Run(script).toBool(), c.prevented) << c.init;
    }
}

TEST_F(WindowTest, WindowHasItsCaptionSizeAboutItemAndNoZoom) {
    Open();
    EXPECT_EQ(m_window->windowTitle(), "Tovix PC 版");
    // 460 by 620 is both the opening size and the minimum size.
    EXPECT_EQ(m_window->size(), QSize(460, 620));
    EXPECT_EQ(m_window->minimumSize(), QSize(460, 620));
    QWidget* view = qobject_cast<QWidget*>(m_window->Page()->parent());
    // The view fills the window and follows it when the window is resized.
    EXPECT_EQ(view->geometry(), m_window->rect());
    m_window->resize(700, 800);
    EXPECT_TRUE(WaitUntil([&] { return view->geometry() == QRect(0, 0, 700, 800); }));

    QWidget* input = PageInputWidget(*m_window);
    // Ctrl with plus, Ctrl with minus and a Ctrl wheel step are all tried, and the zoom factor
    // must still be 1.0 afterwards.
    QTest::keyClick(input, Qt::Key_Plus, Qt::ControlModifier);
    QTest::keyClick(input, Qt::Key_Minus, Qt::ControlModifier);
    QWheelEvent wheel(QPointF(50, 50), view->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(input, &wheel);
    Settle(300);
    EXPECT_EQ(m_window->Page()->zoomFactor(), 1.0);

    {
        // Scoped so that its timer stops once the about box has been seen and closed.
        ModalCloser person;
        QTest::keyClick(input, Qt::Key_F1);
        ASSERT_TRUE(WaitUntil([&] { return !person.Seen().isEmpty(); }));
        EXPECT_TRUE(person.Seen().first().startsWith("AboutBoxDlg|"));
    }

    // A right click in the page opens the context menu as a separate top-level widget.
    QTest::mouseClick(input, Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
    QMenu* menu = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        // The menu is found by scanning the top-level widgets for a visible QMenu.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<QMenu*>(widget); found && found->isVisible())
                menu = found;
        }
        return menu != nullptr;
    }));
    // The about item is the last entry, and no Reload entry is offered.
    EXPECT_EQ(menu->actions().last()->text(), "關於: <Tovix PC 版>");
    for (QAction* action : menu->actions()) EXPECT_NE(action->text(), "Reload");
    // Closed so that the menu does not stay up into the next test.
    menu->close();
}

TEST(PortalViewInput, DeveloperKeyAndZoomGesturesAreSwallowed) {
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool blocked;
    };
    // F12 is blocked without a modifier and with Alt, and Ctrl with plus, minus or 0 is blocked.
    // Ctrl+Shift+I, a plain plus and F5 are all passed through.
    for (const Case& c :
         {Case{Qt::Key_F12, Qt::NoModifier, true}, Case{Qt::Key_F12, Qt::AltModifier, true},
          Case{Qt::Key_Plus, Qt::ControlModifier, true},
          Case{Qt::Key_Minus, Qt::ControlModifier, true},
          Case{Qt::Key_0, Qt::ControlModifier, true},
          Case{Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier, false},
          Case{Qt::Key_Plus, Qt::NoModifier, false}, Case{Qt::Key_F5, Qt::NoModifier, false}}) {
        const QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
        EXPECT_EQ(PortalView::IsBlockedInput(press), c.blocked) << c.key << " " << c.modifiers;
    }
    const QWheelEvent zoom(QPointF(), QPointF(), QPoint(), QPoint(0, 120), Qt::NoButton,
                           Qt::ControlModifier, Qt::NoScrollPhase, false);
    const QWheelEvent scroll(QPointF(), QPointF(), QPoint(), QPoint(0, 120), Qt::NoButton,
                             Qt::NoModifier, Qt::NoScrollPhase, false);
    // The same wheel step is blocked only when Ctrl is held.
    EXPECT_TRUE(PortalView::IsBlockedInput(zoom));
    EXPECT_FALSE(PortalView::IsBlockedInput(scroll));
}

TEST_F(WindowTest, DeadRendererClosesTheBrowserAndLeavesTheWindow) {
    Open();
    const qint64 renderer = m_window->Page()->renderProcessPid();
    ASSERT_GT(renderer, 0);
    ::kill(static_cast<pid_t>(renderer), SIGKILL);
    ASSERT_TRUE(WaitUntil([this] { return !m_window->HasController(); }));
    EXPECT_TRUE(m_window->isVisible());
    m_window->CloseBrowser();  // the application's closing step
    // Closing after the renderer has died still writes exactly one close line.
    EXPECT_EQ(CountOf(LogText(), "=== Close ==="), 1);
}

namespace {

// Runs the whole program in this process; act is called on the event loop until it returns true.
int RunProgram(const std::function<bool(CMorvaneDlg&)>& act) {
    // Lives on this stack frame through app.Run, which receives pointers into its buffer.
    LaunchArgv argv({"morvane"});
    QTimer driver;
    bool done = false;
    // Every 100 ms, act is offered each top-level CMorvaneDlg; once it returns true, it is not
    // called again.
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (done) return;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* window = qobject_cast<CMorvaneDlg*>(widget)) done = act(*window);
        }
    });
    driver.start(100);
    // The tests below require less than 55 s, so a run ended by this guard fails them.
    QTimer::singleShot(60000, qApp, &QCoreApplication::quit);  // never hang the suite
    CMorvaneApp app;
    return app.Run(argv.Count(), argv.pointers.data());
}

// Posts the message once the page's bridge is there.
std::function<bool(CMorvaneDlg&)> PostWhenReady(const QString& message) {
    // Shared so the value survives copies of the returned function and the runJavaScript callback,
    // which arrives after the tick that started it.
    auto posted = std::make_shared<bool>(false);
    return [message, posted](CMorvaneDlg& window) {
        if (window.Page() == nullptr) return false;
        window.Page()->runJavaScript(
            QStringLiteral("(window.chrome && window.chrome.webview) ? "
                           "(window.chrome.webview.postMessage(%1), true) : false")
                .arg(message),
            [posted](const QVariant& value) { *posted = *posted || value.toBool(); });
        // True only once an earlier tick's script has reported that the bridge existed and the
        // message was posted.
        return *posted;
    };
}

}  // namespace

TEST_F(WindowTest, CloseAndFatalErrorsEndTheProgramWithOneCloseLine) {
    struct Case {
        QString message;
        QString box;  // what the person sees, empty: nothing
    };
    // Close ends the program with no box and with its own log line; an empty object is a fatal
    // error shown in a message box.
    for (const Case& c : {Case{R"('{"method":"Close"}')", ""},
                          Case{R"('{}')", "QMessageBox|錯誤|發生非預期錯誤: "}}) {
        // A home for each case gives each case its own log in which to count close lines.
        TempHome home;
        ModalCloser person;
        QElapsedTimer clock;
        clock.start();
        RunProgram(PostWhenReady(c.message));
        // Under 55 s means the program ended by itself and not through the 60 s guard.
        EXPECT_LT(clock.elapsed(), 55000) << c.message.toStdString();
        const std::string log = LogText();
        EXPECT_EQ(CountOf(log, "=== Close ==="), 1) << c.message.toStdString();
        if (c.box.isEmpty()) {
            EXPECT_TRUE(person.Seen().isEmpty());
            EXPECT_EQ(CountOf(log, "Close 執行關閉程式"), 1);
        } else {
            ASSERT_EQ(person.Seen().size(), 1);
            EXPECT_TRUE(person.Seen().first().startsWith(c.box))
                << person.Seen().first().toStdString();
        }
    }
}

TEST_F(WindowTest, PortalThatFailsTheCheckShowsTheBaseUrlAndEnds) {
    // The portal keeps its port (another test could take it otherwise) but fails every request.
    m_portal->Server().set_pre_routing_handler(
        [](const httplib::Request&, httplib::Response& response) {
            response.status = 503;
            return httplib::Server::HandlerResponse::Handled;
        });
    ModalCloser person;
    // act never finishes, so the program has to end on its own after showing the box.
    RunProgram([](CMorvaneDlg&) { return false; });
    ASSERT_EQ(person.Seen().size(), 1);
    EXPECT_EQ(person.Seen().first(),
              "QMessageBox|Tovix PC 版|連線失敗，請檢查網路連線，然後再試一次。\n"
              "http://127.0.0.1:18443/Tovix");
    const std::string log = LogText();
    // The failed check is logged, and the start line is never written.
    EXPECT_NE(log.find("INFO - 測試連線 Tovix 失敗"), std::string::npos);
    EXPECT_EQ(log.find("=== Start ==="), std::string::npos);
}

TEST_F(WindowTest, MissingEngineHelperShowsTheInstallMessageAndEnds) {
    ::setenv("QTWEBENGINEPROCESS_PATH", "/nonexistent/QtWebEngineProcess", 1);
    ModalCloser person;
    RunProgram([](CMorvaneDlg&) { return false; });
    ::unsetenv("QTWEBENGINEPROCESS_PATH");
    ASSERT_EQ(person.Seen().size(), 1);
    EXPECT_EQ(person.Seen().first(), "QMessageBox|Tovix PC 版|請安裝 Qt WebEngine 套件");
    const std::string log = LogText();
    ASSERT_FALSE(log.empty());
    // Searching back from size - 2 skips the trailing newline. For a\nb\n, of size 4, the search
    // from index 2 finds the newline at index 1, so the last line is b with its newline.
    const std::string lastLine = log.substr(log.rfind('\n', log.size() - 2) + 1);
    EXPECT_NE(lastLine.find("檢查 webview2 套件是否有安裝"), std::string::npos) << lastLine;
}

// The store methods open the user's NSS database inside the window's process, where the web
// engine keeps NSS state of its own: the import and the export must both work there.
TEST_F(WindowTest, StoreMethodsWorkBesideTheWebEngine) {
    const TestPki::Chain chain = TestPki::MakeChain();
    // A PFX of the test chain's leaf, protected by page-pass and sent base64-encoded, as the page
    // would send it.
    const std::string pfx = TestPki::MakePfx(chain.leaf, "page-pass", {});
    const std::string base64 =
        Base64Encode(reinterpret_cast<const std::uint8_t*>(pfx.data()), pfx.size());
    Open();
    // An import with mode 2, then an export with a certificate filter and a new password, both
    // posted from the page.
    Run(kCollectAnswers +
        QStringLiteral("window.chrome.webview.postMessage(JSON.stringify("
                       "{method: 'ImportCertByMode', mode: '2', mima: 'page-pass', "
                       "userPfx: '%1'}));"
                       "window.chrome.webview.postMessage(JSON.stringify("
                       "{method: 'QueryIECert', certFilter: 'S_CN=Alice', "
                       "mima: 'export-pass'}));")
            .arg(QString::fromStdString(base64)));
    ASSERT_TRUE(WaitUntil([this] { return Run("window.__answers.length").toInt() == 2; }));
    EXPECT_EQ(Run("window.__answers[0].errorCode").toString(), "0");
    EXPECT_EQ(Run("window.__answers[1].errorCode").toString(), "0");
    // A successful export returns the PFX as base64, well over 1000 characters long.
    EXPECT_GT(Run("window.__answers[1].b64pfx.length").toInt(), 1000);
}

// Documents that are not the portal's, reached from the portal page itself: another port of the
// same host, a pop-up, and data: and blob: documents as the top frame. None gets the page API,
// and posting the relay's own DOM event from them is not heard either.
TEST_F(WindowTest, OtherPortsPopUpsAndDataOrBlobDocumentsCannotReachTheBridge) {
    httplib::Server other;
    other.Get("/Tovix/Console", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<html><body>other port</body></html>", "text/html");
    });
    // Bound before listening, so the port is known before serving starts on its own thread.
    const int otherPort = other.bind_to_any_port("127.0.0.1");
    std::thread serving([&other] { other.listen_after_bind(); });

    Open();
    // Reports whether the page API exists, then dispatches the relay's DOM event. From a foreign
    // document the expected result is undefined|sent, with no received line in the log.
    const QString probe =
        QStringLiteral(
            "String(window.chrome && window.chrome.webview) + '|' + (function () {"
            "  document.dispatchEvent(new CustomEvent('durozuv-post-text', {detail: %1}));"
            "  return 'sent'; })()")
            .arg(kGetVersion);

    // A pop-up never gets a browser of its own: the window refuses to create one, and the
    // opened window is closed at once, with no page API.
    Run("window.__popup = window.open('/Tovix/Console', '_blank');");
    Settle(500);
    // window.open either returned nothing or returned a window that is already closed.
    EXPECT_EQ(Run("String(!window.__popup || window.__popup.closed)").toString(), "true");

    const QString documents[] = {
        QStringLiteral("http://127.0.0.1:%1/Tovix/Console").arg(otherPort),
        QStringLiteral("data:text/html,<html><body>data document</body></html>"),
    };
    // Counts successful loads in step with m_loads; the launch page is load 1.
    int loads = 1;
    for (const QString& url : documents) {
        m_window->Page()->load(QUrl(url));
        ASSERT_TRUE(WaitForLoads(++loads)) << url.toStdString();
        EXPECT_EQ(Run(probe).toString(), "undefined|sent") << url.toStdString();
    }

    Settle(500);
    // Neither the other port nor the data document got a message through.
    EXPECT_EQ(CountOf(LogText(), kReceived), 0);

    // A blob: document made by a portal page carries the portal's origin inside its URL. (The
    // console page asks for the version when it loads: that one message is the portal's own.)
    m_window->Page()->load(QUrl(QString::fromStdString(BuildSettings::PortalBaseUrl) + "/Console"));
    // The console page loads with the portal's origin, which the blob URL is then made from.
    ASSERT_TRUE(WaitForLoads(++loads));
    Settle(500);
    // The baseline, including the console page's own version request.
    const int portalMessages = CountOf(LogText(), kReceived);
    Run("location.href = URL.createObjectURL(new Blob(['<html><body>blob</body></html>'],"
        " {type: 'text/html'}));");
    // The probe runs only if the blob document reported a finished load, but the log is checked
    // either way.
    if (WaitForLoads(++loads)) {
        EXPECT_EQ(Run(probe).toString(), "undefined|sent");
    }
    Settle(800);
    // No message beyond the baseline came from the blob document.
    EXPECT_EQ(CountOf(LogText(), kReceived), portalMessages);
    // The other server is stopped and its thread joined before the test ends.
    other.stop();
    serving.join();
}
