// "From WITS0 Network..." on the whole main window through a real X server: the menu opens the WITS
// input sources dialog, an item is ticked with the mouse and the space bar, OK connects two
// loopback sources off the user-interface thread, their frames are recorded as one line a second,
// a Modbus TCP client reads the same values, and a source that goes away leaves its comment.
#include <gtest/gtest.h>

#include <modbus.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <cstring>

#include "document/TidemarkDoc.h"
#include "platform/Messages.h"
#include "shell/TidemarkApp.h"
#include "support/AppHome.h"
#include "support/GuiTest.h"
#include "support/LinkPeers.h"
#include "support/XcbInput.h"
#include "view/gui/TidemarkView.h"
#include "wits/gui/WitsModbusDlg.h"

namespace {

using gui_test::App;
using gui_test::WaitFor;
using namespace xcb_input;

}  // namespace

TEST(WitsNetworkInputOnX11, MenuDialogTwoSourcesRecordedAndServedOverModbus) {
    App();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    LoopbackListener src0, src1;
    test_support::AppHome home(
        std::string(test_support::AppHome::kLoopbackLogger) +
        "<witsConfiguration><witsToModbus modbusEnabled=\"1\" modbusPort=\"0\"/>"
        "<witsConfig host=\"127.0.0.1\" port=\"" +
        std::to_string(src0.Port()) + "\" downloadType=\"2\"/><witsConfig host=\"127.0.0.1\" port=\"" +
        std::to_string(src1.Port()) + "\" downloadType=\"2\"/></witsConfiguration>\r\n");
    WriteFileBytes(home.File("DefaultWITS0.csv"), "0,108,2,R,Depth\n");
    WriteFileBytes(home.File("DefaultWITS1.csv"), "1,121,2,R,Spp\n");
    CTidemarkApp app(home.roots);
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame* frame = app.Frame();
    frame->setGeometry(0, 0, 1280, 960);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    QAction* command = frame->Action(cmd::kFromWitsNetwork);
    ASSERT_NE(command, nullptr);

    // The dialog runs its own event loop: a timer ticks source 1's item 0123 and presses OK.
    bool filled = false;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* dlg = qobject_cast<wits::CWitsModbusDlg*>(QApplication::activeModalWidget());
        if (!dlg || filled) return;
        filled = true;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg));
        Settle();
        QListWidget* list = dlg->SourceList();
        ClickAt(list->viewport(), list->visualItemRect(list->item(1)).center());
        EXPECT_EQ(dlg->Selected(), 1);
        QTableWidget* grid = dlg->Grid();
        grid->scrollToItem(grid->item(22, 0));
        Settle();
        const QRect cell = grid->visualRect(grid->model()->index(22, wits::CWitsModbusDlg::kDisplay));
        ClickAt(grid->viewport(), QPoint(cell.right() - 5, cell.center().y()));
        Xdo({"key", "space"});
        EXPECT_EQ(grid->item(22, wits::CWitsModbusDlg::kDisplay)->checkState(), Qt::Checked);
        ClickAt(dlg->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                dlg->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->rect().center());
    });
    watch.start();

    ASSERT_NO_FATAL_FAILURE(ChooseFromMenu(frame->menuBar(), command));
    ASSERT_TRUE(WaitFor([&] { return filled && QApplication::activeModalWidget() == nullptr; }, 60));
    watch.stop();

    // The connects run on a worker: the peers accept while the window goes on.
    const int p0 = src0.Accept(20000), p1 = src1.Accept(20000);
    ASSERT_GE(p0, 0);
    ASSERT_GE(p1, 0);
    CTidemarkView* view = app.View();
    ASSERT_TRUE(WaitFor([&] { return view->Connected(); }, 30));
    EXPECT_EQ(view->SourceCommand(), cmd::kFromWitsNetwork);
    ASSERT_TRUE(WaitFor(
        [&] {
            SendAllBytes(p0, "&&\r\n0108 2450.5\r\n!!\r\n");
            SendAllBytes(p1, "&&\r\n0121 1500\r\n0123 42\r\n!!\r\n");
            return app.Document()->RecordCount() >= 2;
        },
        30));
    const JobHeader h = app.Document()->Header();
    ASSERT_EQ(h.varCount, 3);
    EXPECT_EQ(h.names[0].str(), "Depth");
    EXPECT_EQ(h.names[1].str(), "Spp");
    EXPECT_EQ(h.names[2].str(), "PumpStrokeRate#1");
    const Data d = app.Document()->CurrentRecord();
    EXPECT_EQ(d.values[0], 2450.5);
    EXPECT_EQ(d.values[1], 1500.0);
    EXPECT_EQ(d.values[2], 42.0);

    // The same values from the register server (unit id n + 1 for source n).
    const int port = app.WitsInputs()->ModbusServer().Port();
    ASSERT_GT(port, 0);
    modbus_t* client = modbus_new_tcp("127.0.0.1", port);
    ASSERT_EQ(modbus_connect(client), 0);
    std::uint16_t regs[2] = {};
    modbus_set_slave(client, 1);
    ASSERT_EQ(modbus_read_registers(client, 17, 2, regs), 2);
    const std::uint32_t u = (static_cast<std::uint32_t>(regs[0]) << 16) | regs[1];
    float f;
    std::memcpy(&f, &u, sizeof f);
    EXPECT_EQ(f, 2450.5f);
    modbus_set_slave(client, 2);
    ASSERT_EQ(modbus_read_registers(client, 46, 1, regs), 1);
    EXPECT_EQ(regs[0], 42);
    modbus_close(client);
    modbus_free(client);

    // Source 1 goes away: its comment is recorded and source 0 goes on.
    close(p1);
    const std::int64_t before = app.Document()->RecordCount();
    ASSERT_TRUE(WaitFor(
        [&] {
            SendAllBytes(p0, "&&\r\n0108 2451\r\n!!\r\n");
            return app.Document()->RecordCount() >= before + 2;
        },
        30));
    EXPECT_EQ(app.Document()->CurrentRecord().values[0], 2451.0);
    EXPECT_EQ(app.Document()->CurrentRecord().values[1], 1500.0);
    close(p0);
    app.ExitInstance();
}
