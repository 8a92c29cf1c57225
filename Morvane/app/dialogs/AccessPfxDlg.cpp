/*
 * A modal dialog that asks for a PFX file or a folder, either to read from or to save to. The
 * caller sets m_saveMode, m_allowCancel, m_folderOnly, m_showCloseBox and m_path, then calls exec,
 * which applies the window flags and refreshes the caption, prompt and path text from those
 * members. The path can be changed only with the browse button. accept checks the trimmed path and
 * writes it back to m_path; in save mode without m_allowCancel, cancelling only resets the dialog.
 */
#include "app/dialogs/AccessPfxDlg.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "app/dialogs/DialogUnits.h"
#include "util/BuildSettings.h"

namespace {

const QString kResourceCaption = QStringLiteral("憑證檔儲存資訊");

QFont DialogFont(const QFont& base) {
    QFont font = base;
    // The families are tried in order, so the first one installed is used, at 11 points.
    font.setFamilies({QStringLiteral("Microsoft JhengHei"), QStringLiteral("微軟正黑體"),
                      QStringLiteral("Noto Sans CJK TC"), QStringLiteral("Noto Sans TC")});
    font.setPointSize(11);
    return font;
}

QString Caption(bool saveMode, bool folderOnly) {
    // Folder-only mode uses the same caption whether it reads or saves.
    if (folderOnly) return kResourceCaption;
    return saveMode ? QStringLiteral("憑證檔存檔資訊") : QStringLiteral("憑證檔讀取資訊");
}

QString Prompt(bool saveMode, bool folderOnly) {
    if (saveMode) {
        return folderOnly ? QStringLiteral("請指定憑證檔儲存之資料夾路徑:")
                          : QStringLiteral("請指定憑證存檔資料夾路徑及檔案名稱:");
    }
    return folderOnly ? QStringLiteral("請指定憑證讀取資料夾路徑:")
                      : QStringLiteral("請指定憑證讀取資料夾路徑及檔案名稱:");
}

// A folder chosen in the browser ends with a separator, so that a file name can follow it.
QString WithTrailingSeparator(const QString& folder) {
    // Example: an existing folder "/tmp/certs" becomes "/tmp/certs/", while a path that already
    // ends in '/' or is not a folder stays as it is.
    if (folder.endsWith(QLatin1Char('/')) || !QFileInfo(folder).isDir()) return folder;
    return folder + QLatin1Char('/');
}

}  // namespace

