// The WITS0 output dialogs and their mapping grid, offscreen: what the grid reads back, the header
// check box, the row buttons, Load/Save/Clear Mapping with real files, and OK's checks.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "platform/ScriptedUiHost.h"
#include "support/GuiTest.h"
#include "support/TempDir.h"
#include "wits/WitsMappingFile.h"
#include "wits/gui/WitsOutputDlg.h"
#include "wits/gui/WitsServerDlg.h"

using namespace wits;
using Kind = platform::ScriptedUiHost::Entry::Kind;

namespace {

// Finds a push button by its object name among the dialog's children; Qt's findChild returns null
// when no child has that name, so a wrong name fails at the click.
QPushButton* Button(QWidget* dlg, const char* name) {
    return dlg->findChild<QPushButton*>(QString::fromUtf8(name));
}

}  // namespace

// LoadFields puts a Date and a Time row ahead of the given fields, so two fields make four rows.
TEST(WitsGrid, PutsDateAndTimeFirstAndReadsRowsBack) {
    gui_test::App();
    CStravikToWitsGridCtrl grid;
    grid.LoadFields({{"Pressure", "", 1, 21, 4, true}, {"Custom", "", 1, 46, 13, false}});
    ASSERT_EQ(grid.rowCount(), 4);
    EXPECT_EQ(grid.item(0, 1)->text(), "Date");
    EXPECT_EQ(grid.item(0, 2)->text(), "1 - GENERAL TIME-BASED");
    EXPECT_EQ(grid.item(0, 3)->text(), "5 - Date");
    // The item cell shows the item number and the table's name for it, here record 1 item 21.
    EXPECT_EQ(grid.item(2, 3)->text(), "21 - Standpipe Pressure (avg)");
    // An item beyond the published ones keeps its number.
    EXPECT_EQ(grid.item(3, 3)->text(), "46");
    const WitsFields back = grid.Fields();
    // The Date and Time rows read back with varNo 0, record 1 and items 5 and 6, whatever fields
    // were loaded.
    EXPECT_EQ(back[0], (WitsField{"Date", "", 1, 5, 0, true}));
    EXPECT_EQ(back[1], (WitsField{"Time", "", 1, 6, 0, true}));
    EXPECT_EQ(back[2], (WitsField{"Pressure", "", 1, 21, 4, true}));
    EXPECT_EQ(back[3], (WitsField{"Custom", "", 1, 46, 13, false}));

    // The header's check box: all ticked when any was clear, else all cleared.
    grid.horizontalHeader()->sectionClicked(0);
    for (const auto& f : grid.Fields()) EXPECT_TRUE(f.enabled);
    // After the first click every box is ticked, so the second click clears them all.
    grid.horizontalHeader()->sectionClicked(0);
    for (const auto& f : grid.Fields()) EXPECT_FALSE(f.enabled);

    // Choosing another record makes the item be chosen again.
    grid.item(2, 2)->setText("11 - MUD TANK VOLUMES");
    // The item number 21 stays, and its text is now looked up in record 11.
    EXPECT_EQ(grid.item(2, 3)->text(), "21 - Tank 07 Volume");
    EXPECT_TRUE(grid.Modified());
}

// The name list holds Date and Time first, then the job's variables in the order given, so index 3
// is Pressure.
TEST(WitsGrid, DropDownsComeFromTheTableAndTheJobsVariables) {
    gui_test::App();
    CStravikToWitsGridCtrl grid;
    grid.SetVariableNames({"Depth", "Pressure"});
    grid.LoadFields({});
    grid.show();
    grid.edit(grid.model()->index(0, CStravikToWitsGridCtrl::kFieldName));
    auto* names = grid.viewport()->findChild<QComboBox*>("gridChoice");
    ASSERT_NE(names, nullptr);
    QStringList texts;
    for (int i = 0; i < names->count(); ++i) texts << names->itemText(i);
    EXPECT_EQ(texts, (QStringList{"Date", "Time", "Depth", "Pressure"}));
    names->setCurrentIndex(3);
    grid.EndEdit();
    // EndEdit ends the edit; the posted deletions are run so the old combo box is gone before the
    // next findChild looks for one named gridChoice.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(grid.Fields()[0].name, "Pressure");

    grid.edit(grid.model()->index(1, CStravikToWitsGridCtrl::kRecord));
    auto* records = grid.viewport()->findChild<QComboBox*>("gridChoice");
    ASSERT_NE(records, nullptr);
    // One entry per record in the built-in table.
    EXPECT_EQ(records->count(), 25);
    EXPECT_EQ(records->itemText(5), "6 - TRIPPING/CASING  CONNECTION-BASED");
    grid.EndEdit();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    grid.edit(grid.model()->index(1, CStravikToWitsGridCtrl::kItem));
    auto* items = grid.viewport()->findChild<QComboBox*>("gridChoice");
    ASSERT_NE(items, nullptr);
    // Row 1 is the Time row in record 1, so the item list holds record 1's 45 items; index 7 is
    // item 8.
    EXPECT_EQ(items->count(), 45);
    EXPECT_EQ(items->itemText(7), "8 - Depth Bit (meas)");
    grid.EndEdit();
}

