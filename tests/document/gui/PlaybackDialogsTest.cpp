// The From File and Combine Data Files dialogs, offscreen, alone and from the main frame's menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <string>

#include "app/AppTestSupport.h"
#include "document/PlayFromFile.h"
#include "document/TidemarkDoc.h"
#include "document/gui/CombineFileDlg.h"
#include "document/gui/FromFileDlg.h"
#include "jobdata/CsvFile.h"
#include "platform/Messages.h"
#include "platform/ScriptedUiHost.h"
#include "shell/TidemarkApp.h"
#include "support/AppHome.h"
#include "support/GuiTest.h"
#include "support/TempDir.h"
#include "view/gui/TidemarkView.h"

namespace fs = std::filesystem;
using Kind = platform::ScriptedUiHost::Entry::Kind;

namespace {

using gui_test::App;
using gui_test::WaitFor;

// Answers the next visible top-level dialog of type T from the event loop.
template <typename T, typename F>
void AnswerNext(F answer) {
    // The timer has no parent, so it outlives this call; it checks every 20 ms until a matching
    // dialog is up. It stops itself before calling answer, so a nested event loop that answer
    // starts (a modal box opened by a click) cannot fire it again and answer a second time.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        // Only visible dialogs count, so a dialog that is built but not yet shown, or one already
        // hidden by accept(), is passed over and the search goes on.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dlg = qobject_cast<T*>(w); dlg && dlg->isVisible()) {
                timer->stop();
                timer->deleteLater();
                answer(dlg);
                return;
            }
    });
    // Nothing fires until an event loop runs, so callers set this up before the trigger() or
    // click() whose modal exec() supplies that loop.
    timer->start(20);
}

// Builds the text of a two-variable recording: a header from the default columns with the first
// variable named name, then three records on one fixed date at hour:00:00, :01 and :02 with values
// first + i and a constant 2. For example, CsvFile("B", 9, 100) starts at 9:00:00, so it is
// earlier than CsvFile("A", 10, 1) when the two are combined.
std::string CsvFile(const std::string& name, int hour, double first) {
    JobHeader h;
    CTidemarkDoc::SetDefaultColumns(h);
    // Two variables, matching the two value columns that each record line below carries.
    h.varCount = 2;
    h.names[0] = name;
    std::string out = FormatCsvHeader(h, HelmscopeVersionText());
    // The seconds are built as "0" followed by i, which gives two digits only while i stays below
    // 10.
    for (int i = 0; i < 3; ++i)
        out += "01/02/26," + std::to_string(hour) + ":00:0" + std::to_string(i) + "," +
               std::to_string(first + i) + ",2\r\n";
    return out;
}

}  // namespace

// OnBrowse(true) is the first field's button, and OnBrowse(false) is the second's; the chooser
// stub stands in for the file dialog.
TEST(CombineFileDlg, BrowsingFillsTheFieldsAndProposesTheDestination) {
    App();
    platform::ScriptedUiHost ui;
    CCombineFileDlg dlg("/data", ui);
    QStringList next;
    QString folder;
    // The stub records the starting folder it is given and returns whatever next holds at the time
    // of the call, so each OnBrowse below sees the list set just before it.
    dlg.SetFileChooser([&](QWidget*, const QString& f) {
        folder = f;
        return next;
    });

    next = {"/data/a.tdg", "/data/b.tdg"};
    dlg.OnBrowse(true);
    EXPECT_EQ(folder, "/data");
    EXPECT_EQ(dlg.First()->text(), "/data/a.tdg");
    EXPECT_EQ(dlg.Second()->text(), "/data/b.tdg");
    // An empty destination is proposed from the first file by inserting -combined before its
    // extension: /data/a.tdg becomes /data/a-combined.tdg.
    EXPECT_EQ(dlg.Destination()->text(), "/data/a-combined.tdg");

    // One file from the second button fills only the second field; the destination stays.
    next = {"/data/c.csv"};
    dlg.OnBrowse(false);
    EXPECT_EQ(dlg.First()->text(), "/data/a.tdg");
    EXPECT_EQ(dlg.Second()->text(), "/data/c.csv");
    EXPECT_EQ(dlg.Destination()->text(), "/data/a-combined.tdg");

    // Several from the second button behave like the first button; cancelling changes nothing.
    next = {"/data/x", "/data/y.csv"};
    dlg.OnBrowse(false);
    EXPECT_EQ(dlg.First()->text(), "/data/x");
    EXPECT_EQ(dlg.Second()->text(), "/data/y.csv");
    // An empty list is what a cancelled chooser returns.
    next = {};
    dlg.OnBrowse(true);
    EXPECT_EQ(dlg.First()->text(), "/data/x");

    // Only an empty destination gets a new proposal; with no extension the suffix is simply
    // appended, so /data/run becomes /data/run-combined.
    dlg.Destination()->clear();
    next = {"/data/run"};
    dlg.OnBrowse(true);
    EXPECT_EQ(dlg.Destination()->text(), "/data/run-combined");
}

