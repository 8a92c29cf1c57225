/*
 * Builds the About box from fixed positions in dialog units: the program's icon, its name with the
 * version, the rights line, a read-only text of the bundled licence notices, and an OK button that
 * accepts. The rights line and the notices come from free functions that read build settings and
 * Qt resource files.
 */
#include "app/dialogs/AboutBoxDlg.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>

#include <cstdio>

#include "app/dialogs/DialogUnits.h"
#include "util/BuildSettings.h"

namespace {

// The program's name as the About item and box show it.
const QString kAboutName = QStringLiteral("<Tovix PC 版>");

QString VersionText() {
    // An empty ProductVersion setting shows as version 1.0.
    if (BuildSettings::ProductVersion.empty()) return QStringLiteral("1.0");
    return QString::fromStdString(BuildSettings::ProductVersion);
}

QIcon ProgramIcon(const QWidget& dialog) {
    const QIcon icon = QApplication::windowIcon();
    // When the application has no window icon, the style's computer icon is used instead.
    if (!icon.isNull()) return icon;
    return dialog.style()->standardIcon(QStyle::SP_ComputerIcon);
}

}  // namespace

QString AboutRightsLine(std::string_view legalCopyright) {
    if (legalCopyright.empty()) return QStringLiteral("Copyright (C) The Tovix PC 版 authors.");
    return QString::fromUtf8(legalCopyright.data(), static_cast<qsizetype>(legalCopyright.size()));
}

QString AboutLicenceNotices() {
    // These are Qt resource paths; a file that cannot be opened is skipped and leaves no trace in
    // the text.
    static const char* const files[] = {":/licences/OpenSSL.txt", ":/licences/Qt.txt",
                                        ":/licences/NSS.txt", ":/licences/curl.txt",
                                        ":/licences/nlohmann-json.txt"};
    const QString rule(72, QLatin1Char('='));
    QString notices;
    for (const char* name : files) {
        QFile file(QString::fromLatin1(name));
        if (!file.open(QIODevice::ReadOnly)) continue;
        // Each notice after the first is preceded by a line of 72 '=' signs, with a blank line
        // after it. Example: when only the OpenSSL and NSS files open, the text is the OpenSSL
        // notice, then the rule, then the NSS notice.
        if (!notices.isEmpty()) notices += QLatin1Char('\n') + rule + QLatin1String("\n\n");
        notices += QString::fromUtf8(file.readAll());
    }
    return notices;
}

AboutBoxDlg::AboutBoxDlg(QWidget* parent) : QDialog(parent) {
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("關於: ") + kAboutName);
    const DialogUnits units(font());
    // Every size and position is in dialog units of the dialog's font, so the whole box scales
    // with that font.
    setFixedSize(units.Size(415, 184));

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon"));
    icon->setPixmap(ProgramIcon(*this).pixmap(units.Y(20)));
    icon->setGeometry(units.Rect(7, 7, 21, 20));

    const QString version = QStringLiteral(", Version ") + VersionText();
    // The version text goes to standard error each time a box is built.
    std::fprintf(stderr, "%s\n", version.toUtf8().constData());

    auto* nameVersion = new QLabel(kAboutName + version, this);
    nameVersion->setObjectName(QStringLiteral("nameVersion"));
    nameVersion->setGeometry(units.Rect(40, 10, 300, 8));

    auto* rights = new QLabel(AboutRightsLine(BuildSettings::LegalCopyright), this);
    rights->setObjectName(QStringLiteral("rights"));
    rights->setGeometry(units.Rect(40, 25, 300, 8));

    auto* notices = new QPlainTextEdit(this);
    notices->setObjectName(QStringLiteral("licences"));
    notices->setReadOnly(true);
    notices->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    notices->setPlainText(AboutLicenceNotices());
    notices->setGeometry(units.Rect(7, 41, 401, 115));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    ok->setGeometry(units.Rect(358, 163, 50, 14));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
