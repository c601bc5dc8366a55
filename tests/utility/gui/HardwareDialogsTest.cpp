// The file manager and the hardware dialogs offscreen: the file manager against the simulator's
// configuration service, the limit and diagnostics dialogs from what they are given.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>
#include <filesystem>

#include "platform/ScriptedUiHost.h"
#include "platform/gui/OpenWithViewer.h"
#include "support/ConfigPeers.h"
#include "support/DesktopViewer.h"
#include "support/GuiTest.h"
#include "support/TempDir.h"
#include "utility/gui/DirDlg.h"
#include "utility/gui/HardwareDialogs.h"

using Kind = platform::ScriptedUiHost::Entry::Kind;

namespace {

// The list and the download run on the dialog's worker against the simulator's configuration
// service, while the window goes on handling events.
TEST(CDirDlg, ListsAndDownloadsOnItsWorkerWithoutBlockingTheWindow) {
    gui_test::App();
    TempDir dir;
    ConfigSim sim(dir.File("sim"), {"--controller", "older"});
    ASSERT_GT(sim.Port(), 0);
    std::string job;
    // 40000 bytes of i × 31 cut to char pass through NUL, CR and LF, so the download must keep
    // binary content unchanged.
    for (int i = 0; i < 40000; ++i) job.push_back(static_cast<char>(i * 31));
    WriteFileBytes(sim.FilesDir() + "/JOB0100.CSV", job);
    std::filesystem::create_directories(dir.File("local"));
    platform::ScriptedUiHost ui;
    utility::FileManagerEndpoint at;
    at.utilityPort = sim.Port();
    // Only the configuration port is set in the endpoint; the other fields keep their defaults.
    utility::CDirDlg dlg(ui, at, QStringLiteral("127.0.0.1:5000"), QString::fromStdString(dir.File("local")));
    dlg.show();
    ASSERT_TRUE(dlg.Request(utility::FileOperation::ListDirectory));
    // The window keeps turning while the worker waits on the logger: "Please Wait..." shows.
    auto* wait = dlg.findChild<QLabel*>(QStringLiteral("wait"));
    // "Please Wait..." becomes visible while the worker runs, which shows that the window is not
    // blocked.
    ASSERT_TRUE(gui_test::WaitFor([&] { return wait->isVisible(); }));
    ASSERT_TRUE(gui_test::WaitFor([&] { return !dlg.Busy() && !dlg.RemoteLines().isEmpty(); }));
    ASSERT_TRUE(gui_test::WaitFor([&] { return !wait->isVisible(); }));
    // Each remote line is the name, a tab, then the size in bytes.
    EXPECT_EQ(dlg.RemoteLines(), QStringList{QStringLiteral("JOB0100.CSV\t40000 bytes")});
    EXPECT_TRUE(dlg.RemoteList()->isEnabled());

    // Get File without a selection, then with one.
    ASSERT_TRUE(dlg.Request(utility::FileOperation::GetFile));
    // With no row selected, the request ends with a message and no download.
    ASSERT_TRUE(gui_test::WaitFor([&] { return !dlg.Busy() && !ui.Texts(Kind::Show).empty(); }));
    EXPECT_EQ(ui.Texts(Kind::Show).back(), "No file selected");
    dlg.RemoteList()->setCurrentRow(0);
    ASSERT_TRUE(dlg.Request(utility::FileOperation::GetFile));
    // Waiting for a second shown text tells the end of this download apart from the earlier
    // message.
    ASSERT_TRUE(gui_test::WaitFor([&] { return !dlg.Busy() && ui.Texts(Kind::Show).size() == 2; }));
    EXPECT_EQ(ui.Texts(Kind::Show).back(),
              "File has been downloaded to " + dir.File("local") + "/JOB0100.CSV");
    // The local copy matches the bytes on the simulator exactly.
    EXPECT_EQ(ReadFileBytes(dir.File("local/JOB0100.CSV")), job);
    dlg.accept();
}

// "Would you like to view it?" answered Yes after a download from the newer logger's card: the
// file goes to the desktop's viewer, and where none is installed the user is told so, with where
// the file is.
TEST(CDirDlg, ViewingADownloadedFileSaysSoWhenNoViewerIsInstalled) {
    gui_test::App();
    // Each pass builds its own folder, FTP server, simulator and viewer, so the two runs share
    // nothing.
    for (const bool installed : {true, false}) {
        SCOPED_TRACE(installed ? "a viewer" : "no viewer");
        TempDir dir;
        const std::string card = dir.File("card");
        std::filesystem::create_directories(card);
        std::filesystem::create_directories(dir.File("local"));
        WriteFileBytes(card + "/JOB0002.CSV", "#,Stravik Job Data\r\n");
        FtpServer ftp(card);
        // The skip ends the whole test, so neither pass runs when no FTP server can be started.
        if (ftp.Port() <= 0) GTEST_SKIP() << ftp.SkipReason();
        ConfigSim sim(dir.File("sim"), {"--controller", "newer"});
        ASSERT_GT(sim.Port(), 0);
        test_support::DesktopViewer viewer(installed);
        // Answers Yes unless a different answer is queued, which covers both the overwrite
        // question and the question about viewing the file.
        platform::ScriptedUiHost ui(platform::MsgAnswer::Yes);
        utility::CDirDlg dlg(ui, {sim.Port(), "127.0.0.1", ftp.Port(), 15}, QStringLiteral("127.0.0.1:5000"),
                             QString::fromStdString(dir.File("local")));
        dlg.show();
        ASSERT_TRUE(dlg.Request(utility::FileOperation::ListDirectory));
        ASSERT_TRUE(gui_test::WaitFor([&] { return !dlg.Busy() && !dlg.RemoteLines().isEmpty(); }));
        dlg.RemoteList()->setCurrentRow(0);
        const std::string local = dir.File("local") + "/JOB0002.CSV";
        // A local file of that name: the window asks before its worker starts (Yes here).
        if (installed) WriteFileBytes(local, "mine");
        ASSERT_TRUE(dlg.Request(utility::FileOperation::GetFile));
        const std::string told = platform::NoViewerText(local);
        const auto shown = [&] {
            const auto texts = ui.Texts(Kind::Show);
            return std::find(texts.begin(), texts.end(), told) != texts.end();
        };
        if (installed) {
            EXPECT_TRUE(gui_test::WaitFor([&] { return viewer.Opened() == local; }, 20));
            EXPECT_FALSE(shown());
            // The Yes to the overwrite question replaced "mine" with the downloaded content.
            EXPECT_EQ(ReadFileBytes(local), "#,Stravik Job Data\r\n");
            EXPECT_EQ(ui.Texts(Kind::Ask).front(),
                      "A file with this name already exists. Do you want to override the file?");
            // No keeps the local file, and nothing is sent to the worker.
            WriteFileBytes(local, "mine");
            ui.QueueAnswer(platform::MsgAnswer::No);
            // A No means Request returns false and the worker stays idle.
            EXPECT_FALSE(dlg.Request(utility::FileOperation::GetFile));
            EXPECT_FALSE(dlg.Busy());
            EXPECT_EQ(ReadFileBytes(local), "mine");
        } else {
            // On failure, every shown text is printed.
            EXPECT_TRUE(gui_test::WaitFor(shown, 20)) << ::testing::PrintToString(ui.Texts(Kind::Show));
        }
        dlg.accept();
    }
}

TEST(CWeightLimitDlg, RefusesALowLimitAboveTheHighOne) {
    gui_test::App();
    platform::ScriptedUiHost ui;
    // The starting limits are shown with two decimals.
    utility::CWeightLimitDlg dlg({"1 - Pressure", "12 - Weight"}, 1, 20000, 2500, ui);
    EXPECT_EQ(dlg.HighEdit()->text(), QStringLiteral("20000.00"));
    EXPECT_EQ(dlg.LowEdit()->text(), QStringLiteral("2500.00"));
    struct Case {
        QString high, low;
        bool accepted;
        std::string message;
    } cases[] = {
        {"50.0", "100.0", false, "Higher limit cannot be < Lower Limit"},
        {"abc", "1", false, "Please enter a number."},
        {"100.0", "50.0", true, ""},
    };
    for (const auto& c : cases) {
        // Cleared so that each case's messages are checked on their own.
        ui.Clear();
        dlg.HighEdit()->setText(c.high);
        dlg.LowEdit()->setText(c.low);
        // Reset before each accept, so an Accepted left by an earlier case cannot pass for this
        // one; accept only accepts when the limits are valid.
        dlg.setResult(QDialog::Rejected);
        dlg.accept();
        EXPECT_EQ(dlg.result() == QDialog::Accepted, c.accepted) << c.high.toStdString();
        EXPECT_EQ(ui.Texts(Kind::Show),
                  c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
    }
    // The values from the last accepted case are the ones kept.
    EXPECT_EQ(dlg.High(), 100.0);
    EXPECT_EQ(dlg.Low(), 50.0);
}

TEST(CHelmscopeDiagnos, ShowsTheHeadersBlockOrNothing) {
    gui_test::App();
    JobHeader h;
    // A header with no diagnostics leaves every field empty.
    utility::CHelmscopeDiagnos empty(h);
    EXPECT_EQ(empty.Field(QStringLiteral("3V :")), QString());
    EXPECT_EQ(empty.Field(QStringLiteral("Extra:")), QString());
    DiagInfo d;
    d.v3 = 3.3;
    d.v5 = 5.012;
    d.adsTemp = -1.5;
    d.text = "fan ok";
    h.diagInfo = d;
    // Numbers are shown with two decimals, so 5.012 becomes "5.01" and -1.5 becomes "-1.50"; the
    // text is shown as given.
    utility::CHelmscopeDiagnos shown(h);
    EXPECT_EQ(shown.Field(QStringLiteral("3V :")), QStringLiteral("3.30"));
    EXPECT_EQ(shown.Field(QStringLiteral("5V :")), QStringLiteral("5.01"));
    EXPECT_EQ(shown.Field(QStringLiteral("ADSTemp :")), QStringLiteral("-1.50"));
    EXPECT_EQ(shown.Field(QStringLiteral("Extra:")), QStringLiteral("fan ok"));
}

}  // namespace
