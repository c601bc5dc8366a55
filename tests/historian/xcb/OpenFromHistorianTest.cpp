// File > "Open From Historian..." on the whole main window through a real X server: the menu opens
// the dialog on a throw-away cluster's historian, a click chooses the job and Open plays it back
// into the chart, every record of it, as a data file is played back; the database is remembered.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "../StoredJob.h"
#include "app/Config.h"
#include "document/TidemarkDoc.h"
#include "historian/HistorianSource.h"
#include "historian/gui/HistorianJobsDlg.h"
#include "platform/Messages.h"
#include "platform/ScriptedUiHost.h"
#include "shell/TidemarkApp.h"
#include "support/AppHome.h"
#include "support/GuiTest.h"
#include "support/XcbInput.h"
#include "view/gui/TidemarkView.h"

using gui_test::App;
using gui_test::WaitFor;
using namespace xcb_input;

TEST(OpenFromHistorianOnX11, MenuDialogChosenJobAndItsRecordsInTheChart) {
    App();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    if (pg_test::ServerBin().empty()) GTEST_SKIP() << "no PostgreSQL server (scripts/install-deps.sh)";
    pg_test::Cluster cluster;
    ASSERT_TRUE(cluster.Ok() && cluster.CreateDatabase("historian")) << cluster.Error();
    std::string error;
    ASSERT_TRUE(historian_test::StoreJob(cluster, "historian", "RIG-3", 300, error)) << error;
    const std::string conninfo = cluster.ConnInfo("historian");
    test_support::AppHome home;
    CTidemarkApp app(home.roots);
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame* frame = app.Frame();
    frame->setGeometry(0, 0, 1280, 960);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    QAction* command = frame->Action(cmd::kFileOpenHistorian);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->text(), "Open From &Historian...");
    ASSERT_TRUE(command->isEnabled());

    bool chosen = false;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* dlg = qobject_cast<CHistorianJobsDlg*>(QApplication::activeModalWidget());
        if (!dlg || chosen) return;
        chosen = true;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg));
        auto* table = dlg->findChild<QTableWidget*>();
        // No database configured yet: it is typed in and listed.
        EXPECT_TRUE(WaitFor([&] { return !dlg->Loading(); }, 30));
        TypeInto(dlg->findChild<QLineEdit*>(QStringLiteral("database")), QString::fromStdString(conninfo));
        Xdo({"key", "Return"});
        EXPECT_TRUE(WaitFor([&] { return !dlg->Loading() && table->rowCount() == 1; }, 30));
        Settle();
        const QRect cell = table->visualItemRect(table->item(0, 0));
        ClickAt(table->viewport(), cell.center());
        EXPECT_TRUE(WaitFor([&] { return !table->selectedItems().isEmpty(); }, 10));
        Click(dlg->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open));
    });
    watch.start();
    ASSERT_NO_FATAL_FAILURE(ChooseFromMenu(frame->menuBar(), command));
    ASSERT_TRUE(WaitFor([&] { return chosen && QApplication::activeModalWidget() == nullptr; }, 60));
    watch.stop();

    // Played back like a data file: every record, the header's names, no job files written.
    ASSERT_TRUE(WaitFor([&] { return app.Document()->RecordCount() == 300; }, 30))
        << app.Document()->RecordCount() << " records";
    EXPECT_EQ(app.Document()->Header().names[1].str(), "Rate");
    EXPECT_EQ(app.Document()->Header().serialNumber.str(), "RIG-3");
    auto* label = app.View()->findChild<QLabel*>(QStringLiteral("sourceLabel"));
    ASSERT_NE(label, nullptr);
    // Read to its end, the job is no longer connected; the label offers it again by its name.
    EXPECT_TRUE(WaitFor([&] { return label->toolTip().contains("Historian"); }, 30))
        << label->text().toStdString() << " / " << label->toolTip().toStdString();

    platform::ScriptedUiHost ui;
    Config stored(ui);
    ASSERT_TRUE(stored.LoadConfig(home.File("Helmscope.config")));
    EXPECT_EQ(historian::ReadHistorianDb(stored), conninfo);
    app.ExitInstance();
}
