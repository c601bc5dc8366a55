// "Open From Historian" against a real database (a throw-away cluster): the jobs listed off the
// GUI thread and the chosen one returned; a password in the string refused before anything
// connects; a database that does not answer said, and a dialog closed while it waits ends its attempt.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "../StoredJob.h"
#include "historian/gui/HistorianJobsDlg.h"
#include "support/GuiTest.h"
#include "support/LinkPeers.h"
#include "support/TempDir.h"

using gui_test::App;
using gui_test::WaitFor;

namespace {

QString Status(const CHistorianJobsDlg& dlg) {
    QString text;
    for (QLabel* l : dlg.findChildren<QLabel*>())
        if (l->wordWrap()) text = l->text();
    return text;
}

}  // namespace

TEST(HistorianJobsDlg, ListsTheJobsOffTheGuiThreadAndGivesTheChosenOne) {
    App();
    if (pg_test::ServerBin().empty()) GTEST_SKIP() << "no PostgreSQL server (scripts/install-deps.sh)";
    pg_test::Cluster cluster;
    ASSERT_TRUE(cluster.Ok() && cluster.CreateDatabase("historian")) << cluster.Error();
    std::string error;
    ASSERT_TRUE(historian_test::StoreJob(cluster, "historian", "RIG-9", 120, error)) << error;

    CHistorianJobsDlg dlg(cluster.ConnInfo("historian"));
    auto* table = dlg.findChild<QTableWidget*>();
    ASSERT_TRUE(WaitFor([&] { return !dlg.Loading(); }, 30));
    ASSERT_EQ(table->rowCount(), 1) << Status(dlg).toStdString();
    EXPECT_EQ(table->item(0, 0)->text(), "RIG-9");
    EXPECT_EQ(table->item(0, 1)->text(), "2024-03-04 10:00:00");
    EXPECT_EQ(table->item(0, 2)->text(), "2024-03-04 10:01:59");
    EXPECT_EQ(table->item(0, 3)->text(), "Cementing");
    EXPECT_EQ(table->item(0, 4)->text(), "120");
    EXPECT_EQ(table->item(0, 5)->text(), "0");
    table->selectRow(0);
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_GT(dlg.JobId(), 0);
    EXPECT_EQ(dlg.ConnInfo(), cluster.ConnInfo("historian"));
}

TEST(HistorianJobsDlg, APasswordInTheStringIsRefusedBeforeAnythingConnects) {
    App();
    CHistorianJobsDlg dlg("host=/nonexistent dbname=h password=hunter2");
    EXPECT_FALSE(dlg.Loading());
    EXPECT_TRUE(Status(dlg).contains("password file")) << Status(dlg).toStdString();
    EXPECT_FALSE(Status(dlg).contains("hunter2"));
    dlg.accept();  // nothing chosen: stays open
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.JobId(), 0);
}

TEST(HistorianJobsDlg, ADatabaseThatIsNotThereIsSaid) {
    App();
    TempDir dir;
    CHistorianJobsDlg dlg("host=" + dir.str() + " dbname=h user=u");
    ASSERT_TRUE(WaitFor([&] { return !dlg.Loading(); }, 30));
    EXPECT_TRUE(Status(dlg).contains("Could not connect to the database")) << Status(dlg).toStdString();
    EXPECT_EQ(dlg.findChild<QTableWidget*>()->rowCount(), 0);
}

TEST(HistorianJobsDlg, ClosingWhileADatabaseKeepsSilentEndsTheAttempt) {
    App();
    // A server that accepts the connection and never answers.
    LoopbackListener silent;
    int peer = -1;
    {
        CHistorianJobsDlg dlg("host=127.0.0.1 port=" + std::to_string(silent.Port()) + " dbname=h user=u");
        EXPECT_TRUE(dlg.Loading());
        peer = silent.Accept(30000);
        ASSERT_GE(peer, 0);
        dlg.reject();
    }
    // The dialog is gone and the attempt it left behind hangs up instead of waiting for an answer.
    EXPECT_TRUE(WaitFor(
        [&] {
            char buf[256];
            return ::recv(peer, buf, sizeof buf, MSG_DONTWAIT) == 0;
        },
        30));
    ::close(peer);
}
