// The Export LAS dialog offscreen: a job exported by depth from its data file with the result
// told, an existing file replaced only after Yes, and a refused export telling why and writing
// nothing.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <filesystem>

#include "document/gui/ExportLasDlg.h"
#include "platform/ScriptedUiHost.h"
#include "support/GuiTest.h"
#include "support/TempDir.h"

namespace {

using Kind = platform::ScriptedUiHost::Entry::Kind;

const std::string kCsv =
    "#,Stravik Job Data\r\n#,JobType,Slickline\r\n#,UnitList,ft,lbf\r\nDate,Time,Depth,Tension\r\n"
    "12/13/26,10:00:00,100.000000,1.000000\r\n12/13/26,10:00:01,110.000000,2.000000\r\nnot a record\r\n";

TEST(ExportLasDlg, ExportsByDepthAsksBeforeReplacingAndRefusesATurningDepth) {
    gui_test::App();
    TempDir dir;
    WriteFileBytes(dir.File("12132026.csv"), kCsv);
    platform::ScriptedUiHost ui(platform::MsgAnswer::No);
    CExportLasDlg dlg(dir.File("12132026.csv"), dir.str(), "depth", ui);
    EXPECT_EQ(dlg.Output()->text().toStdString(), dir.File("12132026.las"));
    dlg.Index()->setCurrentIndex(1);
    dlg.OnExport();
    const std::string las = ReadFileBytes(dir.File("12132026.las"));
    EXPECT_NE(las.find(" DEPT.ft "), std::string::npos);
    EXPECT_NE(las.find("110.000000 110.000000 2.000000\n"), std::string::npos) << las;
    ASSERT_EQ(ui.Texts(Kind::Show).size(), 1u);
    EXPECT_EQ(ui.Texts(Kind::Show)[0], "The job has been exported to " + dir.File("12132026.las") +
                                           "\n1 lines of the data file were not understood and left out.");

    // The file exists now: No keeps it as it is.
    WriteFileBytes(dir.File("12132026.csv"), kCsv + "12/13/26,10:00:02,90.000000,3.000000\r\n");
    dlg.OnExport();
    EXPECT_EQ(ReadFileBytes(dir.File("12132026.las")), las);
    EXPECT_EQ(ui.Texts(Kind::Ask).back(),
              "The file " + dir.File("12132026.las") + " already exists. Do you want to replace it?");

    // Yes: the depth turns back, so the export is refused and the earlier file stays.
    ui.QueueAnswer(platform::MsgAnswer::Yes);
    dlg.OnExport();
    EXPECT_EQ(ReadFileBytes(dir.File("12132026.las")), las);
    EXPECT_NE(ui.Texts(Kind::Show).back().find("The depth index is not monotonic"), std::string::npos);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);  // no temporary left
}

TEST(ExportLasDlg, TheRecordingsOwnDataFileIsReplacedOnlyAfterAWarning) {
    gui_test::App();
    TempDir dir;
    WriteFileBytes(dir.File("12132026.csv"), kCsv);
    platform::ScriptedUiHost ui(platform::MsgAnswer::No);
    CExportLasDlg dlg(dir.File("12132026.csv"), dir.str(), "depth", ui);
    dlg.Output()->setText(QString::fromStdString(dir.File("12132026.csv")));
    dlg.OnExport();
    // The question says what would be lost; No keeps the recording.
    ASSERT_EQ(ui.Texts(Kind::Ask).size(), 1u);
    EXPECT_NE(ui.Texts(Kind::Ask)[0].find("the job's own file"), std::string::npos) << ui.Texts(Kind::Ask)[0];
    EXPECT_NE(ui.Texts(Kind::Ask)[0].find("The recording would be lost"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(dir.File("12132026.csv")), kCsv);
    EXPECT_TRUE(ui.Texts(Kind::Show).empty());
}

}  // namespace
