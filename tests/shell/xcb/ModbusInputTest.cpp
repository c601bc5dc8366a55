// "From Modbus Serial..." on the whole main window through a real X server: the menu opens the
// "Modbus Input" dialog, fields are ticked and register numbers typed under a decimal-comma locale
// with xdotool, and OK starts recording a real RTU slave on a pseudo-terminal.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "app/Config.h"
#include "document/TidemarkDoc.h"
#include "modbus/ModbusSettings.h"
#include "modbus/gui/ModbusInputDlg.h"
#include "platform/Messages.h"
#include "platform/ScriptedUiHost.h"
#include "shell/TidemarkApp.h"
#include "support/AppHome.h"
#include "support/CommaDecimalLocale.h"
#include "support/GuiTest.h"
#include "support/ModbusSlavePeer.h"
#include "support/XcbInput.h"
#include "view/gui/TidemarkView.h"

namespace {

using gui_test::App;
using gui_test::WaitFor;
using namespace xcb_input;

// Replaces what a number box holds by typing.
void TypeNumber(QWidget* box, const QString& text) {
    Click(box);
    Xdo({"key", "End"});
    Xdo({"key", "--repeat", "8", "BackSpace"});
    Xdo({"type", "--delay", "30", text});
}

}  // namespace

TEST(ModbusInputOnX11, MenuDialogTypedRegistersUnderACommaLocaleAndRecordingTheSlave) {
    App();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    test_support::CommaDecimalLocale comma;
    ModbusSlavePeer slave;
    ASSERT_TRUE(slave.Started());
    test_support::AppHome home(
        "<tracks total=\"4\"/><plotVariables/>\r\n<stravikDevice ip=\"127.0.0.1\" port=\"5000\"/>\r\n"
        "<modbus><serial comport=\"" +
        slave.SlavePath() + "\" baudRate=\"9600\" stravik=\"0\" ip=\"\"/></modbus>\r\n");
    CTidemarkApp app(home.roots);
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame* frame = app.Frame();
    frame->setGeometry(0, 0, 1280, 960);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    QAction* command = frame->Action(cmd::kFromModbusSerial);
    ASSERT_NE(command, nullptr);
    ASSERT_TRUE(command->isEnabled());
    EXPECT_FALSE(frame->Action(cmd::kFromModbusNetwork)->isEnabled());

    // The dialog runs its own event loop: a timer fills it in and presses OK.
    bool filled = false;
    std::string title;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* dlg = qobject_cast<modbus::CModbusInputDlg*>(QApplication::activeModalWidget());
        if (!dlg || filled) return;
        filled = true;
        title = dlg->windowTitle().toStdString();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg));
        Settle();
        modbus::CModbusGrid* grid = dlg->Grid();
        QTableWidget* table = grid->Table();
        // Acquire Var0 (40001, float), Var1 (40003, float) and Var2, moved to 40010 as an integer.
        for (int row = 0; row < 3; ++row) {
            const QRect cell = table->visualRect(table->model()->index(row, modbus::CModbusGrid::kAcquire));
            // Beside the check box, then the space bar ticks it.
            ClickAt(table->viewport(), QPoint(cell.right() - 5, cell.center().y()));
            Xdo({"key", "space"});
        }
        TypeNumber(grid->RegisterBox(2), "40010");
        Click(grid->TypeBox(2));
        Xdo({"key", "Down", "Return"});
        TypeNumber(dlg->SlaveBox(), "1");
        Click(dlg->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok));
    });
    watch.start();

    // Acquisition ▸ From Modbus Serial..., clicked in the menu bar and its menu.
    ASSERT_NO_FATAL_FAILURE(ChooseFromMenu(frame->menuBar(), command));

    ASSERT_TRUE(WaitFor([&] { return filled && QApplication::activeModalWidget() == nullptr; }, 60));
    watch.stop();
    EXPECT_EQ(title, "Modbus Input");

    CTidemarkView* view = app.View();
    ASSERT_TRUE(WaitFor([&] { return app.Document()->RecordCount() >= 2; }, 20)) << "no records";
    EXPECT_TRUE(view->Connected());
    EXPECT_EQ(view->SourceCommand(), cmd::kFromModbusSerial);
    EXPECT_FALSE(command->isEnabled()) << "enabled only when idle";
    const JobHeader h = app.Document()->Header();
    ASSERT_EQ(h.varCount, 3);
    EXPECT_EQ(h.names[2].str(), "Var2");
    const Data d = app.Document()->CurrentRecord();
    const int second = static_cast<int>(d.values[0] - 10.5);
    EXPECT_EQ(d.values[1], ModbusSlavePeer::FloatAt2(second));
    EXPECT_EQ(d.values[2], ModbusSlavePeer::IntAt9(second)) << "the typed register, decoded as an integer";

    // Stored with the file's own number format, whatever the locale.
    platform::ScriptedUiHost ui;
    Config stored(ui);
    ASSERT_TRUE(stored.LoadConfig(home.File("Helmscope.config")));
    const modbus::ModbusSettings s = modbus::ReadModbusSettings(stored);
    ASSERT_GE(s.fields.size(), 3u);
    EXPECT_EQ(s.fields[2].regNo, 40010);
    EXPECT_EQ(s.fields[2].type, 1);
    EXPECT_TRUE(s.fields[0].acquire && s.fields[1].acquire && s.fields[2].acquire);
    EXPECT_FALSE(s.fields[3].acquire);
    app.ExitInstance();
}