AccessPfxDlg::AccessPfxDlg(QWidget* parent) : QDialog(parent) {
    setModal(true);
    setFont(DialogFont(font()));
    const DialogUnits units(font());
    // Fixed size in dialog units of the font set above, so the size follows that font.
    setFixedSize(units.Size(193, 85));

    m_prompt = new QLabel(QStringLiteral("請指定憑證儲存資料夾路徑及檔案名稱:"), this);
    m_prompt->setObjectName(QStringLiteral("prompt"));
    m_prompt->setGeometry(units.Rect(7, 7, 179, 12));

    // Read-only: only the caller's starting text or the browse button fill it.
    m_pathEdit = new QLineEdit(this);
    m_pathEdit->setObjectName(QStringLiteral("pathEdit"));
    m_pathEdit->setReadOnly(true);
    m_pathEdit->setGeometry(units.Rect(7, 24, 139, 14));

    m_browseButton = new QPushButton(QStringLiteral("瀏覽"), this);
    m_browseButton->setObjectName(QStringLiteral("browseButton"));
    m_browseButton->setAutoDefault(false);
    m_browseButton->setGeometry(units.Rect(150, 23, 36, 16));

    m_okButton = new QPushButton(QStringLiteral("確定"), this);
    m_okButton->setObjectName(QStringLiteral("okButton"));
    m_okButton->setDefault(true);
    m_okButton->resize(units.Size(50, 14));

    m_cancelButton = new QPushButton(QStringLiteral("取消"), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->setAutoDefault(false);
    m_cancelButton->resize(units.Size(50, 14));
    // The Cancel button is hidden again at each setup, so Esc and the close box are the only
    // routes to reject.
    m_cancelButton->hide();

    connect(m_okButton, &QPushButton::clicked, this, &AccessPfxDlg::accept);
    connect(m_cancelButton, &QPushButton::clicked, this, &AccessPfxDlg::reject);
    connect(m_browseButton, &QPushButton::clicked, this, &AccessPfxDlg::Browse);
    // Runs here with the default members, and again in exec once the caller has set them.
    SetUpFromMembers();
}

int AccessPfxDlg::exec() {
    // Flags are applied before QDialog::exec shows the dialog, because changing window flags hides
    // a widget that is already shown.
    ApplyWindowFlags();
    SetUpFromMembers();
    return QDialog::exec();
}

void AccessPfxDlg::ApplyWindowFlags() {
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (m_showCloseBox) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    setWindowFlags(flags);
}

void AccessPfxDlg::SetUpFromMembers() {
    setWindowTitle(Caption(m_saveMode, m_folderOnly));
    m_prompt->setText(Prompt(m_saveMode, m_folderOnly));
    m_cancelButton->hide();
    // OK is placed 20 pixels in from the bottom-right corner: for a 300 by 170 dialog and a 75 by
    // 21 button it moves to (205, 129).
    const int margin = 20;
    m_okButton->move(width() - margin - m_okButton->width(),
                     height() - margin - m_okButton->height());
    m_pathEdit->setText(QString::fromStdString(m_path));
    m_pathEdit->setCursorPosition(0);
}

QString AccessPfxDlg::CheckMessage(const QString& path) const {
    // Each problem gives one line of text, and an empty result means the path may be used.
    // Example: in file mode a path that does not exist passes, since only a folder is refused; in
    // folder mode an existing file gives "請選擇資料夾".
    if (path.isEmpty()) {
        return m_saveMode ? QStringLiteral("憑證儲存路徑未指定\n")
                          : QStringLiteral("憑證讀取路徑未指定\n");
    }
    const QFileInfo info(path);
    if (!m_folderOnly) return info.isDir() ? QStringLiteral("請選擇檔案\n") : QString();
    if (info.isDir()) return QString();
    return info.exists() ? QStringLiteral("請選擇資料夾\n")
                         : QStringLiteral("選擇的資料夾不存在\n");
}

void AccessPfxDlg::accept() {
    // The path that is checked is the path that is handed back: the trimmed text.
    const QString path = m_pathEdit->text().trimmed();
    const QString message = CheckMessage(path);
    if (!message.isEmpty()) {
        // The warning uses the build's product name as its title, and the dialog stays open for
        // another try.
        QMessageBox box(QMessageBox::Warning, QString::fromStdString(BuildSettings::ProductName),
                        message, QMessageBox::Ok, this);
        box.exec();
        return;
    }
    m_path = path.toStdString();
    QDialog::accept();
}

void AccessPfxDlg::reject() {
    // Reading, or saving with m_allowCancel, may be cancelled.
    if (!m_saveMode || m_allowCancel) {
        QDialog::reject();
        return;
    }
    // The user must choose a place to store: the dialog stays, as it was at the start.
    SetUpFromMembers();
}

void AccessPfxDlg::Browse() {
    if (!m_folderOnly) {
        const QString file = ChooseFile();
        if (!file.isEmpty()) m_pathEdit->setText(file);
        return;
    }
    const bool cancelAllowed = !m_saveMode || m_allowCancel;
    QString folder = ChooseFolder(cancelAllowed);
    while (folder.isEmpty() && !cancelAllowed) folder = ChooseFolder(cancelAllowed);
    if (!folder.isEmpty()) m_pathEdit->setText(WithTrailingSeparator(folder));
}

QString AccessPfxDlg::ChooseFile() {
    // Returns an empty name when the user cancels, and Browse then leaves the edit's text
    // unchanged.
    return QFileDialog::getOpenFileName(this, QString(), QString(),
                                        QStringLiteral("PFX Files (*.pfx);;所有檔案 (*)"));
}

QString AccessPfxDlg::ChooseFolder(bool cancelAllowed) {
    QFileDialog dialog(this, QStringLiteral("請選擇憑證檔儲存位置"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (!cancelAllowed) {
        // Only Qt's own dialog lets the Cancel button and the close box go.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        // These flags leave out the system menu and the close box.
        dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        if (auto* buttons = dialog.findChild<QDialogButtonBox*>()) {
            if (QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel)) {
                cancel->setEnabled(false);
                cancel->hide();
            }
        }
    }
    // A dialog that is not accepted, or one with nothing selected, gives an empty string, which
    // Browse treats as no choice.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().constFirst();
}