// The scripted host answers Yes unless an answer has been queued for the next question.
TEST(WitsServerDlg, RowButtonsAndMappingFiles) {
    gui_test::App();
    TempDir dir;
    platform::ScriptedUiHost ui(platform::MsgAnswer::Yes);
    CWitsServerDlg dlg(ui, dir.str(), {{"Date", "", 1, 5, 0, true}, {"Time", "", 1, 6, 0, true}}, 5002, {},
                       false);
    EXPECT_EQ(dlg.windowTitle(), "WITS0 Network Output");
    EXPECT_EQ(dlg.OkButton()->text(), "Start Server");
    QString chosen;
    // Every Load or Save Mapping click uses whatever path chosen holds at that moment.
    dlg.SetFileChooser([&](QWidget*, bool, const QString&) { return chosen; });

    Button(&dlg, "addRow")->click();
    ASSERT_EQ(dlg.Grid()->rowCount(), 3);
    // A new row starts enabled.
    EXPECT_TRUE(dlg.Grid()->Fields()[2].enabled);
    // Delete Row asks; No keeps the row, Yes removes the last one when none is selected.
    ui.QueueAnswer(platform::MsgAnswer::No);
    Button(&dlg, "deleteRow")->click();
    EXPECT_EQ(dlg.Grid()->rowCount(), 3);
    Button(&dlg, "deleteRow")->click();
    EXPECT_EQ(dlg.Grid()->rowCount(), 2);
    EXPECT_EQ(ui.Texts(Kind::Ask).back(), "Are you sure you want to delete the selected row?");

    // Save into an input mapping file keeps its "R" rows.
    chosen = QString::fromStdString(dir.File("in.csv"));
    WriteFileBytes(dir.File("in.csv"), "1,108,2,R,Depth\n");
    Button(&dlg, "saveMapping")->click();
    EXPECT_EQ(ui.Texts(Kind::Show).back(), "WITS0 mapping has been saved successfully");
    EXPECT_EQ(ReadFileBytes(dir.File("in.csv")),
              std::string(WitsMappingFile::kHeader) + "0,105,2,W,Date\n0,106,2,W,Time\n1,108,2,R,Depth\n");
    chosen = QString::fromStdString(dir.File("missing/out.csv"));
    // The folder does not exist, so the save fails and the message carries the system's error
    // text.
    Button(&dlg, "saveMapping")->click();
    EXPECT_EQ(ui.Texts(Kind::Show).back(), "Could not save WITS0 configuration to " +
                                               dir.File("missing/out.csv") +
                                               ". Error: No such file or directory");

    // Load takes the output rows only.
    WriteFileBytes(dir.File("load.csv"), "2,121,2,W,Pressure\n1,108,2,R,Depth\n");
    chosen = QString::fromStdString(dir.File("load.csv"));
    Button(&dlg, "loadMapping")->click();
    ASSERT_EQ(dlg.Grid()->rowCount(), 3);
    EXPECT_EQ(dlg.Grid()->Fields()[2].name, "Pressure");

    Button(&dlg, "clearMapping")->click();
    // Clear Mapping leaves 32 rows, numbered by varNo from 1 to 32.
    ASSERT_EQ(dlg.Grid()->rowCount(), 32);
    EXPECT_EQ(dlg.Grid()->Fields()[0].varNo, 1);
    EXPECT_EQ(dlg.Grid()->Fields()[31].varNo, 32);

    // accept() refuses the port 70000 and the dialog stays open; 5010 is accepted and read back by
    // Port().
    dlg.PortEdit()->setText("70000");
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    dlg.PortEdit()->setText("5010");
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.Port(), 5010);
    // The rows were added, deleted, loaded and cleared, so the grid reports itself modified.
    EXPECT_TRUE(dlg.GridModified());
}

