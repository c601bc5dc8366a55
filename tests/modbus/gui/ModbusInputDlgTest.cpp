// The "Modbus Input" dialog offscreen: what it shows from the settings, what OK reads back, the
// duplicate register refusal and the Reset question.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include "modbus/gui/ModbusInputDlg.h"
#include "platform/ScriptedUiHost.h"
#include "support/GuiTest.h"

using namespace modbus;
using Kind = platform::ScriptedUiHost::Entry::Kind;

// The port is shown even though it is not in the offered list, but 14400 is not among the 10 baud
// rates, so 9600 is selected.
TEST(CModbusInputDlg, ShowsTheSettingsAndOkReadsThemBack) {
    gui_test::App();
    ModbusSettings s;
    s.comport = "/dev/ttyUSB3";
    s.baudRate = 14400;  // not offered: 9600 is selected
    s.slaveId = 17;
    s.stravik = true;
    s.ip = "127.0.0.1";
    s.fields = {{"Flow", "bpm", 40001, 0, true}, {"Count", "n", 7, 1, false}};
    platform::ScriptedUiHost ui;
    // The scripted host records the texts the dialog shows and hands out queued answers to its
    // questions.
    CModbusInputDlg dlg(s, {"/dev/ttyS0"}, ui);
    EXPECT_EQ(dlg.windowTitle(), "Modbus Input");
    EXPECT_EQ(dlg.PortBox()->currentText(), "/dev/ttyUSB3");
    EXPECT_EQ(dlg.BaudBox()->currentText(), "9600");
    EXPECT_EQ(dlg.BaudBox()->count(), 10);
    EXPECT_EQ(dlg.SlaveBox()->maximum(), 247);
    EXPECT_EQ(dlg.SlaveBox()->value(), 17);
    // The address edit follows the Stravik box: it is enabled while the box is checked and
    // disabled once the box is unchecked.
    EXPECT_TRUE(dlg.AddressEdit()->isEnabled());
    QTableWidget* t = dlg.Grid()->Table();
    QStringList headers;
    for (int c = 0; c < t->columnCount(); ++c) headers << t->horizontalHeaderItem(c)->text();
    EXPECT_EQ(headers.join(", "), "Acquire, Variable Name, Unit, Modbus Reg #, Data Type");
    // Data type 1 is shown as a 16-bit integer.
    EXPECT_EQ(dlg.Grid()->TypeBox(1)->currentText(), "16-Bit Integer");

    dlg.BaudBox()->setCurrentText("19200");
    dlg.Grid()->RegisterBox(1)->setValue(40010);
    dlg.StravikBox()->setChecked(false);
    EXPECT_FALSE(dlg.AddressEdit()->isEnabled());
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    const ModbusSettings& got = dlg.Settings();
    EXPECT_EQ(got.baudRate, 19200);
    EXPECT_EQ(got.slaveId, 17);
    EXPECT_FALSE(got.stravik);
    ASSERT_EQ(got.fields.size(), 2u);
    // OK keeps the fields that were not touched and takes the edited register, baud rate and check
    // box.
    EXPECT_EQ(got.fields[1], (ModbusField{"Count", "n", 40010, 1, false}));
}

// With default settings, row 0 holds 40001 and row 5 holds 40011, as the message and the Reset
// result show. Giving row 5 the value 40001 makes OK show exactly one message and leave the dialog
// unaccepted.
TEST(CModbusInputDlg, OkRefusesARegisterNumberTwiceAndResetAsksFirst) {
    gui_test::App();
    platform::ScriptedUiHost ui;
    ModbusSettings s;
    CModbusInputDlg dlg(s, {}, ui);
    dlg.Grid()->RegisterBox(5)->setValue(40001);
    dlg.accept();
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    const auto shown = ui.Texts(Kind::Show);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0],
              "Modbus register numbers cannot be acquired more than once.\r\n\r\nRegister #:40001 has been "
              "mentioned twice, once against 'Var0' and other against 'Var5'.");

    // Reset asks first: answered No, it changes nothing; answered Yes, it restores the defaults,
    // after which OK is accepted.
    ui.QueueAnswer(platform::MsgAnswer::No);
    dlg.ResetButton()->click();
    EXPECT_EQ(dlg.Grid()->RegisterBox(5)->value(), 40001);
    ui.QueueAnswer(platform::MsgAnswer::Yes);
    dlg.ResetButton()->click();
    EXPECT_EQ(ui.Texts(Kind::Ask).back(), "Are you sure you want to reset the mapping?");
    EXPECT_EQ(dlg.Grid()->RegisterBox(5)->value(), 40011);
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}
