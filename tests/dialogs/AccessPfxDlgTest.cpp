/*
 * Tests the certificate path dialog in read or save mode, for a folder or a file, plus a
 * save-folder mode that may be cancelled. Most tests use PlayedPfxDlg, which overrides ChooseFile
 * and ChooseFolder to return queued answers instead of opening a browser. This lets RunDialog
 * drive the OK checks, Esc, the close box and browsing without any real file dialog. Each test
 * gets a TempHome holding one real folder and one file named cert.pfx whose bytes are not a PFX.
 * The last two tests open the real QFileDialog and act on it through ActOnFileDialogs, which polls
 * on a timer.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <string>
#include <vector>

#include "DialogTestSupport.h"
#include "app/dialogs/AccessPfxDlg.h"
#include "support/TempHome.h"

namespace {

// The three switches copied into the dialog's m_saveMode, m_allowCancel and m_folderOnly; the
// constants after the fixture name the combinations the tests use.
struct Mode {
    bool saveMode;
    bool allowCancel;
    bool folderOnly;
};

// The dialog with the person's browsing played from a list: an empty text is a cancelled browse.
class PlayedPfxDlg : public AccessPfxDlg {
  public:
    // Sets the dialog's protected members after the base constructor has run; the start path is
    // what the path field shows once the dialog opens, as the caption test expects.
    explicit PlayedPfxDlg(const Mode& mode, const std::string& startPath = std::string()) {
        m_saveMode = mode.saveMode;
        m_allowCancel = mode.allowCancel;
        m_folderOnly = mode.folderOnly;
        m_path = startPath;
    }

    // Queued answers shared by both kinds of browse, taken from the front; an empty string plays a
    // browse the person cancelled.
    QStringList answers;
    std::vector<bool> folderBrowses;  // cancelAllowed of every folder browse
    // Counts ChooseFile calls, so a test can check that exactly one browser of either kind was
    // opened.
    int fileBrowses = 0;

    QString Text() const { return findChild<QLineEdit*>(QStringLiteral("pathEdit"))->text(); }
    QPushButton* Button(const char* name) const {
        return findChild<QPushButton*>(QString::fromLatin1(name));
    }

  protected:
    QString ChooseFile() override {
        ++fileBrowses;
        return answers.isEmpty() ? QString() : answers.takeFirst();
    }
    QString ChooseFolder(bool cancelAllowed) override {
        folderBrowses.push_back(cancelAllowed);
        if (answers.isEmpty()) {
            // Nothing left to play: stop a browser that cannot be cancelled.
            if (!cancelAllowed) ADD_FAILURE() << "the folder browser was reopened unexpectedly";
            // An uncancellable folder browse is reopened until it yields a folder, so returning
            // the root ends that loop instead of leaving the test spinning.
            return cancelAllowed ? QString() : QStringLiteral("/");
        }
        return answers.takeFirst();
    }
};

class AccessPfxDlgTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { EnsureApplication(); }
    // Runs before every test, so each case starts with the same folder and file in a fresh home.
    void SetUp() override {
        std::filesystem::create_directories(m_home / "證書資料夾");
        WriteFileBytes(m_home / "cert.pfx", "not really a PFX");
    }
    std::string Folder() const { return m_home / "證書資料夾"; }
    std::string File() const { return m_home / "cert.pfx"; }

    TempHome m_home;
};

// None of the first four allows cancel; in save mode this makes Esc and the close box keep the
// dialog open, and only kSaveFolderCancellable lets a save folder be cancelled.
constexpr Mode kSaveFolder{true, false, true};
constexpr Mode kSaveFile{true, false, false};
constexpr Mode kReadFolder{false, false, true};
constexpr Mode kReadFile{false, false, false};
constexpr Mode kSaveFolderCancellable{true, true, true};

}  // namespace

TEST_F(AccessPfxDlgTest, CaptionAndPromptFollowTheMode) {
    const struct {
        Mode mode;
        const char* caption;
        const char* prompt;
    } cases[] = {
        {kSaveFolder, "憑證檔儲存資訊", "請指定憑證檔儲存之資料夾路徑:"},
        {kSaveFile, "憑證檔存檔資訊", "請指定憑證存檔資料夾路徑及檔案名稱:"},
        {kReadFolder, "憑證檔儲存資訊", "請指定憑證讀取資料夾路徑:"},
        {kReadFile, "憑證檔讀取資訊", "請指定憑證讀取資料夾路徑及檔案名稱:"},
    };
    for (const auto& c : cases) {
        PlayedPfxDlg dialog(c.mode, "/start");
        RunDialog(dialog, [&] {
            EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(c.caption));
            EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("prompt"))->text(),
                      QString::fromUtf8(c.prompt));
            // The start path appears unchanged in the field in every mode.
            EXPECT_EQ(dialog.Text(), QStringLiteral("/start"));
            // No row in this table allows cancel, and the cancel button stays hidden for each.
            EXPECT_TRUE(dialog.Button("cancelButton")->isHidden());
            const QPushButton* ok = dialog.Button("okButton");
            EXPECT_EQ(ok->text(), QStringLiteral("確定"));
            // OK sits 20 pixels from the right and bottom edges; geometry().right() is the last
            // pixel column inside the button, hence the extra 1 (a 300-wide dialog with right() at
            // 279 gives 300 - 279 - 1 = 20).
            EXPECT_EQ(dialog.width() - ok->geometry().right() - 1, 20);
            EXPECT_EQ(dialog.height() - ok->geometry().bottom() - 1, 20);
            // Ends exec() so the next row can run; the result is not checked here.
            dialog.done(QDialog::Rejected);
        });
    }
}

TEST_F(AccessPfxDlgTest, CloseBoxIsShownOnlyWhenAsked) {
    for (const bool showCloseBox : {true, false}) {
        PlayedPfxDlg dialog(kSaveFolder);
        // Set after construction but before the dialog is shown; the close button hint and the
        // system menu hint both follow this one switch.
        dialog.m_showCloseBox = showCloseBox;
        RunDialog(dialog, [&] {
            EXPECT_EQ(dialog.windowFlags().testFlag(Qt::WindowCloseButtonHint), showCloseBox);
            EXPECT_EQ(dialog.windowFlags().testFlag(Qt::WindowSystemMenuHint), showCloseBox);
            dialog.done(QDialog::Rejected);
        });
    }
}

TEST_F(AccessPfxDlgTest, OkChecksThePathAgainstTheMode) {
    const std::string folder = Folder();
    const std::string file = File();
    const std::string missing = m_home / "gone";
    // Each row shows one rule of the OK check. A blank or whitespace-only path gives the mode's
    // not-specified message. A file mode refuses an existing folder, even with a trailing slash or
    // surrounding spaces. A folder mode refuses a missing folder and an existing file. A file mode
    // accepts a path that does not exist yet. An accepted folder keeps its trailing slash but
    // loses surrounding whitespace, so "  <folder>\t" comes back as "<folder>".
    const struct {
        Mode mode;
        std::string start;
        const char* message;   // nullptr: accepted
        std::string accepted;  // the path handed back
    } cases[] = {
        {kSaveFile, "", "憑證儲存路徑未指定\n", ""},
        {kSaveFolder, "  \t ", "憑證儲存路徑未指定\n", ""},
        {kReadFile, "", "憑證讀取路徑未指定\n", ""},
        {kReadFolder, " ", "憑證讀取路徑未指定\n", ""},
        {kReadFile, folder, "請選擇檔案\n", ""},
        {kSaveFile, folder + "/", "請選擇檔案\n", ""},
        {kReadFile, " " + folder + " ", "請選擇檔案\n", ""},
        {kSaveFolder, missing, "選擇的資料夾不存在\n", ""},
        {kReadFolder, missing + "/", "選擇的資料夾不存在\n", ""},
        {kReadFolder, file, "請選擇資料夾\n", ""},
        {kSaveFolder, file, "請選擇資料夾\n", ""},
        {kReadFile, file, nullptr, file},
        {kSaveFile, missing + ".pfx", nullptr, missing + ".pfx"},
        {kReadFile, missing, nullptr, missing},
        {kSaveFolder, folder + "/", nullptr, folder + "/"},
        {kReadFolder, "  " + folder + "\t", nullptr, folder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("start \"" + c.start + "\"");
        PlayedPfxDlg dialog(c.mode, c.start);
        QStringList seen;
        bool stayedOpen = false;
        const int result = RunDialog(dialog, [&] {
            // Armed before the click, so its timer is already polling when the message box opens
            // from within the click.
            if (c.message != nullptr) AnswerNextMessageBox(seen);
            dialog.Button("okButton")->click();
            // A refused path leaves the dialog showing; it is ended by hand so that exec()
            // returns.
            stayedOpen = dialog.isVisible();
            if (stayedOpen) dialog.done(QDialog::Rejected);
        });
        if (c.message != nullptr) {
            EXPECT_TRUE(stayedOpen);
            // Every box carries the same fixed caption and the mode's message, and each message
            // ends in a newline.
            EXPECT_EQ(seen,
                      QStringList({QStringLiteral("Tovix PC 版"), QString::fromUtf8(c.message)}));
            // A refused path leaves m_path at its start value.
            EXPECT_EQ(dialog.m_path, c.start);
        } else {
            EXPECT_EQ(result, QDialog::Accepted);
            EXPECT_EQ(dialog.m_path, c.accepted);
        }
    }
}

TEST_F(AccessPfxDlgTest, EscInSaveModeWithoutCancelRestoresTheStartingPath) {
    PlayedPfxDlg dialog(kSaveFolder, "/start/here/");
    dialog.answers << QString::fromStdString(Folder());
    RunDialog(dialog, [&] {
        dialog.Button("browseButton")->click();
        // A chosen folder is shown with one trailing slash appended.
        EXPECT_EQ(dialog.Text(), QString::fromStdString(Folder() + "/"));
        // In save mode without cancel, Esc does not end the dialog; it puts the text back to the
        // start path.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.Text(), QStringLiteral("/start/here/"));
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("憑證檔儲存資訊"));
        dialog.close();  // the close box does no more than Esc
        EXPECT_TRUE(dialog.isVisible());
        dialog.done(QDialog::Rejected);
    });
    // The browsed folder never reaches m_path, because OK was never pressed.
    EXPECT_EQ(dialog.m_path, "/start/here/");
}

TEST_F(AccessPfxDlgTest, CancelEndsTheDialogInReadModeOrWhenAllowed) {
    // Read modes and the cancellable save folder end on Esc and on the close box alike, even after
    // a browse changed the text, and m_path keeps the start value in each.
    for (const Mode& mode : {kReadFile, kReadFolder, kSaveFolderCancellable}) {
        for (const bool useCloseBox : {false, true}) {
            PlayedPfxDlg dialog(mode, "/start");
            dialog.answers << QString::fromStdString(File());
            const int result = RunDialog(dialog, [&] {
                dialog.Button("browseButton")->click();
                if (useCloseBox) {
                    dialog.close();
                } else {
                    QTest::keyClick(&dialog, Qt::Key_Escape);
                }
            });
            EXPECT_EQ(result, QDialog::Rejected);
            EXPECT_EQ(dialog.m_path, "/start");
        }
    }
}

TEST_F(AccessPfxDlgTest, BrowseReplacesThePathText) {
    const QString folder = QString::fromStdString(Folder());
    // A file choice is shown as given. A folder that exists gets one trailing slash unless it
    // already ends in one, so "/" stays "/". A folder that does not exist is shown as chosen,
    // without a slash. A cancelled browse keeps the old text.
    const struct {
        Mode mode;
        QString chosen;  // empty: the browse is cancelled
        QString shown;
    } cases[] = {
        {kReadFile, QStringLiteral("/some/where/cert.pfx"), QStringLiteral("/some/where/cert.pfx")},
        {kSaveFile, QString(), QStringLiteral("/start")},
        {kReadFolder, folder, folder + "/"},
        {kReadFolder, folder + "/", folder + "/"},
        {kSaveFolderCancellable, QStringLiteral("/"), QStringLiteral("/")},
        {kReadFolder, QStringLiteral("/no/such/folder"), QStringLiteral("/no/such/folder")},
        {kReadFolder, QString(), QStringLiteral("/start")},
        {kSaveFolderCancellable, QString(), QStringLiteral("/start")},
    };
    for (const auto& c : cases) {
        PlayedPfxDlg dialog(c.mode, "/start");
        dialog.answers << c.chosen;
        RunDialog(dialog, [&] {
            dialog.Button("browseButton")->click();
            EXPECT_EQ(dialog.Text(), c.shown) << c.chosen.toStdString();
            dialog.done(QDialog::Rejected);
        });
        // One click opens exactly one browser, whichever kind the mode selects.
        EXPECT_EQ(dialog.fileBrowses + static_cast<int>(dialog.folderBrowses.size()), 1);
    }
}

TEST_F(AccessPfxDlgTest, FolderBrowserThatCannotBeCancelledReopensUntilAFolderIsChosen) {
    PlayedPfxDlg dialog(kSaveFolder, "/start");
    // Two cancelled browses and then a folder: the folder browser is reopened after each empty
    // answer, and all three calls pass cancelAllowed as false.
    dialog.answers << QString() << QString() << QString::fromStdString(Folder());
    RunDialog(dialog, [&] {
        dialog.Button("browseButton")->click();
        dialog.done(QDialog::Rejected);
    });
    EXPECT_EQ(dialog.folderBrowses, std::vector<bool>({false, false, false}));
    EXPECT_EQ(dialog.Text(), QString::fromStdString(Folder() + "/"));
}

// The real Qt file dialogs, with the person's choice made on them.
namespace {
// Acts on each file dialog that comes up, in turn, until the actions run out.
void ActOnFileDialogs(std::vector<std::function<void(QFileDialog&)>> actions) {
    // The timer and the lastSeen pointer outlive this call; both are released from inside the
    // handler once the last action has been taken.
    auto* poll = new QTimer;
    poll->setInterval(5);
    auto remaining =
        std::make_shared<std::vector<std::function<void(QFileDialog&)>>>(std::move(actions));
    // Remembers the dialog already handled, so a dialog that stays active over several ticks is
    // acted on only once; QPointer clears itself when that dialog is destroyed.
    auto* lastSeen = new QPointer<QFileDialog>;
    QObject::connect(poll, &QTimer::timeout, [poll, remaining, lastSeen] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || dialog == lastSeen->data() || !dialog->isVisible()) return;
        *lastSeen = dialog;
        // The action is taken off the list, and the cleanup done, before it runs, so the handler's
        // state is already settled whatever the action then does.
        auto action = remaining->front();
        remaining->erase(remaining->begin());
        if (remaining->empty()) {
            poll->stop();
            poll->deleteLater();
            delete lastSeen;
        }
        action(*dialog);
    });
    poll->start();
}
}  // namespace

TEST_F(AccessPfxDlgTest, RealFolderBrowserWithoutCancelHasNoCancelButtonAndReopensOnEsc) {
    AccessPfxDlg dialog;
    dialog.m_saveMode = true;
    dialog.m_allowCancel = false;
    dialog.m_folderOnly = true;
    const QString folder = QString::fromStdString(Folder());
    int shown = 0;
    auto check = [&](QFileDialog& browser) {
        ++shown;
        EXPECT_EQ(browser.windowTitle(), QStringLiteral("請選擇憑證檔儲存位置"));
        EXPECT_FALSE(browser.windowFlags().testFlag(Qt::WindowCloseButtonHint));
        const auto* buttons = browser.findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        const QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
        // A file dialog may either leave out its cancel button or hide it; both count as having
        // none.
        EXPECT_TRUE(cancel == nullptr || cancel->isHidden());
    };
    ActOnFileDialogs({[&](QFileDialog& browser) {
                          check(browser);
                          // Esc closes the uncancellable browser and the dialog opens it again,
                          // which is why a second action is queued.
                          QTest::keyClick(&browser, Qt::Key_Escape);
                      },
                      [&](QFileDialog& browser) {
                          check(browser);
                          browser.setDirectory(folder);
                          browser.selectFile(folder);
                          static_cast<QDialog&>(browser).accept();  // the person presses its OK
                      }});
    RunDialog(dialog, [&] {
        dialog.findChild<QPushButton*>(QStringLiteral("browseButton"))->click();
        EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("pathEdit"))->text(), folder + "/");
        dialog.done(QDialog::Rejected);
    });
    // Two openings: the one dismissed with Esc and the one that chose the folder.
    EXPECT_EQ(shown, 2);
}

TEST_F(AccessPfxDlgTest, RealFileBrowserOffersPfxFilesAndTakesAnExistingFile) {
    AccessPfxDlg dialog;
    dialog.m_saveMode = false;
    const QString file = QString::fromStdString(File());
    ActOnFileDialogs({[&](QFileDialog& browser) {
        EXPECT_EQ(browser.fileMode(), QFileDialog::ExistingFile);
        EXPECT_EQ(browser.nameFilters(), QStringList({QStringLiteral("PFX Files (*.pfx)"),
                                                      QStringLiteral("所有檔案 (*)")}));
        browser.selectFile(file);
        static_cast<QDialog&>(browser).accept();  // the person presses its OK
    }});
    const int result = RunDialog(dialog, [&] {
        dialog.findChild<QPushButton*>(QStringLiteral("browseButton"))->click();
        // OK accepts at once, because the chosen file exists and the mode reads a file.
        dialog.findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(dialog.m_path, File());
}
