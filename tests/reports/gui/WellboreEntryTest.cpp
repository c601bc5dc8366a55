// The "Completion Diagram" page: the wellbore file's locations edited in place with the keys a
// user presses, saved through a temporary file and a rename when the sheet is confirmed, and
// read again by the document.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <memory>

#include "app/AppCore.h"
#include "document/TidemarkDoc.h"
#include "platform/ScriptedUiHost.h"
#include "reports/gui/InformationSheet.h"
#include "reports/gui/WellboreEntry.h"
#include "support/AppHome.h"
#include "support/CommaDecimalLocale.h"
#include "support/GuiTest.h"

namespace {

namespace fs = std::filesystem;
using Kind = platform::ScriptedUiHost::Entry::Kind;
using reports::CEditList;
using reports::CWellboreEntry;

const char* const kFile =
    "#\tTidemark\r\n# Wellbore Information File\r\n[collar]\r\n0\r\n[valve] note\r\n# 77\r\n100\r\n\r\n200 "
    "250\r\n";

struct Program {
    test_support::AppHome home;
    platform::ScriptedUiHost ui{platform::MsgAnswer::Yes};
    std::unique_ptr<AppCore> app;
    std::unique_ptr<CTidemarkDoc> doc;
    std::string path;

    Program() {
        gui_test::App();
        app = std::make_unique<AppCore>(ui, home.roots);
        app->Start();
        doc = std::make_unique<CTidemarkDoc>(*app);
        doc->OnNewDocument();
        path = doc->WellboreFile();
        WriteFileBytes(path, kFile);
    }
};

QStringList Rows(const CEditList& list) {
    QStringList out;
    for (int r = 0; r < list.rowCount(); ++r) out << (list.item(r, 0) ? list.item(r, 0)->text() : QString());
    return out;
}

QLineEdit* Editor(CEditList& list) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QLineEdit* e : list.findChildren<QLineEdit*>())
        if (e->isVisible()) return e;
    return nullptr;
}

// Types text into the open edit box and ends the edit with the key.
void Finish(CEditList& list, const QString& text, Qt::Key key = Qt::Key_Return) {
    QLineEdit* e = Editor(list);
    ASSERT_TRUE(e) << "an edit box is open";
    QTest::keyClicks(e, text);
    QTest::keyClick(e, key);
    // Enter commits through a queued call of the delegate.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(WellboreEntry, ShowsTheLocationsOfTheSelectedComponent) {
    Program p;
    CWellboreEntry page(p.path, p.ui);
    page.show();
    ASSERT_EQ(page.Tree()->topLevelItemCount(), 11);
    EXPECT_EQ(page.Tree()->topLevelItem(10)->text(0), "wireline entry guide");
    EXPECT_EQ(Rows(*page.List()), QStringList{"0"});
    page.SelectComponent(3);
    // Comments and blank lines are kept but not listed; a line of two numbers is one row.
    EXPECT_EQ(Rows(*page.List()), (QStringList{"100", "200 250"}));
    page.SelectComponent(5);
    EXPECT_EQ(page.List()->rowCount(), 0);
    EXPECT_FALSE(page.Modified());
}

