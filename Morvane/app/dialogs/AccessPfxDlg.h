#pragma once
// The PFX path dialog: asks the user where to store a PFX file (save mode) or which file or
// folder to read (read mode). The caller sets the members, runs exec() and, when it returns
// QDialog::Accepted, reads the chosen path from m_path.

#include <QDialog>
#include <QString>

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

class AccessPfxDlg : public QDialog {
    Q_OBJECT

  public:
    explicit AccessPfxDlg(QWidget* parent = nullptr);

    bool m_saveMode = true;      // true: where to store; false: what to read
    bool m_allowCancel = false;  // in save mode, whether cancelling closes the dialog
    bool m_folderOnly = false;   // true: a folder; false: a file
    bool m_showCloseBox = true;  // false: no close box
    std::string m_path;          // in: the starting text; out: the chosen path (UTF-8)

    // Sets the dialog up from the members and runs it. Accepted only through the OK check.
    int exec() override;

    // OK: runs the check; the dialog closes only when the path fits the mode.
    void accept() override;
    // Esc or the close box: closes in read mode or when cancelling is allowed; otherwise the
    // dialog stays and is set up afresh (caption, prompt, starting path).
    void reject() override;

    // The browse button: a file or folder dialog whose choice replaces the path text.
    void Browse();

  protected:
    // One run of the file and folder dialogs; an empty text when the user cancelled it.
    // Virtual so that tests can play the person choosing.
    virtual QString ChooseFile();
    // cancelAllowed false: the folder dialog offers no Cancel button and no close box.
    virtual QString ChooseFolder(bool cancelAllowed);

  private:
    void ApplyWindowFlags();
    void SetUpFromMembers();
    QString CheckMessage(const QString& path) const;

    QLabel* m_prompt = nullptr;
    QLineEdit* m_pathEdit = nullptr;
    QPushButton* m_browseButton = nullptr;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
};
