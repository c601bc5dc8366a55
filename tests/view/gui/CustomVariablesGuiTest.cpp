// Custom variables in the desktop program: both definition dialogs, and the view computing the
// custom columns for the chart and the read-outs while the data file keeps the stream as received.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "app/Config.h"
#include "platform/Messages.h"
#include "platform/ScriptedUiHost.h"
#include "shell/TidemarkApp.h"
#include "support/AppHome.h"
#include "support/GuiTest.h"
#include "support/LinkPeers.h"
#include "view/gui/CustomVariableDlgs.h"
#include "view/gui/TidemarkView.h"

namespace fs = std::filesystem;
using gui_test::App;
using gui_test::WaitFor;
using platform::ScriptedUiHost;
using view::CustomVariable;

namespace {

// Names fill the header in argument order, so Header({"Pressure", "Rate"}) yields varCount 2 with
// names[0] "Pressure" and names[1] "Rate".
JobHeader Header(std::initializer_list<const char*> names) {
    JobHeader h;
    // The post-increment indexes with the old count and then grows it, so each name lands at the
    // slot equal to the number of names before it.
    for (const char* n : names) h.names[static_cast<std::size_t>(h.varCount++)] = n;
    return h;
}

// Runs fill on the next modal dialog that opens (the definition dialog under the list dialog).
void OnNextModal(std::function<void(QDialog&)> fill) {
    // The fill is queued, not run, so the caller must schedule it before the call that opens the
    // dialog; that call returns only once the dialog is closed, and the queued lambda runs from
    // the event loop the open dialog is spinning.
    QTimer::singleShot(0, [fill] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // ASSERT_NE inside a lambda returns only from the lambda, so with no modal dialog the fill
        // is skipped and the test fails here.
        ASSERT_NE(d, nullptr);
        fill(*d);
    });
}

// Rows index the dialog's source list, which for an edited definition lacks that definition's own
// column, so a row number need not equal a header column.
void Choose(CCustomVarDefDlg& d, const char* name, int type, std::vector<int> rows) {
    d.NameEdit()->setText(QString::fromLatin1(name));
    d.TypeCombo()->setCurrentIndex(type);
    // Clearing first makes the chosen rows the whole selection rather than an addition to what the
    // dialog opened with.
    d.Sources()->clearSelection();
    for (int r : rows) d.Sources()->item(r)->setSelected(true);
}

}  // namespace

TEST(CustomVariableDialogs, DefinitionChecksTheChoiceForItsKind) {
    App();
    ScriptedUiHost ui;
    // "Old*" is a custom column in this header, which the edit case below expects to be left out
    // of the source list.
    const JobHeader h = Header({"Pressure", "Rate", "WHP", "Old*"});
    struct Case {
        int type;
        std::vector<int> rows;
        const char* message;  // "" accepted
    };
    // Each kind has its own count rule: one source for a sum is refused and three are taken, three
    // for a differential are refused and two are taken, and two for a standard deviation are
    // refused.
    const Case cases[] = {
        {view::kCustomSum, {0}, "Please choose 2 or more variables, which will be summed up"},
        {view::kCustomSum, {2, 0, 1}, ""},
        {view::kCustomDifferential, {0, 1, 2}, "Please choose only 2 variables for differential"},
        {view::kCustomDifferential, {2, 0}, ""},
        {view::kCustomStdDev, {0, 1}, "Please choose only 1 variable for standard deviation"},
        {view::kCustomStdDev, {}, ""},
    };
    for (const Case& c : cases) {
        // The host is cleared per case so that the comparison sees only the messages of this
        // accept.
        ui.Clear();
        CCustomVarDefDlg d(CustomVariable{}, h, ui);
        Choose(d, "X", c.type, c.rows);
        d.accept();
        const auto shown = ui.Texts(ScriptedUiHost::Entry::Kind::Show);
        // A message whose first character is not the terminator marks a refused case.
        if (*c.message) {
            EXPECT_EQ(shown, std::vector<std::string>{c.message});
            // accept() refuses without closing, so result() keeps QDialog's starting value,
            // Rejected.
            EXPECT_EQ(d.result(), QDialog::Rejected) << "stays open";
        } else {
            EXPECT_TRUE(shown.empty());
            EXPECT_EQ(d.result(), QDialog::Accepted);
        }
    }
    // Sources come in list order, whatever order they were clicked in; an edited definition opens
    // with its own sources chosen and its own column left out of the list.
    CCustomVarDefDlg d(CustomVariable{}, h, ui);
    Choose(d, "Sum", view::kCustomSum, {2, 0});
    // Rows were chosen as 2 then 0, yet Pressure (row 0) comes before WHP (row 2).
    EXPECT_EQ(d.Result().sources, (std::vector<std::string>{"Pressure", "WHP"}));
    CCustomVarDefDlg edit(CustomVariable{"Old", view::kCustomDifferential, {"WHP", "Rate"}, {}}, h, ui);
    // Header columns Pressure, Rate and WHP remain; "Old*" is the edited definition's own column
    // and is not offered.
    EXPECT_EQ(edit.Sources()->count(), 3);
    EXPECT_EQ(edit.TypeCombo()->currentText(), "Differential");
    // The stored sources WHP, Rate are selected on opening and returned in list order, Rate before
    // WHP.
    EXPECT_EQ(edit.Result().sources, (std::vector<std::string>{"Rate", "WHP"}));
}

