// The "Completion Diagram" page of the job information sheet on the whole main window through a
// real X server: the sheet opened from the menu bar, a component chosen in the tree, a depth typed
// into its location list after Insert (or after the Add button, with a second entry added and
// taken away again with the Delete button), OK; the wellbore file is rewritten and the chart's
// wellbore series stand at the new depth.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <filesystem>

#include "chart/gui/Graph.h"
#include "chart/gui/Series.h"
#include "platform/Messages.h"
#include "reports/gui/InformationSheet.h"
#include "reports/gui/WellboreEntry.h"
#include "shell/MainFrame.h"
#include "shell/TidemarkApp.h"
#include "support/AppHome.h"
#include "support/GuiTest.h"
#include "support/XcbInput.h"
#include "view/gui/TidemarkView.h"

namespace {

using gui_test::App;
using gui_test::WaitFor;
using namespace xcb_input;

// The depths of one wellbore series as the chart holds them.
std::vector<double> Depths(Graph::CGraph& chart, std::size_t component) {
    std::vector<double> out;
    const auto& series = chart.NonConnected();
    if (component >= series.size()) return out;
    for (const auto& p : static_cast<Graph::CNonConnectedSeries*>(series[component].get())->Points())
        out.push_back(p.x);
    return out;
}

}  // namespace

TEST(CompletionDiagramOnX11, ADepthTypedForAComponentIsSavedAndPlotted) {
    App();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    for (const bool buttons : {false, true}) {
        SCOPED_TRACE(buttons ? "with the buttons" : "with the keys");
        test_support::AppHome home;
        // The file as the program ships it: one collar at depth 0.
        const std::string file = home.File("Wellbore.txt");
        WriteFileBytes(file, "#\tTidemark\r\n# Wellbore Information File\r\n[collar]\r\n0");
        // A logo in the report folder, so that OK asks nothing about it.
        std::filesystem::create_directories(home.File("Reports"));
        const std::string logo = home.File("Reports/logo.png");
        WriteFileBytes(logo, "\x89PNG\r\n\x1a\n");
        home.WriteConfig(
            "<companyInfo><logoFile>" + logo +
            "</logoFile></companyInfo>\r\n"
            "<tracks total=\"4\"/><plotVariables/>\r\n<wellborePlot fileName=\"" +
            file +
            "\" trackNumber=\"2\" visible=\"1\"/>\r\n"
            "<stravikDevice ip=\"127.0.0.1\" port=\"1\" autoConnect=\"0\" lastDataSource=\"0\"/>\r\n");
        CTidemarkApp app(home.roots);
        ASSERT_TRUE(app.InitInstance({}));
        CMainFrame* frame = app.Frame();
        frame->setGeometry(0, 0, 1280, 960);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
        Graph::CGraph& chart = *app.View()->Chart();
        ASSERT_EQ(Depths(chart, 0), std::vector<double>{0});
        ASSERT_EQ(Depths(chart, 3), std::vector<double>{});

        // The sheet runs its own modal loop: a timer does the typing once it is on screen.
        bool done = false;
        int rows = -1;
        QTimer watch;
        watch.setInterval(50);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* sheet = qobject_cast<reports::CInformationSheet*>(QApplication::activeModalWidget());
            if (!sheet || done) return;
            done = true;
            EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet));
            Settle();
            QTabBar* tabs = sheet->findChild<QTabWidget*>()->tabBar();
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->tabText(i) == QStringLiteral("Completion Diagram"))
                    ClickAt(tabs, tabs->tabRect(i).center());
            reports::CWellboreEntry* page = sheet->WellborePage();
            EXPECT_TRUE(WaitFor([&] { return page->isVisible(); }, 10));
            const QList<QTreeWidgetItem*> valve =
                page->Tree()->findItems(QStringLiteral("valve"), Qt::MatchExactly);
            if (valve.size() == 1)
                ClickAt(page->Tree()->viewport(), page->Tree()->visualItemRect(valve[0]).center());
            EXPECT_TRUE(WaitFor([&] { return page->SelectedComponent() == 3; }, 10));
            if (!buttons) {
                Click(page->List()->viewport());
                Xdo({"key", "Insert"});
                Xdo({"type", "--delay", "30", "1234.5"});
                Xdo({"key", "Return"});
            } else {
                EXPECT_FALSE(page->DeleteButton()->isEnabled()) << "nothing is selected";
                for (const char* depth : {"1234.5", "99"}) {
                    Click(page->AddButton());
                    Xdo({"type", "--delay", "30", depth});
                    Xdo({"key", "Return"});
                }
                EXPECT_EQ(page->List()->rowCount(), 2);
                if (page->List()->rowCount() == 2) {
                    ClickAt(page->List()->viewport(),
                            page->List()->visualItemRect(page->List()->item(1, 0)).center());
                    EXPECT_TRUE(WaitFor([&] { return page->DeleteButton()->isEnabled(); }, 10));
                    Click(page->DeleteButton());
                }
            }
            rows = page->List()->rowCount();
            Click(sheet->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok));
        });
        watch.start();
        // No message may come on the way; one that does is recorded and closed, so the run goes on.
        QStringList messages;
        // The sheet still open well after the input ended is closed too (the checks below then fail).
        QTimer boxes;
        boxes.setInterval(100);
        std::chrono::steady_clock::time_point typed{};
        QObject::connect(&boxes, &QTimer::timeout, [&] {
            if (QMessageBox* box = OpenBox()) {
                messages << box->text();
                box->done(QMessageBox::No);
            } else if (!done) {
                typed = std::chrono::steady_clock::now();
            } else if (auto* sheet = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                       sheet && std::chrono::steady_clock::now() - typed > std::chrono::seconds(20)) {
                messages << QStringLiteral("the sheet stayed open");
                sheet->reject();
            }
        });
        boxes.start();
        ChooseFromMenu(frame->menuBar(), frame->Action(cmd::kJobInformation));
        ASSERT_TRUE(WaitFor([&] { return done && QApplication::activeModalWidget() == nullptr; }, 60));
        watch.stop();
        boxes.stop();
        EXPECT_EQ(rows, 1);
        EXPECT_EQ(messages.join(" | ").toStdString(), "");

        // Written whole, every line ended by CR LF, the new section after the old one.
        EXPECT_EQ(ReadFileBytes(file),
                  "#\tTidemark\r\n# Wellbore Information File\r\n[collar]\r\n0\r\n[valve]\r\n1234.5\r\n");
        // Read again by the document: the valve series stands at the depth, the collar keeps its own.
        EXPECT_EQ(Depths(chart, 3), std::vector<double>{1234.5});
        EXPECT_EQ(Depths(chart, 0), std::vector<double>{0});
        app.ExitInstance();
    }
}
