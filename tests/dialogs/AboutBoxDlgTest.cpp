/*
 * Checks the about box on the offscreen platform. The first test opens the real dialog through
 * RunDialog and finds its title, its name-and-version label, its rights label and its read-only
 * licence text by object name. It then presses OK and expects an accepted result. The second test
 * calls AboutRightsLine directly: a non-empty setting must come back unchanged, and an empty one
 * must be replaced by some non-empty line.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "DialogTestSupport.h"
#include "app/dialogs/AboutBoxDlg.h"
#include "util/BuildSettings.h"

namespace {
class AboutBoxDlgTest : public ::testing::Test {
  protected:
    // Each test needs the process's single QApplication before any widget is built, and
    // EnsureApplication returns at once if one already exists.
    static void SetUpTestSuite() { EnsureApplication(); }
};
}  // namespace

TEST_F(AboutBoxDlgTest, ShowsNameVersionRightsAndTheLicencesOfTheLinkedLibraries) {
    AboutBoxDlg dialog;
    const int result = RunDialog(dialog, [&] {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("關於: <Tovix PC 版>"));
        EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("nameVersion"))->text(),
                  QStringLiteral("<Tovix PC 版>, Version 1.0.3.0"));
        EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("rights"))->text(),
                  QString::fromStdString(BuildSettings::LegalCopyright));
        const auto* notices = dialog.findChild<QPlainTextEdit*>(QStringLiteral("licences"));
        EXPECT_TRUE(notices->isReadOnly());
        const QString text = notices->toPlainText();
        // Each phrase is checked on its own, so a failure names the licence text that is missing
        // rather than failing as one block.
        for (const char* phrase :
             {"OpenSSL 3", "Apache License", "Version 2.0, January 2004", "Qt 6",
              "GNU LESSER GENERAL PUBLIC LICENSE", "Version 3, 29 June 2007", "NSS",
              "Mozilla Public License Version 2.0", "libcurl", "Daniel Stenberg", "nlohmann json",
              "Permission is hereby granted, free of charge"}) {
            EXPECT_TRUE(text.contains(QString::fromLatin1(phrase))) << phrase;
        }
        dialog.findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    });
    EXPECT_EQ(result, QDialog::Accepted);
}

TEST_F(AboutBoxDlgTest, RightsLineFallsBackToAGenericLineWhenTheSettingIsEmpty) {
    EXPECT_EQ(AboutRightsLine("Copyright (C) 2026 某公司"),
              QStringLiteral("Copyright (C) 2026 某公司"));
    EXPECT_FALSE(AboutRightsLine("").isEmpty());
}