TEST(CombineFileDlg, FailuresKeepTheDialogOpenWithTheFieldFocusedAndSuccessClosesIt) {
    App();
    TempDir dir;
    WriteFileBytes(dir.File("a.csv"), CsvFile("A", 10, 1));
    WriteFileBytes(dir.File("b.csv"), CsvFile("B", 9, 100));
    platform::ScriptedUiHost ui;
    CCombineFileDlg dlg(dir.str(), ui);
    // The dialog is shown so that focusWidget() and isVisible() reflect what a failed or
    // successful Combine does to it.
    dlg.show();

    dlg.Second()->setText(QString::fromStdString(dir.File("b.csv")));
    dlg.Destination()->setText(QString::fromStdString(dir.File("out.csv")));
    // The first field is still empty, so validation stops on it before the second file is looked
    // at.
    dlg.CombineButton()->click();
    EXPECT_EQ(ui.Texts(Kind::Show), std::vector<std::string>{"Please select a file to combine"});
    EXPECT_EQ(dlg.focusWidget(), dlg.First());
    EXPECT_TRUE(dlg.isVisible());

    dlg.First()->setText(QString::fromStdString(dir.File("a.csv")));
    dlg.Second()->setText(QString::fromStdString(dir.File("none.csv")));
    // Clearing the host makes Texts() hold only the message from the next click.
    ui.Clear();
    dlg.CombineButton()->click();
    EXPECT_EQ(ui.Texts(Kind::Show),
              std::vector<std::string>{"File " + dir.File("none.csv") + " does not exist"});
    EXPECT_EQ(dlg.focusWidget(), dlg.Second());

    dlg.Second()->setText(QString::fromStdString(dir.File("b.csv")));
    ui.Clear();
    dlg.CombineButton()->click();
    EXPECT_TRUE(dlg.LastResult().ok) << dlg.LastResult().message;
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(dlg.isVisible());
    // b.csv starts at 9:00, an hour before a.csv, so its bytes come first, even though it is the
    // second field.
    EXPECT_EQ(ReadFileBytes(dir.File("out.csv")), CsvFile("B", 9, 100) + CsvFile("A", 10, 1));
    EXPECT_EQ(ui.Texts(Kind::Show),
              std::vector<std::string>{"Files have been combined into: " + dir.File("out.csv")});
}

