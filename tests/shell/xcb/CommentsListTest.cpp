// "View Comments Received..." on the whole main window through a real X server: the list shows the
// chart's comments in time order with their time of day, and Ctrl+C on a selection (shift-click)
// copies the selected rows as "time, comment" lines.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QTimer>
#include <ctime>

#include "chart/gui/Graph.h"
#include "chart/gui/ViewCommentsDlg.h"
#include "platform/Messages.h"
#include "shell/TidemarkApp.h"
#include "support/AppHome.h"
#include "support/GuiTest.h"
#include "view/gui/TidemarkView.h"

namespace {

using gui_test::App;
using gui_test::WaitFor;

// The function returns today's date at the given local time of day as seconds since the epoch, so
// the list's time column shows exactly these hours.
std::int64_t Today(int hour, int minute, int second) {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // A value of -1 lets mktime choose daylight saving for that hour; a copied flag could shift
    // the result by an hour.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

}  // namespace

TEST(CommentsListOnX11, ListsTheChartsCommentsAndCopiesTheSelectedRows) {
    App();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    test_support::AppHome home(
        "<tracks total=\"4\"/><plotVariables/>\r\n<stravikDevice ip=\"127.0.0.1\" port=\"1\" "
        "autoConnect=\"0\" "
        "lastDataSource=\"0\"/>\r\n<tcpServer ip=\"127.0.0.1\" port=\"0\"/>\r\n");
    CTidemarkApp app(home.roots);
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame* frame = app.Frame();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    Graph::CGraph* chart = app.View()->Chart();
    ASSERT_NE(chart, nullptr);
    // The comments are added out of time order (9:05, then 8:00, then 10:30) with first arguments
    // 1, 0 and 2, so the list has to merge and sort them.
    chart->AddComment(1, DataComment{Today(9, 5, 7), 0, "pump on"});
    chart->AddComment(0, DataComment{Today(8, 0, 0), 0, "safety meeting"});
    // The comma inside this text shows that the copied "time, comment" form adds no quoting.
    chart->AddComment(2, DataComment{Today(10, 30, 0), 0, "bump plug, 2,000 psi"});

    QAction* command = frame->Action(cmd::kViewCommentsReceived);
    ASSERT_NE(command, nullptr);
    ASSERT_TRUE(command->isEnabled());
    QStringList rows;
    QString copied;
    bool done = false;
    // The timer lives on the heap and is deleted after the wait; its lambda captures it by
    // reference.
    auto* timer = new QTimer();
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [&] {
        auto* dlg = qobject_cast<CViewCommentsDlg*>(QApplication::activeModalWidget());
        // The body returns until the dialog is shown and active, so the mouse and key clicks reach
        // it.
        if (!dlg || !dlg->isVisible() || !QTest::qWaitForWindowActive(dlg)) return;
        // The timer is stopped at once, so the body runs only once even though WaitFor below
        // processes events.
        timer->stop();
        CListCtrlClipBoard* list = dlg->List();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            rows << list->topLevelItem(i)->text(0) + "|" + list->topLevelItem(i)->text(1);
        // Click the first row, shift-click the second, Ctrl+C.
        QApplication::clipboard()->clear();
        const QRect first = list->visualItemRect(list->topLevelItem(0));
        const QRect second = list->visualItemRect(list->topLevelItem(1));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, first.center());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ShiftModifier, second.center());
        QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
        // The result of the wait is not checked; if nothing is copied, `copied` stays empty and
        // the check at the end fails.
        WaitFor([&] { return !QApplication::clipboard()->text().isEmpty(); }, 5);
        copied = QApplication::clipboard()->text();
        // Rejecting the dialog ends its modal loop, so `trigger` returns.
        dlg->reject();
        done = true;
    });
    timer->start();
    command->trigger();
    ASSERT_TRUE(WaitFor([&] { return done; }, 20));
    delete timer;
    EXPECT_EQ(rows,
              (QStringList{"08:00:00|safety meeting", "09:05:07|pump on", "10:30:00|bump plug, 2,000 psi"}));
    // Only the first two rows are selected; each copied line ends in CRLF, the last one included.
    EXPECT_EQ(copied, "08:00:00, safety meeting\r\n09:05:07, pump on\r\n");
}
