// The fatigue dialogs offscreen against real reel databases made from the shipped file: reel and
// string management (add, edit, delete, save and its questions), loading and unloading a string.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <QHeaderView>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "fatigue/FatigueTestDb.h"
#include "fatigue/Formatters.h"
#include "fatigue/ReelCapacity.h"
#include "fatigue/gui/AddReelDlg.h"
#include "fatigue/gui/AddStringDlg.h"
#include "fatigue/gui/FatigueCalcDlg.h"
#include "fatigue/gui/LoadStringDlg.h"
#include "platform/Numbers.h"
#include "platform/ScriptedUiHost.h"
#include "support/CommaDecimalLocale.h"
#include "support/GuiTest.h"

using namespace fatigue;
using namespace fatigue_test;
using Kind = platform::ScriptedUiHost::Entry::Kind;
using platform::MsgAnswer;

namespace {

// Reel 1 carries String 1; Reel 2 and String 2 are free.
constexpr const char* kContent =
    "INSERT INTO reels VALUES (1, 'Reel 1', 'CTU-150', 60, 48, 96, 9800, 1), (2, 'Reel 2', 'CTU-200', 72, "
    "72, 138, "
    "14500, 2);"
    "INSERT INTO string_definition VALUES (1, 'String 1', 'Quality Tubing', 'QT-900', 0.0381),"
    " (2, 'String 2', 'Global Tubing', 'GT-90', 0.0508);"
    "INSERT INTO string_segments (string_id, thickness, lengthS, weld, deratingPer) VALUES"
    " (1, 0.0028448, 1524.0, 1, 40.0), (1, 0.003175, 2286.0, 0, 10.0), (2, 0.0039624, 3048.0, 2, 90.0);"
    "INSERT INTO string_reels VALUES (1, 1);";

// Each test gets a fresh copy of the shipped database in a temporary folder with kContent added,
// the shipped catalogue files beside it, and reel and string managers already loaded from an open
// connection.
class Dialogs : public ::testing::Test {
protected:
    void SetUp() override {
        gui_test::App();
        path = dir.File("fatigue.rdb");
        WriteShippedDatabase(path);
        ASSERT_EQ(RunSql(path, kContent), "");
        // The catalogue files come from the embedded resources, so the dialogs offer the same
        // diameters, walls and materials as an installed copy.
        for (const char* name : {kMaterialsFileName, kPipeSizesFileName})
            WriteFileBytes(dir.File(name), std::string(*resources::Find(name)));
        std::vector<std::string> messages;
        catalog.Load(dir.str(), messages);
        ASSERT_TRUE(messages.empty());
        db.SetPath(path);
        ASSERT_TRUE(db.Open()) << db.Error().message;
        // The managers must hold the types, reels and strings before any dialog is built, since
        // each dialog is given these managers rather than the database.
        ASSERT_TRUE(reels.LoadReelTypes() && reels.LoadReels() && strings.LoadStrings());
    }
    // Query goes by the file path, and the tests use it to tell rows written to disk from changes
    // held only in an open dialog.
    std::string Query(const std::string& sql) { return QueryText(path, sql); }
    // These return the texts of the messages and questions the scripted host has received so far;
    // the tests read the latest one with back().
    std::vector<std::string> Shown() { return ui.Texts(Kind::Show); }
    std::vector<std::string> Asked() { return ui.Texts(Kind::Ask); }

    TempDir dir;
    std::string path;
    MaterialCatalog catalog;
    // db is declared before reels and strings because members are built in declaration order and
    // both managers are constructed from it. For the same reason it is destroyed before dir.
    CFatigueDB db{50};
    CReelManager reels{db};
    CStringManager strings{db};
    platform::ScriptedUiHost ui;
};

// Returns the first row whose item data is the same diameter as value by SameDiameter, or -1 when
// none is. Passing -1 to setCurrentIndex clears the selection.
int IndexOfData(QComboBox* box, double value) {
    for (int i = 0; i < box->count(); ++i)
        if (SameDiameter(box->itemData(i).toDouble(), value)) return i;
    return -1;
}

}  // namespace