TEST(CustomVariableDialogs, ListAddsEditsDeletesAndSucceedsOnlyWhenChanged) {
    App();
    ScriptedUiHost ui;
    const JobHeader h = Header({"Pressure", "Rate", "WHP"});
    // "Casing" is not in the header h, which the missing-sources label reports for "Gone".
    const view::CustomVariableList start = {{"Dev", view::kCustomStdDev, {"Rate"}, {}},
                                            {"Gone", view::kCustomSum, {"Pressure", "Casing"}, {}}};
    {
        CCustomVarDlg dlg(start, h, ui);
        ASSERT_EQ(dlg.ListBox()->count(), 2);
        // Rows read "name = source(STD)" for a standard deviation, sources joined by " + " for a
        // sum, and by " - " for a differential, as row 2 shows after Add.
        EXPECT_EQ(dlg.ListBox()->item(0)->text(), "Dev = Rate(STD)");
        EXPECT_EQ(dlg.ListBox()->item(1)->text(), "Gone = Pressure + Casing");
        dlg.ListBox()->setCurrentRow(1);
        EXPECT_EQ(dlg.MissingLabel()->text(), "Not in the current header: Casing");

        // Row -1 leaves nothing selected, so Edit and Delete each show a message instead of
        // acting.
        dlg.ListBox()->setCurrentRow(-1);
        dlg.OnEdit();
        dlg.OnDelete();
        EXPECT_EQ(ui.Texts(ScriptedUiHost::Entry::Kind::Show),
                  (std::vector<std::string>{"Please select a variable from the above list",
                                            "Please select a variable from the above list to delete"}));

        OnNextModal([](QDialog& d) {
            // For a new definition nothing is left out of the list, so rows 0 and 2 are Pressure
            // and WHP.
            Choose(static_cast<CCustomVarDefDlg&>(d), "Drop", view::kCustomDifferential, {0, 2});
            d.accept();
        });
        // The click returns after the queued fill accepted the definition dialog, and the new
        // entry is appended as row 2.
        dlg.AddButton()->click();
        ASSERT_EQ(dlg.ListBox()->count(), 3);
        EXPECT_EQ(dlg.ListBox()->item(2)->text(), "Drop = Pressure - WHP");

        dlg.ListBox()->setCurrentRow(0);
        OnNextModal([](QDialog& d) {
            // Only the name changes; the kind and source of "Dev" carry over into "Spread".
            static_cast<CCustomVarDefDlg&>(d).NameEdit()->setText(QStringLiteral("Spread"));
            d.accept();
        });
        dlg.EditButton()->click();
        EXPECT_EQ(dlg.ListBox()->item(0)->text(), "Spread = Rate(STD)");

        // Row 1 is "Gone", so Spread and Drop remain.
        dlg.ListBox()->setCurrentRow(1);
        dlg.DeleteButton()->click();
        ASSERT_EQ(dlg.List().size(), 2u);
        EXPECT_EQ(dlg.List()[1].name, "Drop");
        dlg.accept();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
    }
    {
        // A cancelled edit and an unchanged list: OK does not report success.
        CCustomVarDlg dlg(start, h, ui);
        dlg.ListBox()->setCurrentRow(0);
        // Rejecting the definition dialog leaves the list as it started.
        OnNextModal([](QDialog& d) { d.reject(); });
        dlg.EditButton()->click();
        dlg.accept();
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
    }
}

