// The comment dialog, the Data Options dialog and the main frame's document commands, offscreen.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>

#include "app/AppTestSupport.h"
#include "document/gui/CommentDlg.h"
#include "document/gui/DefOptions.h"
#include "platform/Messages.h"
#include "platform/ScriptedUiHost.h"
#include "platform/gui/OpenWithViewer.h"
#include "shell/TidemarkApp.h"
#include "support/AppHome.h"
#include "support/DesktopViewer.h"
#include "support/GuiTest.h"
#include "support/LinkPeers.h"
#include "support/TempDir.h"

namespace {

using gui_test::App;
using gui_test::WaitFor;

QStringList Items(QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

// A home folder with a loopback configuration.
struct Home : test_support::AppHome {
    Home() { WriteConfigFile(LoopbackDefaultConfig()); }
};

}  // namespace

TEST(CommentDlg, FiltersSortedPredefinedCommentsAndConfirmsOnDoubleClick) {
    App();
    TempDir dir;
    WriteFileBytes(dir.File("Comments.txt"), "Start pumping\nbleed off\nPressure test\n");
    platform::ScriptedUiHost ui;
    CCommentDlg dlg(dir.File("Comments.txt"), ui);
    EXPECT_EQ(dlg.windowTitle(), "Enter Comment");
    ASSERT_TRUE(dlg.LoadComments());
    EXPECT_EQ(Items(dlg.List()), (QStringList{"bleed off", "Pressure test", "Start pumping"}));

    QTest::keyClicks(dlg.Edit(), "PRES");
    EXPECT_EQ(Items(dlg.List()), QStringList{"Pressure test"});
    dlg.Edit()->selectAll();
    QTest::keyClick(dlg.Edit(), Qt::Key_Backspace);
    EXPECT_EQ(dlg.List()->count(), 3) << "an empty text shows them all";

    // Selecting copies the entry; a double click confirms it.
    QTimer::singleShot(0, &dlg, [&] {
        QListWidgetItem* item = dlg.List()->item(2);
        const QRect r = dlg.List()->visualItemRect(item);
        QTest::mouseClick(dlg.List()->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(dlg.List()->viewport(), Qt::LeftButton, {}, r.center());
    });
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    EXPECT_EQ(dlg.Text(), "Start pumping");
}

TEST(CommentDlg, EditingAStoredCommentAndAMissingFile) {
    App();
    TempDir dir;
    platform::ScriptedUiHost ui;
    CCommentDlg dlg(dir.File("Comments.txt"), ui, "03/05/26 10:11:12,old text", true);
    EXPECT_EQ(dlg.windowTitle(), "Edit Existing Comment");
    EXPECT_EQ(dlg.Text(), "03/05/26 10:11:12,old text");
    // Without the file the error is shown and the dialog ends as cancelled, never shown.
    EXPECT_EQ(dlg.exec(), QDialog::Rejected);
    ASSERT_EQ(ui.Texts(platform::ScriptedUiHost::Entry::Kind::Show).size(), 1u);
    EXPECT_NE(ui.Texts(platform::ScriptedUiHost::Entry::Kind::Show)[0].find("Comments.txt"),
              std::string::npos);
}

TEST(DefOptions, ShowsTheSettingsAndStoresThemOnlyWhenValid) {
    App();
    Home home;
    platform::ScriptedUiHost ui;
    AppCore core(ui, home.roots);
    core.Start();
    CTidemarkDoc doc(core);
    doc.OnNewDocument();

    CDefOptions dlg(core, doc, ui);
    EXPECT_EQ(dlg.windowTitle(), "Data Options");
    EXPECT_EQ(dlg.DownloadDir()->text().toStdString(), core.DataFolder());
    EXPECT_EQ(dlg.ReportDir()->text().toStdString(), core.ReportFolder());
    EXPECT_TRUE(dlg.UseLoggerTime()->isChecked());
    EXPECT_EQ(dlg.Address()->itemText(0), "ALL");
    EXPECT_EQ(dlg.Address()->currentIndex(), 0);
    EXPECT_EQ(dlg.Port()->value(), 9900);
    EXPECT_EQ(dlg.Port()->maximum(), 65535);
    EXPECT_EQ(dlg.Password()->echoMode(), QLineEdit::Password);

    // The path fields are wide enough for a typical folder path when the dialog opens.
    dlg.show();
    QCoreApplication::processEvents();
    const QString typical = QStringLiteral("/home/operator/.local/share/Helmscope/Reports");
    for (QLineEdit* field : {dlg.DownloadDir(), dlg.ReportDir(), dlg.WellboreFile()})
        EXPECT_GE(field->width(), field->fontMetrics().horizontalAdvance(typical))
            << field->objectName().toStdString();
    dlg.hide();

    // A download folder that cannot take a file keeps the dialog open.
    WriteFileBytes(home.dir.File("plain-file"), "");
    dlg.DownloadDir()->setText(QString::fromStdString(home.dir.File("plain-file") + "/Data"));
    dlg.WellboreFile()->clear();
    dlg.show();
    dlg.accept();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(ui.Texts(platform::ScriptedUiHost::Entry::Kind::Show)
                  .back()
                  .rfind("Error setting the download directory:", 0),
              0u);

    const std::string jobs = home.dir.File("jobs");
    std::filesystem::create_directories(jobs);
    dlg.DownloadDir()->setText(QString::fromStdString(jobs));
    dlg.UseLoggerTime()->setChecked(false);
    dlg.FullScreen()->setChecked(true);
    dlg.Port()->setValue(9911);
    dlg.Password()->setText("s3cret");
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(core.DataFolder(), jobs);
    EXPECT_TRUE(doc.UsePcTimeForFileNames());
    EXPECT_EQ(doc.ServerSettings().port, 9911);
    EXPECT_EQ(doc.ServerSettings().password, "s3cret");
    EXPECT_TRUE(ReadStravikDevice(core.Configuration()).autoFullScreen);

    // The next opening shows what was stored.
    CDefOptions again(core, doc, ui);
    EXPECT_FALSE(again.UseLoggerTime()->isChecked());
    EXPECT_TRUE(again.FullScreen()->isChecked());
    EXPECT_EQ(again.Port()->value(), 9911);
}

// "Open File..." beside the wellbore file: with no viewer on the machine the user is told so,
// with the file's path, instead of nothing happening.
TEST(DefOptions, OpeningAFileWithoutAViewerSaysSo) {
    App();
    Home home;
    platform::ScriptedUiHost ui;
    AppCore core(ui, home.roots);
    core.Start();
    CTidemarkDoc doc(core);
    doc.OnNewDocument();
    const std::string wellbore = home.dir.File("wellbore.txt");
    WriteFileBytes(wellbore, "0 0\n");
    for (const bool installed : {true, false}) {
        SCOPED_TRACE(installed ? "a viewer" : "no viewer");
        test_support::DesktopViewer viewer(installed);
        CDefOptions dlg(core, doc, ui);
        dlg.WellboreFile()->setText(QString::fromStdString(wellbore));
        QPushButton* open = nullptr;
        for (QPushButton* b : dlg.findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Open File...")) open = b;
        ASSERT_NE(open, nullptr);
        open->click();
        const std::string told = platform::NoViewerText(wellbore);
        const auto shown = [&] {
            const auto texts = ui.Texts(platform::ScriptedUiHost::Entry::Kind::Show);
            return std::find(texts.begin(), texts.end(), told) != texts.end();
        };
        if (installed) {
            EXPECT_TRUE(WaitFor([&] { return viewer.Opened() == wellbore; }, 20));
            EXPECT_FALSE(shown());
        } else {
            EXPECT_TRUE(WaitFor(shown, 20));
        }
    }
}

TEST(MainFrameDocument, StaleStopRecordingLeavesTheNewConnectionRunning) {
    App();
    Home home;
    CTidemarkApp app(home.roots);
    ASSERT_TRUE(app.InitInstance({}));
    CTidemarkDoc* doc = app.Document();
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(app.Frame()->Action(cmd::kDataOptions)->isEnabled());
    EXPECT_TRUE(app.Frame()->Action(cmd::kFileNew)->isEnabled());
    EXPECT_TRUE(app.Frame()->windowTitle().endsWith(" - Helmscope"));

    LoopbackListener first, second;
    ASSERT_TRUE(doc->ConnectLogger(TcpOptions("127.0.0.1", first.Port())));
    ASSERT_TRUE(doc->ConnectLogger(TcpOptions("127.0.0.1", second.Port())));
    // The first driver's stop arrives now, after the second connection was made. Nothing shows when
    // it has been handled, so the events turn a while; the check is that the connection outlives it.
    QCoreApplication::processEvents();
    QTest::qWait(50);
    EXPECT_TRUE(doc->IsConnected());

    // The current connection's own stop (or the menu command) ends it.
    app.Ui().Post(msg::kCmdStopRecording, doc->ConnectionId());
    EXPECT_TRUE(WaitFor([&] { return !doc->IsConnected(); }));

    // File > New starts a fresh document while idle, without a question.
    doc->SetVariableName(0, "Renamed");
    app.Frame()->Action(cmd::kFileNew)->trigger();
    EXPECT_EQ(doc->Header().names[0].str(), "Var 1");
    app.Frame()->close();
    app.ExitInstance();
}
