#pragma once
// The About box: the program's name and version, its rights line and the licence notices of the
// libraries the program is built with.

#include <QDialog>
#include <QString>

#include <string_view>

class AboutBoxDlg : public QDialog {
    Q_OBJECT

  public:
    explicit AboutBoxDlg(QWidget* parent = nullptr);
};

// The rights line for a LegalCopyright setting: the setting, or a generic line when it is empty.
QString AboutRightsLine(std::string_view legalCopyright);
// The licence notices shipped with the program, one after another.
QString AboutLicenceNotices();