namespace {

// The simulator's cementing job (Pressure, Rate, Density, Volume, TotalVolume, WHP) and a home
// whose configuration defines two custom variables.
struct CustomJob : test_support::AppHome {
    std::unique_ptr<LoggerSimProcess> sim;
    CustomJob() {
        App();
        sim = std::make_unique<LoggerSimProcess>(std::vector<std::string>{"--config", "--period", "50"});
        // PW is a type 0 definition over Pressure and WHP, and RateDev a type 2 definition over
        // Rate; the chart check below shows PW as their sum.
        WriteConfig(
            "<tracks total=\"4\"/><plotVariables/>\r\n" +
            test_support::AppHome::AutoConnectLogger(sim->Port(), sim->ConfigPort()) +
            "<customVariables><variable name=\"PW\" type=\"0\"><variables><variable name=\"Pressure\"/>"
            "<variable name=\"WHP\"/></variables></variable>"
            "<variable name=\"RateDev\" type=\"2\"><variables><variable name=\"Rate\"/></variables>"
            "</variable></customVariables>\r\n");
    }
    // Returns the first .csv under the home other than DefaultWITS0.csv, or an empty path when
    // none exists yet.
    std::string DataFile() const {
        for (const auto& e : fs::recursive_directory_iterator(roots.homeOverride))
            if (e.path().extension() == ".csv" && e.path().filename() != "DefaultWITS0.csv")
                return e.path().string();
        return {};
    }
};

}  // namespace

TEST(CustomVariablesView, ChartGetsCustomColumnsWhileTheDataFileKeepsTheStream) {
    CustomJob job;
    ASSERT_TRUE(job.sim->Started());
    CTidemarkApp app(job.roots);
    std::vector<std::string> shown;
    // Every message the UI host shows is collected, so the refusal below can be waited for.
    QObject::connect(&app.Ui(), &QtUiHost::messageShown,
                     [&](const QString& text, int) { shown.push_back(text.toStdString()); });
    ASSERT_TRUE(app.InitInstance({}));
    CTidemarkView& view = *app.View();
    Graph::CSeriesBunch* bunch = view.Chart()->BunchA();
    // The custom columns are only checked once at least five records have arrived.
    ASSERT_TRUE(WaitFor([&] { return view.Connected() && bunch->Count() >= 5; }));

    const JobHeader h = view.HeaderCopy();
    // Six received columns plus two custom ones give 8; each custom name gains a "*" and follows
    // the received columns.
    ASSERT_EQ(h.varCount, 8);
    EXPECT_EQ(h.customColumnCount, 2);
    EXPECT_EQ(h.names[6].str(), "PW*");
    EXPECT_EQ(h.names[7].str(), "RateDev*");
    EXPECT_EQ(app.Document()->Header().varCount, 6) << "the document keeps the header as received";
    ASSERT_TRUE(WaitFor([&] { return view.Chart()->SeriesCount() == 8; }));
    const Data* last = bunch->RecordAt(bunch->Count() - 1);
    ASSERT_EQ(last->count, 8);
    // PW sits at index 6 and equals Pressure (column 0) plus WHP (column 5), the first and last
    // columns of the simulator's job.
    EXPECT_DOUBLE_EQ(last->values[6], last->values[0] + last->values[5]);

    // Not while data arrive.
    app.Frame()->Action(cmd::kDefineCustomVariable)->trigger();
    // The define command is triggered while connected, so the only effect expected is this refusal
    // message.
    ASSERT_TRUE(WaitFor([&] { return !shown.empty(); }));
    EXPECT_EQ(
        shown.back(),
        "Custom variables cannot be defined while data is being downloaded. Please stop downloading and "
        "then define custom variables");
    // The message box is closed so that it is not taken for the list dialog opened later.
    gui_test::CloseMessageBoxes();

    app.Frame()->Action(cmd::kStopRecording)->trigger();
    // The session closes the source on its own thread.
    ASSERT_TRUE(WaitFor([&] { return !app.Document()->IsConnected(); }));
    // The data file is read only after the disconnect, once the session has closed the source.
    const std::string csv = ReadFileBytes(job.DataFile());
    ASSERT_NE(csv.find("Pressure"), std::string::npos);
    EXPECT_EQ(csv.find("PW"), std::string::npos) << "the data file has the received columns only";

    // Deleting one definition rewrites the section and applies the header again.
    OnNextModal([](QDialog& d) {
        // Row 0 is PW, so only RateDev is left.
        auto& list = static_cast<CCustomVarDlg&>(d);
        list.ListBox()->setCurrentRow(0);
        list.DeleteButton()->click();
        list.accept();
    });
    // The queued fill above runs inside the list dialog this trigger opens.
    app.Frame()->Action(cmd::kDefineCustomVariable)->trigger();
    // With PW gone, 6 received columns plus 1 custom give 7, and RateDev moves up to index 6.
    const JobHeader after = view.HeaderCopy();
    EXPECT_EQ(after.varCount, 7);
    EXPECT_EQ(after.names[6].str(), "RateDev*");
    // The configuration file on disk is read back to check that the definition section was
    // rewritten.
    const std::string config = ReadFileBytes(job.File("Helmscope.config"));
    EXPECT_EQ(config.find("\"PW\""), std::string::npos);
    EXPECT_NE(config.find("\"RateDev\""), std::string::npos);
    app.ExitInstance();
}