// The last constructor argument true gives the Restart caption, and the port and baud rate start
// from the settings.
TEST(WitsOutputDlg, OkNeedsASpeedThenAPort) {
    gui_test::App();
    TempDir dir;
    platform::ScriptedUiHost ui(platform::MsgAnswer::Yes);
    WitsLinkSettings s;
    s.comport = "/dev/ttyS1";
    s.baudRate = 19200;
    CWitsOutputDlg dlg(ui, dir.str(), {{"/dev/ttyS0", ""}, {"/dev/ttyS1", ""}}, s, {}, true);
    EXPECT_EQ(dlg.windowTitle(), "Output to WITS0");
    EXPECT_EQ(dlg.OkButton()->text(), "Restart Output");
    EXPECT_EQ(dlg.Port(), "/dev/ttyS1");
    EXPECT_EQ(dlg.BaudRate(), 19200);
    QStringList bauds;
    for (int i = 0; i < dlg.BaudList()->count(); ++i) bauds << dlg.BaudList()->itemText(i);
    // The baud list is fixed at these ten rates; index 5, used below, is 9600.
    EXPECT_EQ(bauds.join(","), "110,300,1200,2400,4800,9600,19200,38400,57600,115200");

    // With both lists cleared, OK checks the baud rate first and only then the port.
    dlg.BaudList()->setCurrentIndex(-1);
    dlg.PortList()->setCurrentIndex(-1);
    dlg.accept();
    EXPECT_EQ(ui.Texts(Kind::Show).back(), "Please choose a baud rate");
    dlg.BaudList()->setCurrentIndex(5);
    dlg.accept();
    EXPECT_EQ(ui.Texts(Kind::Show).back(), "Please choose a COM port");
    // Index 0 is the first listed port, /dev/ttyS0.
    dlg.PortList()->setCurrentIndex(0);
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.Port(), "/dev/ttyS0");
    EXPECT_EQ(dlg.BaudRate(), 9600);
}

TEST(WitsOutputDlg, APortTheSystemDoesNotListIsTypedOrKeptFromTheSettings) {
    gui_test::App();
    TempDir dir;
    platform::ScriptedUiHost ui(platform::MsgAnswer::Yes);
    struct Case {
        const char* configured;
        const char* typed;  // nullptr: the dialog as it opens
        const char* port;
    };
    const Case cases[] = {
        {"/dev/pts/4", nullptr, "/dev/pts/4"},  // configured, not listed: still offered
        {"ttyS1", nullptr, "/dev/ttyS1"},       // configured by its bare name, listed
        {"", "ttyUSB7", "/dev/ttyUSB7"},        // a bare name is under /dev
        {"", "/dev/pts/9", "/dev/pts/9"},
        {"", "Serial 0", "/dev/ttyS0"},  // a listed port by its shown name
        {"", "  ", ""},
    };
    for (const Case& c : cases) {
        WitsLinkSettings s;
        s.comport = c.configured;
        s.baudRate = 9600;
        // Both system ports are listed: /dev/ttyS0 shown as Serial 0, and /dev/ttyS1 with no shown
        // name.
        CWitsOutputDlg dlg(ui, dir.str(), {{"/dev/ttyS0", "Serial 0"}, {"/dev/ttyS1", ""}}, s, {}, false);
        if (c.typed) {
            // The edit is cleared first so the typed text replaces whatever port the settings put
            // there.
            dlg.PortList()->lineEdit()->clear();
            QTest::keyClicks(dlg.PortList()->lineEdit(), c.typed);
        }
        // Blank typed text gives an empty port rather than a path under /dev.
        EXPECT_EQ(dlg.Port(), c.port) << c.configured << " / " << (c.typed ? c.typed : "");
    }
}