TEST(WellboreEntry, KeysEditTheListAndOkSavesAndReloads) {
    Program p;
    struct stat before {};
    ASSERT_EQ(::stat(p.path.c_str(), &before), 0);
    reports::CInformationSheet sheet(*p.doc, p.app->Configuration(), p.ui, p.app->ReportFolder(),
                                     p.app->DataFolder(), 0);
    sheet.show();
    ASSERT_EQ(sheet.Tabs()->count(), 4);
    EXPECT_EQ(sheet.Tabs()->tabText(3), "Completion Diagram");
    CWellboreEntry& page = *sheet.WellborePage();
    sheet.Tabs()->setCurrentIndex(3);
    page.SelectComponent(3);
    CEditList& list = *page.List();

    // A digit typed on the selected row replaces its text.
    list.setCurrentCell(0, 0);
    QTest::keyClick(&list, Qt::Key_1);
    Finish(list, "50");
    // Insert adds a row at the end; Esc on it (still empty) removes it again.
    QTest::keyClick(&list, Qt::Key_Insert);
    Finish(list, "", Qt::Key_Escape);
    EXPECT_EQ(Rows(list), (QStringList{"150", "200 250"}));
    // Down on the last row (with text) adds a row too.
    list.setCurrentCell(1, 0);
    QTest::keyClick(&list, Qt::Key_Down);
    Finish(list, "300.5");
    // Letters do not open the edit box.
    list.setCurrentCell(0, 0);
    QTest::keyClick(&list, Qt::Key_A);
    EXPECT_FALSE(Editor(list));
    // Delete removes the selected row and its line.
    list.setCurrentCell(1, 0);
    QTest::keyClick(&list, Qt::Key_Delete);
    EXPECT_EQ(Rows(list), (QStringList{"150", "300.5"}));
    page.SelectComponent(8);
    QTest::keyClick(&list, Qt::Key_Insert);
    Finish(list, "9000");
    EXPECT_TRUE(page.Modified());
    // Another component and back: the edits are there.
    page.SelectComponent(3);
    EXPECT_EQ(Rows(list), (QStringList{"150", "300.5"}));

    sheet.accept();
    EXPECT_EQ(ReadFileBytes(p.path),
              "#\tTidemark\r\n# Wellbore Information File\r\n[collar]\r\n0\r\n[valve]\r\n# 77\r\n150\r\n\r\n"
              "300.5\r\n[production packer]\r\n9000\r\n");
    struct stat after {};
    ASSERT_EQ(::stat(p.path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "replaced by a rename, not rewritten in place";
    for (const auto& e : fs::directory_iterator(fs::path(p.path).parent_path()))
        EXPECT_EQ(e.path().filename().string().find(".Wellbore.txt."), std::string::npos) << e.path();
    EXPECT_EQ(p.doc->WellboreDepths()[3], (std::vector<double>{150, 300.5}));
    EXPECT_EQ(p.doc->WellboreDepths()[8], (std::vector<double>{9000}));
}

TEST(WellboreEntry, DecimalCommaOfTheLocaleIsWrittenAsAPoint) {
    Program p;
    test_support::CommaDecimalLocale comma;
    CWellboreEntry page(p.path, p.ui);
    page.show();
    page.SelectComponent(6);
    QTest::keyClick(page.List(), Qt::Key_Insert);
    Finish(*page.List(), "1234,5");
    // A text that is not a number with a comma stays as typed.
    QTest::keyClick(page.List(), Qt::Key_Insert);
    Finish(*page.List(), "12,5,6");
    EXPECT_EQ(Rows(*page.List()), (QStringList{"1234.5", "12,5,6"}));
    ASSERT_TRUE(page.SaveWellboreFile(p.path));
    p.doc->LoadWellboreFile();
    EXPECT_EQ(p.doc->WellboreDepths()[6], std::vector<double>{1234.5});
}

TEST(WellboreEntry, FailuresAreReportedAndLeaveTheFileAsItWas) {
    Program p;
    // An unreadable file: the standard file error, an empty page.
    CWellboreEntry missing(p.home.File("no-such.txt"), p.ui);
    ASSERT_EQ(p.ui.Texts(Kind::Show).size(), 1u);
    EXPECT_NE(p.ui.Texts(Kind::Show)[0].find("no-such.txt"), std::string::npos);
    EXPECT_EQ(missing.List()->rowCount(), 0);

    // A target in a folder that is not there: the message with the caption.
    CWellboreEntry edited(p.path, p.ui);
    edited.show();
    QTest::keyClick(edited.List(), Qt::Key_Insert);
    Finish(*edited.List(), "7");
    const std::string nowhere = p.home.File("no-such-folder/Wellbore.txt");
    EXPECT_FALSE(edited.SaveWellboreFile(nowhere));
    ASSERT_EQ(p.ui.Entries().back().text, "Could not write to file " + nowhere +
                                              ".\r\nPlease make sure that the path is correct and that the "
                                              "file is not ready only");
    EXPECT_EQ(p.ui.Entries().back().caption, "Save Wellbore Data");
    EXPECT_EQ(p.ui.Entries().back().icon, platform::MsgIcon::Error);

    // A target whose folder takes no temporary file (a user's, not root's): the old file kept.
    const std::string folder = p.home.File("locked");
    fs::create_directories(folder);
    const std::string target = folder + "/Wellbore.txt";
    WriteFileBytes(target, kFile);
    CWellboreEntry page(target, p.ui);
    page.show();
    QTest::keyClick(page.List(), Qt::Key_Insert);
    Finish(*page.List(), "7");
    ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
    if (::geteuid() != 0) {
        EXPECT_FALSE(page.SaveWellboreFile(target));
        const auto entries = p.ui.Entries();
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.back().text, "Could not write to file " + target +
                                           ".\r\nPlease make sure that the path is correct and that the file "
                                           "is not ready only");
        EXPECT_EQ(entries.back().caption, "Save Wellbore Data");
        EXPECT_EQ(ReadFileBytes(target), kFile);
    }
    ::chmod(folder.c_str(), 0700);
}

}  // namespace