TEST(FromFileDlg, ShowsTheStoredOptionsAndRequiresAFile) {
    App();
    platform::ScriptedUiHost ui;
    // The stored options, a file and a rate, fill the fields; "/data" is the folder the chooser
    // opens in.
    CFromFileDlg dlg({"/data/old.csv", 600}, "/data", ui);
    EXPECT_EQ(dlg.FileEdit()->text(), "/data/old.csv");
    EXPECT_EQ(dlg.RateBox()->value(), 600);
    QString folder;
    dlg.SetFileChooser([&](QWidget*, const QString& f) {
        folder = f;
        // The chooser's answer is taken as returned; the upper-case extension is not refused.
        return QStringList{"/data/new.TXT"};
    });
    dlg.OnBrowse();
    EXPECT_EQ(folder, "/data");
    dlg.RateBox()->setValue(120);
    const FromFileOptions o = dlg.Options();
    EXPECT_EQ(o.fileName, "/data/new.TXT");
    EXPECT_EQ(o.dataRate, 120);

    // Shown so that the refused accept() below can be seen as the dialog staying visible.
    dlg.show();
    dlg.FileEdit()->clear();
    // accept() with an empty file field shows the message and leaves the dialog open instead of
    // closing it.
    dlg.accept();
    EXPECT_TRUE(dlg.isVisible()) << "no file: the dialog stays";
    EXPECT_EQ(ui.Texts(Kind::Show), std::vector<std::string>{"Please select a file to play back"});
    dlg.FileEdit()->setText("/data/x.csv");
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST(PlaybackMenu, FromFileAndCombineRunFromTheMainFrame) {
    App();
    test_support::AppHome appHome;
    appHome.WriteConfigFile(LoopbackDefaultConfig());
    const TempDir& dir = appHome.dir;
    const InstallRoots& roots = appHome.roots;
    WriteFileBytes(dir.File("a.csv"), CsvFile("A", 10, 1));
    WriteFileBytes(dir.File("b.csv"), CsvFile("B", 9, 100));
    {
        CTidemarkApp app(roots);
        ASSERT_TRUE(app.InitInstance({}));
        QStringList shown;
        // Collects every message the application's UI host shows, so later checks can wait for one
        // that arrives after the command returns.
        QObject::connect(&app.Ui(), &QtUiHost::messageShown,
                         [&](const QString& text, int) { shown << text; });

        // Auto-connect is on, yet a replayed file that ends is not reconnected.
        app.Core().SetStartupFlags(true, false);
        // Data > From File: the dialog, then the file replays on the chart as the source "File".
        AnswerNext<CFromFileDlg>([&](CFromFileDlg* dlg) {
            dlg->FileEdit()->setText(QString::fromStdString(dir.File("a.csv")));
            // The highest rate FromFileOptions allows.
            dlg->RateBox()->setValue(FromFileOptions::kMaxRate);
            dlg->accept();
        });
        app.Frame()->Action(cmd::kFromFile)->trigger();
        // The chart has all three records of a.csv once its first bunch holds at least three
        // points.
        EXPECT_TRUE(WaitFor([&] { return app.View()->Chart()->BunchA()->Count() >= 3; }));
        // The end of the file stops the source.
        EXPECT_TRUE(WaitFor([&] { return !app.Document()->IsConnected(); }));
        EXPECT_FALSE(app.View()->ReconnectArmed());
        // The chosen file is kept in the profile, so the next From File dialog starts with it.
        EXPECT_EQ(LoadFromFileOptions(app.Core().Profile()).fileName, dir.File("a.csv"));

        // Tools > Combine Data Files.
        AnswerNext<CCombineFileDlg>([&](CCombineFileDlg* dlg) {
            dlg->First()->setText(QString::fromStdString(dir.File("a.csv")));
            dlg->Second()->setText(QString::fromStdString(dir.File("b.csv")));
            dlg->Destination()->setText(QString::fromStdString(dir.File("joined.csv")));
            dlg->CombineButton()->click();
        });
        app.Frame()->Action(cmd::kCombineDataFiles)->trigger();
        // The combined file is checked straight after trigger() returns, with no wait, while the
        // success message below is waited for.
        EXPECT_EQ(ReadFileBytes(dir.File("joined.csv")), CsvFile("B", 9, 100) + CsvFile("A", 10, 1));
        EXPECT_TRUE(WaitFor([&] {
            return shown.contains("Files have been combined into: " +
                                  QString::fromStdString(dir.File("joined.csv")));
        }));
        // Leftover message boxes are closed so that the next AnswerNext<QMessageBox> cannot find
        // one of them instead of the new question.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w)) box->close();
        // Lets the closes take effect before the next command runs.
        QCoreApplication::processEvents();

        // Again onto the same destination: the worker's overwrite question reaches the user
        // while the dialog waits, and Yes replaces the file.
        WriteFileBytes(dir.File("joined.csv"), "old");
        QString asked;
        AnswerNext<CCombineFileDlg>([&](CCombineFileDlg* dlg) {
            dlg->First()->setText(QString::fromStdString(dir.File("b.csv")));
            dlg->Second()->setText(QString::fromStdString(dir.File("a.csv")));
            dlg->Destination()->setText(QString::fromStdString(dir.File("joined.csv")));
            // Registered inside the dialog's answer, so this timer starts only once the dialog is
            // up, and it finds the question that the Combine click below raises.
            AnswerNext<QMessageBox>([&](QMessageBox* box) {
                asked = box->text();
                box->button(QMessageBox::Yes)->click();
            });
            dlg->CombineButton()->click();
        });
        app.Frame()->Action(cmd::kCombineDataFiles)->trigger();
        EXPECT_EQ(asked, "Destination file already exists. Do you want to overwrite?");
        EXPECT_EQ(ReadFileBytes(dir.File("joined.csv")), CsvFile("B", 9, 100) + CsvFile("A", 10, 1));
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w)) box->close();
        QCoreApplication::processEvents();
        // The frame is closed and the instance exited inside the block, before app is destroyed.
        app.Frame()->close();
        app.ExitInstance();
    }
}

TEST(PlaybackMenu, OpeningAJobPlaysItsDataFileOnAFreshChartAndWritesNothing) {
    App();
    test_support::AppHome appHome;
    appHome.WriteConfigFile(LoopbackDefaultConfig());
    const TempDir& dir = appHome.dir;
    const InstallRoots& roots = appHome.roots;
    // An empty job file is read as an empty job; its data file beside it is offered for playback.
    fs::create_directories(dir.File("jobs"));
    // An empty job file next to a data file of the same base name.
    WriteFileBytes(dir.File("jobs/job.tdg"), "");
    WriteFileBytes(dir.File("jobs/job.csv"), CsvFile("P", 10, 1));
    {
        CTidemarkApp app(roots);
        ASSERT_TRUE(app.InitInstance({}));
        app.Core().SetStartupFlags(true, false);
        QString asked;
        // Answers Yes to the question that offers the data file for playback.
        AnswerNext<QMessageBox>([&](QMessageBox* box) {
            asked = box->text();
            box->button(QMessageBox::Yes)->click();
        });
        app.OpenJobFile(dir.File("jobs/job.tdg"));
        EXPECT_EQ(asked.toStdString(),
                  "Do you want to play back the data file " + dir.File("jobs/job.csv") + "?");
        // Exactly three records: the job's own data file is the only thing played.
        EXPECT_TRUE(WaitFor([&] { return app.View()->Chart()->BunchA()->Count() == 3; }));
        EXPECT_TRUE(WaitFor([&] { return !app.Document()->IsConnected(); }));
        // A replay is not a live source: nothing is recorded and nothing reconnects.
        EXPECT_FALSE(app.View()->ReconnectArmed());
        // The data folder may never be created; either way, no recording file appears in it.
        EXPECT_TRUE(fs::is_empty(app.Core().DataFolder()) || !fs::exists(app.Core().DataFolder()));
        app.Frame()->close();
        app.ExitInstance();
    }
}