// Opened on reel 2, whose type id 2 shows as Offshore reel. The new reel is named Reel 3, and its
// list item follows the name as it is typed.
TEST_F(Dialogs, ReelManagementNewDuplicateAndSave) {
    CAddReelDlg dlg(reels, strings, catalog, ui, 2);
    EXPECT_EQ(dlg.windowTitle(), "Reel Management");
    EXPECT_EQ(dlg.ReelList()->currentItem()->text(), "Reel 2");
    EXPECT_EQ(dlg.CoreEdit()->text(), "72");
    EXPECT_EQ(dlg.TypeBox()->currentText(), "Offshore reel");

    dlg.OnNew();
    EXPECT_EQ(dlg.ReelList()->currentItem()->text(), "Reel 3");
    dlg.NameEdit()->clear();
    QTest::keyClicks(dlg.NameEdit(), "Yard reel");
    QTest::keyClicks(dlg.CoreEdit(), "50");
    QTest::keyClicks(dlg.FlangeEdit(), "110");
    QTest::keyClicks(dlg.WidthEdit(), "64");
    dlg.TypeBox()->setCurrentIndex(dlg.TypeBox()->findText("Land unit reel"));
    EXPECT_EQ(dlg.ReelList()->currentItem()->text(), "Yard reel");

    // Duplicating reel 1 copies its figures and model and appends "(copy)" to the name. On accept
    // both new reels are written, taking the count from 2 to 4, with Land unit reel stored as type
    // id 1.
    dlg.ReelList()->setCurrentRow(0);
    dlg.OnDuplicate();
    EXPECT_EQ(dlg.ReelList()->currentItem()->text(), "Reel 1(copy)");
    EXPECT_EQ(dlg.FlangeEdit()->text(), "96");

    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted) << (Shown().empty() ? "" : Shown().back());
    EXPECT_TRUE(Asked().empty());
    EXPECT_EQ(Query("select count(*) from reels"), "4");
    EXPECT_EQ(
        Query(
            "select core_dia_in || '/' || flange_dia_in || '/' || width_in || '/' || reel_type_id from reels "
            "where reel_name='Yard reel'"),
        "50/110/64/1");
    EXPECT_EQ(Query("select model from reels where reel_name='Reel 1(copy)'"), "CTU-150");
}

// Reel 1 carries String 1, so the delete is refused with a message and no question.
TEST_F(Dialogs, ReelSaveStopsOnItsQuestionsAndDeleteIsRefusedForALoadedReel) {
    CAddReelDlg dlg(reels, strings, catalog, ui, 1);
    dlg.OnDelete();
    EXPECT_EQ(Shown(), std::vector<std::string>{CReelManager::kReelCarriesString});

    // A new reel without a type: answering no stops on it with nothing written.
    dlg.OnNew();
    // Answering no to the missing-type question makes Save return false and selects the reel it
    // stopped on, row 2, with no row written.
    ui.QueueAnswer(MsgAnswer::No);
    EXPECT_FALSE(dlg.Save());
    EXPECT_EQ(Asked().back(),
              "Reel Type has not been selected for Reel Named: Reel 3. Would you like to continue saving?");
    EXPECT_EQ(dlg.ReelList()->currentRow(), 2);
    EXPECT_EQ(Query("select count(*) from reels"), "2");

    // Flange smaller than the core.
    dlg.TypeBox()->setCurrentIndex(1);
    QTest::keyClicks(dlg.CoreEdit(), "60");
    QTest::keyClicks(dlg.FlangeEdit(), "40");
    ui.QueueAnswer(MsgAnswer::No);
    EXPECT_FALSE(dlg.Save());
    EXPECT_EQ(
        Asked().back(),
        "Flange diameter (40) should be greater than core diameter (60). Would you like to continue saving?");
    EXPECT_EQ(Query("select count(*) from reels"), "2");

    // Deleting the free reel, then Cancel: the question offers to save, and no discards everything.
    dlg.ReelList()->setCurrentRow(1);
    // Reel 2 is free, so after yes it leaves the list, which drops from three entries to two,
    // while the database still has both reels.
    ui.QueueAnswer(MsgAnswer::Yes);
    dlg.OnDelete();
    EXPECT_EQ(Asked().back(), "Are you sure you would like to delete this reel?");
    EXPECT_EQ(dlg.ReelList()->count(), 2);
    // Rejecting with unsaved changes asks to save them. No closes the dialog as rejected, and the
    // count staying at 2 shows the deletion was never written.
    ui.QueueAnswer(MsgAnswer::No);
    dlg.reject();
    EXPECT_EQ(Asked().back(),
              "The changes that you have done will be lost. Would you like to save the changes?");
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(Query("select count(*) from reels"), "2");
}

