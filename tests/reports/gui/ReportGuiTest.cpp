/*
 * These are GUI tests for the report features: the job information sheet, the report print dialog,
 * the report command with and without a viewer to open the result, and graph export to PDF. Each
 * test builds a Program, which opens a job file written into a temporary home, with a scripted UI
 * host that answers Yes unless a test queues another answer. Tests drive dialogs directly, or
 * through the onDialog callback that the run commands call for each dialog they show. They check
 * the texts the host recorded as Show or Ask, and the files read back from disk.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "app/AppCore.h"
#include "document/TidemarkDoc.h"
#include "jobdata/JobFile.h"
#include "platform/ScriptedUiHost.h"
#include "platform/gui/OpenWithViewer.h"
#include "reports/gui/ExportGraphDlg.h"
#include "reports/gui/GraphExportRunner.h"
#include "reports/gui/InformationSheet.h"
#include "reports/gui/ReportDialogs.h"
#include "reports/gui/ReportRunner.h"
#include "support/AppHome.h"
#include "support/DesktopViewer.h"
#include "support/GuiTest.h"

namespace {

namespace fs = std::filesystem;
using Kind = platform::ScriptedUiHost::Entry::Kind;

// Members are destroyed in reverse order, so doc goes before the app it was built from, and home,
// whose roots the app uses, goes last.
struct Program {
    test_support::AppHome home;
    // Yes is the default answer for every question, so a test only queues an answer when it needs
    // No.
    platform::ScriptedUiHost ui{platform::MsgAnswer::Yes};
    std::unique_ptr<AppCore> app;
    std::unique_ptr<CTidemarkDoc> doc;
    std::string jobFile;

    Program() {
        gui_test::App();
        app = std::make_unique<AppCore>(ui, home.roots);
        app->Start();
        doc = std::make_unique<CTidemarkDoc>(*app);
        doc->OnNewDocument();
        jobFile = home.File("job.tdg");
        JobInformation info;
        info.client = "First client";
        info.date = "13/02/2026";  // month 13: the picker shows today
        info.toolString[0][0] = "Stem";
        info.toolString[1][0] = "rope socket";  // differs in case: shown as typed
        // The archive is written with no markers and then opened, so the document's job
        // information starts from these values.
        WriteFileBytes(jobFile, EncodeJobArchive(info, {}));
        EXPECT_TRUE(doc->OnOpenDocument(jobFile));
    }
};

}  // namespace

TEST(InformationSheet, OkSavesTheJobFileAndTheCompanyPart) {
    Program p;
    // The 3 picks the wording of the Well page, giving the CT labels checked below; the second
    // test passes 0 and gets Cable Size instead.
    reports::CInformationSheet sheet(*p.doc, p.app->Configuration(), p.ui, p.app->ReportFolder(),
                                     p.app->DataFolder(), 3, nullptr);
    // What the pages show.
    EXPECT_EQ(sheet.LocationPage()->Edit("client")->text(), "First client");
    EXPECT_EQ(sheet.LocationPage()->Date()->date(), QDate::currentDate());
    // "Stem" matches an entry of the component list, so that entry is selected.
    EXPECT_EQ(sheet.CompletionPage()->Component(0)->currentIndex(), 2);
    EXPECT_EQ(sheet.CompletionPage()->Component(1)->currentText(), "rope socket");
    EXPECT_EQ(sheet.WellPage()->LineLabel(0)->text(), "CT Size");
    EXPECT_EQ(sheet.WellPage()->LineLabel(1)->text(), "CT Wall\nThickness");
    EXPECT_EQ(sheet.WellPage()->LineLabel(2)->text(), "Total Cycles");

    // The ampersand and angle brackets check that characters with a meaning in markup survive the
    // save and the read-back.
    sheet.LocationPage()->Edit("client")->setText("A&B <Ltd>");
    // The service company belongs to the company part, which is written to Helmscope.config as
    // well as the job file.
    sheet.LocationPage()->Edit("serviceCompany")->setText("Stravik Services");
    // 15 March 2026 is expected back as "03/15/2026", so the date is stored month first.
    sheet.LocationPage()->Date()->setDate(QDate(2026, 3, 15));
    sheet.CompletionPage()->Edit("topPerf")->setText("5100");
    // Checking installation 1 is read back as platform set to true.
    sheet.WellPage()->Installation(1)->setChecked(true);
    // An empty logo asks whether to save anyway: Yes.
    sheet.accept();
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    const auto asked = p.ui.Texts(Kind::Ask);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "Logo file '' does not exist.\r\n\r\nAre you sure you want to save?");

    JobInformation back;
    MarkerLists markers;
    std::string error;
    ASSERT_TRUE(ReadJobFile(p.jobFile, back, markers, nullptr, &error)) << error;
    EXPECT_EQ(back.client, "A&B <Ltd>");
    EXPECT_EQ(back.date, "03/15/2026");
    EXPECT_EQ(back.topPerf, "5100");
    EXPECT_TRUE(back.platform);
    EXPECT_EQ(back.letterCode, 67);
    EXPECT_EQ(back.toolString[1][0], "rope socket");
    // Accept updates the open document as well as the file: its job information equals the record
    // read from disk.
    EXPECT_EQ(p.doc->JobInfo(), back);
    EXPECT_NE(ReadFileBytes(p.home.File("Helmscope.config"))
                  .find("<serviceCompany>Stravik Services</serviceCompany>"),
              std::string::npos);

    // A new job starts with the company part.
    p.doc->OnNewDocument();
    EXPECT_EQ(p.doc->JobInfo().serviceCompany, "Stravik Services");
    // Only the company part carries over to a new job; fields such as client start empty.
    EXPECT_EQ(p.doc->JobInfo().client, "");
}

TEST(InformationSheet, SaveTellsWhetherAnythingChangedAndNoToTheLogoKeepsTheSheetOpen) {
    Program p;
    reports::CInformationSheet sheet(*p.doc, p.app->Configuration(), p.ui, p.app->ReportFolder(),
                                     p.app->DataFolder(), 0, nullptr);
    EXPECT_EQ(sheet.WellPage()->LineLabel(0)->text(), "Cable Size");
    sheet.LocationPage()->Edit("well")->setText("W-9");
    sheet.OnSave();
    sheet.OnSave();  // compared with the record the sheet opened with: saved again
    const auto shown = p.ui.Texts(Kind::Show);
    // Both saves are reported, and the first one names the job file.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], "Information has been saved in '" + p.jobFile + "'");

    // This No answers the empty-logo question, so accept leaves the dialog without the Accepted
    // result and the sheet stays open.
    p.ui.QueueAnswer(platform::MsgAnswer::No);
    sheet.accept();
    EXPECT_NE(sheet.result(), QDialog::Accepted);

    // A logo from another folder is copied into the report folder.
    const std::string logo = p.home.File("logo.png");
    WriteFileBytes(logo, "\x89PNG\r\n\x1a\n");
    sheet.LocationPage()->Edit("logoFile")->setText(QString::fromStdString(logo));
    sheet.accept();
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    // The stored logo path is changed to the copy in the report folder, not the place the user
    // typed.
    EXPECT_EQ(p.doc->JobInfo().logoFile, p.app->ReportFolder() + "/logo.png");
    EXPECT_TRUE(fs::exists(p.app->ReportFolder() + "/logo.png"));
}

TEST(ReportDialogs, CaptionsFollowTheJobTypeAndCancelLeavesNoReport) {
    Program p;
    reports::ReportSettings s;
    s.jobType = 4;
    // The job's variables in an order of their own: each caption is preselected with the variable
    // its name and unit say, for the job type shown; one no variable fits stays empty.
    JobHeader h;
    // The columns are deliberately out of the order the captions use, so the expected choices show
    // that preselection matches by name and unit rather than by position.
    const std::pair<const char*, const char*> columns[] = {{"TotalVolume", "bbl"},
                                                           {"Density", "ppg"},
                                                           {"Rate", "bpm"},
                                                           {"Pressure", "psi"},
                                                           {"CasingPressure", "psi"}};
    for (const auto& [name, unit] : columns) {
        // varCount grows only as each pair is written, so each name and its unit share an index.
        h.names[static_cast<std::size_t>(h.varCount)] = name;
        h.units[static_cast<std::size_t>(h.varCount++)] = unit;
    }
    reports::CReportPrintDlg dlg(s, h, KnownVariableNames{}, QDateTime::currentDateTime(),
                                 QDateTime::currentDateTime().addSecs(3600));
    auto chosen = [&] {
        std::vector<std::string> names;
        for (int i = 0; i < reports::kChoices; ++i)
            names.push_back(dlg.Choice(i)->currentText().toStdString());
        return names;
    };
    EXPECT_EQ(dlg.ChoiceLabel(0)->text(), "Pump Rate:");
    EXPECT_EQ(chosen(), (std::vector<std::string>{"Rate", "TotalVolume", "Pressure", "CasingPressure"}));
    dlg.JobTypes()->button(0)->click();
    EXPECT_EQ(chosen(), (std::vector<std::string>{"Pressure", "Rate", "Density", "TotalVolume"}));
    dlg.JobTypes()->button(1)->click();
    EXPECT_EQ(dlg.ChoiceLabel(0)->text(), "Depth:");
    EXPECT_EQ(dlg.ChoiceLabel(3)->text(), "WHP");
    EXPECT_EQ(chosen(), (std::vector<std::string>{"", "", "", ""})) << "no depth, speed or tension here";
    dlg.PrintVertical()->setChecked(false);
    // Unchecking vertical printing disables the page setting.
    EXPECT_FALSE(dlg.Pages()->isEnabled());

    // The whole command, cancelled from the progress dialog: no report is left.
    reports::ReportCommandOptions options;
    options.openWhenDone = false;
    // Dialogs other than the progress dialog are accepted, so the run reaches the progress dialog
    // and is cancelled there.
    options.onDialog = [](QDialog& d) {
        // Cancel pressed before the first step has run.
        if (auto* progress = qobject_cast<reports::CReportProgress*>(&d))
            progress->CancelButton()->click();
        else
            d.accept();
    };
    // A cancelled command returns an empty path.
    EXPECT_EQ(reports::RunReportCommand(*p.doc, *p.app, nullptr, nullptr, options), "");
    int reportsLeft = 0;
    for (const auto& e : fs::directory_iterator(p.app->ReportFolder()))
        if (!e.path().filename().string().ends_with("Template.docx")) ++reportsLeft;
    EXPECT_EQ(reportsLeft, 0);

    // Run to the end: the report exists and the user is told.
    options.onDialog = [](QDialog& d) {
        if (!qobject_cast<reports::CReportProgress*>(&d)) d.accept();
    };
    const std::string path = reports::RunReportCommand(*p.doc, *p.app, nullptr, nullptr, options);
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(fs::exists(path));
    const auto shown = p.ui.Texts(Kind::Show);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), "Report has been generated");
}

// The report opened when done: with a word processor installed it gets the file; without one the
// user is told so, with where the report is, after being told it was generated.
TEST(ReportCommand, OpeningTheReportSaysSoWhenNoViewerIsInstalled) {
    // The same run is checked once with a viewer installed and once without one.
    for (const bool installed : {true, false}) {
        SCOPED_TRACE(installed ? "a viewer" : "no viewer");
        Program p;
        // DesktopViewer stands in for the desktop's viewer, either installed or not, and records
        // which file it was asked to open.
        test_support::DesktopViewer viewer(installed);
        reports::ReportCommandOptions options;
        options.openWhenDone = true;
        options.onDialog = [](QDialog& d) {
            if (!qobject_cast<reports::CReportProgress*>(&d)) d.accept();
        };
        const std::string path = reports::RunReportCommand(*p.doc, *p.app, nullptr, nullptr, options);
        ASSERT_FALSE(path.empty());
        // NoViewerText builds the message for this report path that the user should see when no
        // viewer is found.
        const std::string told = platform::NoViewerText(path);
        const auto shown = [&] {
            const auto texts = p.ui.Texts(Kind::Show);
            return std::find(texts.begin(), texts.end(), told) != texts.end();
        };
        if (installed) {
            // Opening happens after the command returns, so the test polls with WaitFor instead of
            // checking at once.
            EXPECT_TRUE(gui_test::WaitFor([&] { return viewer.Opened() == path; }, 20));
            EXPECT_FALSE(shown());
        } else {
            // On failure, every shown text is printed to tell which message came instead.
            EXPECT_TRUE(gui_test::WaitFor(shown, 20)) << ::testing::PrintToString(p.ui.Texts(Kind::Show));
        }
    }
}

TEST(ExportGraphCommand, AsksBeforeThePdfTakesThePlaceOfTheJobsOwnFile) {
    Program p;
    // The bytes are kept so the job file can be shown to be untouched at the end.
    const std::string before = ReadFileBytes(p.jobFile);
    reports::GraphExportOptions options;
    options.openWhenDone = false;
    options.onDialog = [&](QDialog& d) {
        if (auto* dlg = qobject_cast<reports::CExportGraphDlg*>(&d)) {
            // The export target is set to the job file itself, so writing the PDF would replace
            // the recording.
            dlg->FileName()->setText(QString::fromStdString(p.jobFile));
            dlg->accept();
        }
    };
    // No to the replace question makes the command return an empty path without writing anything.
    p.ui.QueueAnswer(platform::MsgAnswer::No);
    EXPECT_EQ(reports::RunExportGraphCommand(*p.doc, *p.app, nullptr, nullptr, options), "");
    const auto asked = p.ui.Texts(Kind::Ask);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("The recording would be lost"), std::string::npos) << asked[0];
    EXPECT_EQ(ReadFileBytes(p.jobFile), before);
}