TEST_F(Dialogs, ReelCapacityAndTheCoreDiameterRange) {
    CAddReelDlg dlg(reels, strings, catalog, ui, 1);  // flange 96, core 48, width 60
    // The OD box holds metres as item data and inches as text. The capacity label shows
    // MaxReelLength for the current figures with two decimals.
    dlg.PipeOdBox()->setCurrentIndex(IndexOfData(dlg.PipeOdBox(), 0.0381));
    EXPECT_EQ(dlg.PipeOdBox()->currentText(), "1.500 in");
    EXPECT_EQ(dlg.MaxLengthLabel()->text().toStdString(),
              platform::FormatFixed(71.956185 * 23.956185 * 60 * 179.8 * 12, 2) + " in");
    // Changing the reel's figures recomputes it.
    dlg.WidthEdit()->clear();
    // Editing the width recomputes the label at once, without Save and without leaving the field.
    QTest::keyClicks(dlg.WidthEdit(), "30");
    EXPECT_EQ(dlg.MaxLengthLabel()->text().toStdString(),
              platform::FormatFixed(MaxReelLength(96, 48, 30, 0.0381), 2) + " in");

    dlg.CoreEdit()->clear();
    QTest::keyClicks(dlg.CoreEdit(), "5");
    ui.QueueAnswer(MsgAnswer::No);
    // The core range check runs when editing finishes, which the test signals itself. 5 is below
    // 12, so the question appears.
    emit dlg.CoreEdit()->editingFinished();
    EXPECT_EQ(Asked().back(),
              "The value entered for 'Core Dia': 5, should be between 12 and 3600. Do you want to continue?");
    const auto asked = Asked().size();
    // Typing 0 after 5 gives 50, inside 12 to 3600, so no further question is added.
    QTest::keyClicks(dlg.CoreEdit(), "0");  // 50: inside the range
    emit dlg.CoreEdit()->editingFinished();
    EXPECT_EQ(Asked().size(), asked);
}

// The segment grid's headings show whole at the size the dialog opens with.
TEST_F(Dialogs, StringManagementHeadingsAreNotCut) {
    CAddStringDlg dlg(strings, catalog, ui, 2);
    // The dialog is shown and events processed so the header is laid out before its section sizes
    // are compared with the hints and text widths.
    dlg.show();
    QCoreApplication::processEvents();
    const QHeaderView* header = dlg.Grid()->Table()->horizontalHeader();
    for (int c = 0; c < header->count(); ++c) {
        const QString heading = dlg.Grid()->Table()->horizontalHeaderItem(c)->text();
        EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c)) << heading.toStdString();
        EXPECT_GE(header->sectionSize(c), header->fontMetrics().horizontalAdvance(heading))
            << heading.toStdString();
    }
    dlg.hide();
}

TEST_F(Dialogs, StringManagementBuildsAStringInFieldUnitsAndKeepsMetres) {
    // With a decimal-comma locale active, the dialog opens on String 2: 0.0508 m shows as 2.000 in
    // and its 3048 m as 10000.00 ft.
    test_support::CommaDecimalLocale comma;
    CAddStringDlg dlg(strings, catalog, ui, 2);
    EXPECT_EQ(dlg.windowTitle(), "String Management");
    EXPECT_EQ(dlg.OdBox()->currentText(), "2.000 in");
    EXPECT_EQ(dlg.TotalLengthLabel()->text(), "10000.00 ft");
    EXPECT_FALSE(dlg.LoadedNote()->isVisible() && dlg.LoadedNote()->isVisibleTo(&dlg));

    // The new string is named String 3. Choosing a material sets the manufacturer from its first
    // letter, here Q and then H.
    dlg.OnNew();
    EXPECT_EQ(dlg.StringList()->currentItem()->text(), "String 3");
    dlg.OdBox()->setCurrentIndex(IndexOfData(dlg.OdBox(), 0.0381));
    dlg.MaterialBox()->setCurrentIndex(dlg.MaterialBox()->findText("QT-1000"));
    EXPECT_EQ(dlg.ManufacturerBox()->currentText(), "Quality Tubing");
    dlg.MaterialBox()->setCurrentIndex(dlg.MaterialBox()->findText("HS-110"));
    EXPECT_EQ(dlg.ManufacturerBox()->currentText(), "Precision Tubing");

    dlg.OnInsertRow();
    dlg.OnInsertRow();
    CFatigueGridCtrl* grid = dlg.Grid();
    ASSERT_EQ(grid->Table()->rowCount(), 2);
    QComboBox* thickness = grid->ThicknessBox(0);
    // Each thickness box holds the catalogue walls for the chosen OD plus one more item, so index
    // 1 is the first wall, 0.095 in.
    ASSERT_EQ(static_cast<std::size_t>(thickness->count()), catalog.ThicknessesFor(0.0381).size() + 1);
    EXPECT_EQ(thickness->itemText(1), "0.095 in");
    thickness->setCurrentIndex(1);
    // The comma is read as a decimal point, so this row is 2500.5 ft long.
    grid->Table()->item(0, CFatigueGridCtrl::kLength)->setText("2500,5");  // typed with a decimal comma
    QComboBox* weld = grid->WeldBox(0);
    weld->setCurrentIndex(2);
    // setCurrentIndex alone does not emit activated, so the test emits it to apply the derating.
    // Weld index 2 is stored as weld code 1, whose derating is 40.0.
    emit weld->activated(2);
    EXPECT_EQ(grid->Table()->item(0, CFatigueGridCtrl::kDerating)->text(), "40.0");
    grid->Table()->item(1, CFatigueGridCtrl::kLength)->setText("1000");
    // 2500.5 ft plus 1000 ft gives the total of 3500.50 ft.
    EXPECT_EQ(dlg.TotalLengthLabel()->text(), "3500.50 ft");
    // Text without a number is refused and the cell keeps what it had (not read as 0).
    for (const int column : {CFatigueGridCtrl::kLength, CFatigueGridCtrl::kDerating}) {
        const QString before = grid->Table()->item(0, column)->text();
        grid->Table()->item(0, column)->setText("abc");
        EXPECT_EQ(grid->Table()->item(0, column)->text(), before);
        EXPECT_EQ(Shown().back(), "Please enter a number.");
    }
    EXPECT_EQ(dlg.TotalLengthLabel()->text(), "3500.50 ft");

    // Ctrl+D on a row with data asks first; the empty last row would go without asking.
    grid->Table()->setCurrentCell(1, CFatigueGridCtrl::kLength);
    // No keeps the row holding 1000 ft, so both rows remain.
    ui.QueueAnswer(MsgAnswer::No);
    dlg.OnDeleteRow();
    EXPECT_EQ(Asked().back(), "Row has data are you sure you want to delete it?");
    EXPECT_EQ(grid->Table()->rowCount(), 2);

    // Changing the OD offers that size's walls; a wall not among them is cleared.
    dlg.OdBox()->setCurrentIndex(IndexOfData(dlg.OdBox(), 0.0508));
    EXPECT_EQ(static_cast<std::size_t>(grid->ThicknessBox(0)->count()),
              catalog.ThicknessesFor(0.0508).size() + 1);
    // Back on 1.5 in, the first wall is picked again, since a wall not offered for 2 in would have
    // been cleared by the switch.
    dlg.OdBox()->setCurrentIndex(IndexOfData(dlg.OdBox(), 0.0381));
    grid->ThicknessBox(0)->setCurrentIndex(1);

    // Saving converts back to SI: 2500.5 ft becomes 2500.5 / 3.28084 m and 0.095 in becomes 0.095
    // × 0.0254 m. The weld and derating are stored as 1 and 40.0.
    dlg.accept();
    ASSERT_EQ(dlg.result(), QDialog::Accepted) << (Shown().empty() ? "" : Shown().back());
    const std::string id = Query("select id from string_definition where string_name='String 3'");
    EXPECT_EQ(
        Query("select manufacturer_name || '/' || material_name || '/' || od_value from string_definition "
              "where id=" +
              id),
        "Precision Tubing/HS-110/0.0381");
    EXPECT_EQ(Query("select count(*) from string_segments where string_id=" + id), "2");
    const double first = platform::LeadingDouble(
        Query("select lengthS from string_segments where string_id=" + id + " order by id"));
    EXPECT_NEAR(first, 2500.5 / 3.28084, 1e-9);
    EXPECT_NEAR(platform::LeadingDouble(
                    Query("select thickness from string_segments where string_id=" + id + " order by id")),
                0.095 * 0.0254, 1e-9);
    EXPECT_EQ(Query("select weld || '/' || deratingPer from string_segments where string_id=" + id +
                    " order by id"),
              "1/40.0");
}

TEST_F(Dialogs, ALoadedStringCanBeNeitherEditedNorDeleted) {
    // String 1 is loaded on reel 1, so the grid and name are disabled. Its segments total 1524 +
    // 2286 = 3810 m, shown as 12500.00 ft, and the first row's 1524 m shows as 5000.00.
    CAddStringDlg dlg(strings, catalog, ui, 1);
    EXPECT_TRUE(dlg.LoadedNote()->isVisibleTo(&dlg));
    EXPECT_FALSE(dlg.Grid()->isEnabled());
    EXPECT_FALSE(dlg.NameEdit()->isEnabled());
    EXPECT_EQ(dlg.TotalLengthLabel()->text(), "12500.00 ft");
    EXPECT_EQ(dlg.Grid()->Table()->item(0, CFatigueGridCtrl::kLength)->text(), "5000.00");
    // Delete, insert row and delete row are each refused with a message and leave no pending
    // change.
    dlg.OnDelete();
    dlg.OnInsertRow();
    dlg.OnDeleteRow();
    EXPECT_EQ(Shown(), (std::vector<std::string>{"String is loaded on a reel and cannot be deleted.",
                                                 "Loaded String data can't be modified",
                                                 "Loaded String data can't be modified"}));
    EXPECT_FALSE(dlg.HasChanges());

    // The free string is deleted with its segments.
    dlg.StringList()->setCurrentRow(1);
    // String 2 is free. After yes and accept it is gone along with its segment, leaving one
    // string.
    ui.QueueAnswer(MsgAnswer::Yes);
    dlg.OnDelete();
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(Query("select count(*) from string_definition"), "1");
    EXPECT_EQ(Query("select count(*) from string_segments where string_id=2"), "0");
}

TEST_F(Dialogs, LoadStringRefusesALoadedStringAndLoadsAFreeOne) {
    // Opened for reel 2. Each string is listed as its name followed by its id in brackets.
    CFatigueLoadManagerString dlg(strings, 2, ui);
    EXPECT_EQ(dlg.windowTitle(), "Load String");
    EXPECT_EQ(dlg.StringList()->item(0)->text(), "String 1 (1)");
    // Nothing is selected yet, so Load only shows a message.
    dlg.OnLoad();
    EXPECT_EQ(Shown().back(), "Please select string before loading");
    dlg.StringList()->setCurrentRow(0);
    EXPECT_FALSE(dlg.LoadButton()->isEnabled());
    EXPECT_TRUE(dlg.LoadedNote()->isVisibleTo(&dlg));
    // String 2 is free, so Load is enabled and its OD shows as 2.000 in.
    dlg.StringList()->setCurrentRow(1);
    EXPECT_TRUE(dlg.LoadButton()->isEnabled());
    EXPECT_EQ(dlg.DetailOd()->text(), "2.000 in");
    // No to the confirmation writes nothing. Yes links string 2 to reel 2 and accepts the dialog.
    ui.QueueAnswer(MsgAnswer::No);
    dlg.OnLoad();
    EXPECT_EQ(Asked().back(), "Are you sure you want to load this string?");
    EXPECT_EQ(Query("select count(*) from string_reels"), "1");
    ui.QueueAnswer(MsgAnswer::Yes);
    dlg.OnLoad();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(Query("select reel_id from string_reels where string_id=2"), "2");
}

TEST_F(Dialogs, FatigueCalculationShowsTheReelAndLoadsAndUnloads) {
    // The fixture's connection is closed so the dialog's own CFatigueDB, opened on the same path,
    // is the only one on the file.
    db.Close();
    CFatigueDB calcDb(50);
    CFatigueCalc dlg(calcDb, path, catalog, ui);
    EXPECT_EQ(dlg.windowTitle(), "Fatigue Calculation");
    EXPECT_EQ(dlg.DatabaseEdit()->text().toStdString(), path);
    EXPECT_EQ(dlg.RadiusBox()->count(), 5);
    // The first reel is shown with its string: type id 1 as Land unit reel, 3810 m of string as
    // 12500.00 ft, and Unload offered instead of Load.
    EXPECT_EQ(dlg.ReelBox()->currentText(), "Reel 1");
    EXPECT_EQ(dlg.TypeLabel()->text(), "Land unit reel");
    EXPECT_EQ(dlg.CoreLabel()->text(), "48 in");
    EXPECT_EQ(dlg.FlangeLabel()->text(), "96 in");
    EXPECT_EQ(dlg.WeightLabel()->text(), "9800 lbs");
    EXPECT_EQ(dlg.StringNameLabel()->text(), "String 1");
    EXPECT_EQ(dlg.OdLabel()->text(), "1.500 in");
    EXPECT_EQ(dlg.LengthLabel()->text(), "12500.00 ft");
    EXPECT_TRUE(dlg.UnloadButton()->isVisibleTo(&dlg));
    EXPECT_FALSE(dlg.LoadButton()->isVisibleTo(&dlg));

    // After yes, unloading removes the only string_reels row and switches the dialog to its
    // no-string state.
    ui.QueueAnswer(MsgAnswer::Yes);
    dlg.OnUnload();
    EXPECT_EQ(Asked().back(), "Are you sure you want to unload string?");
    EXPECT_EQ(Query("select count(*) from string_reels"), "0");
    EXPECT_TRUE(dlg.NoStringNote()->isVisibleTo(&dlg));
    EXPECT_TRUE(dlg.LoadButton()->isVisibleTo(&dlg));
    EXPECT_EQ(dlg.StringNameLabel()->text(), "");

    // Load String To Reel, with the user choosing String 2 in the dialog it opens.
    dlg.runDialog = [this](QDialog& d) {
        // OnLoadString hands its Load String dialog to runDialog. This one picks String 2 at row
        // 1, confirms with yes and returns the dialog's result.
        auto& load = dynamic_cast<CFatigueLoadManagerString&>(d);
        load.StringList()->setCurrentRow(1);
        ui.QueueAnswer(MsgAnswer::Yes);
        load.OnLoad();
        return load.result();
    };
    dlg.OnLoadString();
    // Reel 1 now carries String 2, and the reel view shows it.
    EXPECT_EQ(Query("select string_id from string_reels where reel_id=1"), "2");
    EXPECT_EQ(dlg.StringNameLabel()->text(), "String 2");

    // Another file that is not a reel database: its message, and nothing shown.
    WriteFileBytes(dir.File("other.rdb"), "not a database, only text that fills a page of some length\n");
    // Opening a text file fails with the SQLite message and empties the reel box. Reopening the
    // fixture file brings back both reels.
    EXPECT_FALSE(dlg.OpenDatabase(dir.File("other.rdb")));
    EXPECT_NE(Shown().back().find("file is not a database"), std::string::npos) << Shown().back();
    EXPECT_EQ(dlg.ReelBox()->count(), 0);
    EXPECT_EQ(dlg.StringNameLabel()->text(), "");
    EXPECT_TRUE(dlg.OpenDatabase(path));
    EXPECT_EQ(dlg.ReelBox()->count(), 2);
}
