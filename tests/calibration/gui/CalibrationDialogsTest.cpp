// The calibration dialogs offscreen: port choices refused or kept in the profile, the options
// they build, and the dead-weight pressure typed under a decimal-comma locale.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QRadioButton>

#include "calibration/CalibrationSettings.h"
#include "calibration/gui/CalibrationDialogs.h"
#include "platform/ProfileStore.h"
#include "platform/ScriptedUiHost.h"
#include "support/CommaDecimalLocale.h"
#include "support/GuiTest.h"
#include "support/TempDir.h"

using namespace calibration;
using Kind = platform::ScriptedUiHost::Entry::Kind;

namespace {

TEST(SensorCalibrationDlg, SamePortTwiceIsRefusedAndTheDialogStaysOpen) {
    gui_test::App();
    TempDir dir;
    platform::ProfileStore profile(dir.File("p.ini"));
    platform::ScriptedUiHost ui;
    CSensorCalibrationDlg dlg(profile, modbus::ModbusSettings{}, {"/dev/ttyUSB0", "/dev/ttyUSB1"}, ui);
    // The dialog is shown first so that isVisible afterwards can tell a refused accept, which
    // leaves the dialog up, from an accept that closed it.
    dlg.show();
    dlg.PortBox(CSensorCalibrationDlg::kPressure)->setCurrentText("/dev/ttyUSB0");
    dlg.PortBox(CSensorCalibrationDlg::kTemperature)->setCurrentText("/dev/ttyUSB0");
    // Pressure and temperature both name /dev/ttyUSB0, so accept must refuse. The refusal text is
    // captured by the scripted host as a Show entry instead of appearing in a real message box.
    dlg.accept();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(ui.Texts(Kind::Show),
              std::vector<std::string>{"COM Port: /dev/ttyUSB0 cannot be used more than once"});
    // Comparing with default-constructed choices shows that a refused accept writes nothing to the
    // profile.
    EXPECT_EQ(ReadSensorCalibChoices(profile), SensorCalibChoices{}) << "nothing stored for a refused choice";
}

// The dialog opens whole on a 1366 x 768 screen with a taskbar: at most 690 pixels tall, leaving
// room for a 30-pixel title bar and a 48-pixel taskbar.
TEST(SensorCalibrationDlg, FitsA768PixelScreenWithATaskbar) {
    gui_test::App();
    TempDir dir;
    platform::ProfileStore profile(dir.File("profile.ini"));
    platform::ScriptedUiHost ui;
    modbus::ModbusSettings mb;
    CSensorCalibrationDlg dlg(profile, mb, {"/dev/ttyUSB0", "/dev/ttyUSB1"}, ui);
    // The size it opens with where the screen has room for it.
    const QSize opens = dlg.sizeHint();
    // 768 pixels of screen, minus the 30-pixel title bar and the 48-pixel taskbar, leaves 690 for
    // the dialog itself.
    EXPECT_LE(opens.height(), 690);
    EXPECT_LE(opens.width(), 1366);
    // The smallest size the layout allows must not be larger than the opening size checked above.
    EXPECT_LE(dlg.minimumSizeHint().height(), opens.height());
}

TEST(SensorCalibrationDlg, OkKeepsTheChoicesAndBuildsTheOptions) {
    gui_test::App();
    TempDir dir;
    platform::ProfileStore profile(dir.File("p.ini"));
    platform::ScriptedUiHost ui;
    modbus::ModbusSettings mb;
    // Marks exactly one modbus field for acquisition, so the Acquired() size of 1 checked later
    // depends on this being the only one.
    mb.fields[1].acquire = true;
    // An empty list of system ports makes the dialog fall back to generated serial names.
    CSensorCalibrationDlg dlg(profile, mb, {}, ui);
    // Without system ports the first ten serial names are offered after the empty "none".
    QComboBox* pressure = dlg.PortBox(CSensorCalibrationDlg::kPressure);
    // One empty "none" entry plus the ten names ending at /dev/ttyS9 gives 11, so index 10 is the
    // last name.
    EXPECT_EQ(pressure->count(), 11);
    EXPECT_EQ(pressure->itemText(0), "");
    EXPECT_EQ(pressure->itemText(10), "/dev/ttyS9");
    pressure->setCurrentText("/dev/ttyS1");
    dlg.PortBox(CSensorCalibrationDlg::kPressureOutput)->setCurrentText("/dev/pts/7");  // typed, not listed
    dlg.PortBox(CSensorCalibrationDlg::kModbus)->setCurrentText("/dev/ttyS4");
    dlg.AddressEdit()->setText("127.0.0.1:41000");
    dlg.accept();
    // On failure, the streamed text is the first message the dialog raised, which tells why accept
    // was refused.
    ASSERT_EQ(dlg.result(), QDialog::Accepted)
        << (ui.Texts(Kind::Show).empty() ? "" : ui.Texts(Kind::Show)[0]);
    const SensorCalibOptions& o = dlg.Options();
    EXPECT_EQ(o.pressurePort, "/dev/ttyS1");
    EXPECT_EQ(o.pressureOutputPort, "/dev/pts/7");
    // The temperature box was left on the empty "none" entry, so its port comes out empty.
    EXPECT_EQ(o.temperaturePort, "");
    EXPECT_TRUE(o.connectToLogger);
    EXPECT_EQ(o.loggerAddress, "127.0.0.1");
    EXPECT_EQ(o.loggerPort, 41000);
    EXPECT_FALSE(o.pressureSwitchMode);
    EXPECT_TRUE(o.useModbus);
    EXPECT_EQ(o.modbus.comport, "/dev/ttyS4");
    // The test never sets a baud rate, so 9600 is what the dialog and the default settings give.
    EXPECT_EQ(o.modbus.baudRate, 9600);
    ASSERT_EQ(o.modbus.Acquired().size(), 1u);
    // The kept ports are indexed by slot: 0 is pressure, 1 is pressure output and 4 is modbus,
    // matching the boxes set above.
    const SensorCalibChoices kept = ReadSensorCalibChoices(profile);
    EXPECT_EQ(kept.ports[0], "/dev/ttyS1");
    EXPECT_EQ(kept.ports[1], "/dev/pts/7");
    EXPECT_EQ(kept.ports[4], "/dev/ttyS4");
    EXPECT_EQ(kept.loggerPort, 41000);

    // The next dialog starts from what was kept.
    CSensorCalibrationDlg again(profile, mb, {}, ui);
    // A second dialog on the same profile reads the kept choices back, including the typed port
    // that was never in the list.
    EXPECT_EQ(again.PortBox(CSensorCalibrationDlg::kPressureOutput)->currentText(), "/dev/pts/7");
    EXPECT_EQ(again.AddressEdit()->text(), "127.0.0.1:41000");
}

TEST(SensorCalibrationDlg, BadLoggerAddressIsRefusedOnlyWhenTheLoggerIsUsed) {
    gui_test::App();
    TempDir dir;
    platform::ProfileStore profile(dir.File("p.ini"));
    platform::ScriptedUiHost ui;
    CSensorCalibrationDlg dlg(profile, modbus::ModbusSettings{}, {}, ui);
    dlg.show();
    // A name with no port, not a dotted address with a port. It is refused while the logger
    // checkbox is checked.
    dlg.AddressEdit()->setText("logger.example");
    dlg.accept();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(ui.Texts(Kind::Show).size(), 1u);
    // With the logger unchecked the address is not used, so the same text now passes.
    dlg.LoggerBox()->setChecked(false);
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(dlg.Options().connectToLogger);
}

TEST(PressureCalibrationDlg, TheRadioButtonsChooseWhereThePressureComesFrom) {
    gui_test::App();
    TempDir dir;
    platform::ProfileStore profile(dir.File("p.ini"));
    platform::ScriptedUiHost ui;
    CPressureCalibrationDlg dlg(profile, {}, ui);
    // The profile is fresh, so this checked button is the default, and the port box stays disabled
    // while logger pressure is chosen.
    EXPECT_TRUE(dlg.UseLoggerButton()->isChecked());  // the stored default
    EXPECT_FALSE(dlg.PortBox()->isEnabled());
    // This dialog falls back to eight names, where the sensor dialog falls back to ten.
    EXPECT_EQ(dlg.PortBox()->count(), 9);  // "none" and eight fallback names
    // Only the meter button is set. The radio group has to uncheck the logger button, and the port
    // box becomes enabled.
    dlg.UseMeterButton()->setChecked(true);
    EXPECT_TRUE(dlg.PortBox()->isEnabled());
    dlg.PortBox()->setCurrentText("/dev/ttyS3");
    // No port is given after the address, so the options carry the 5000 checked below.
    dlg.AddressEdit()->setText("127.0.0.1");
    dlg.accept();
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    const SensorCalibOptions& o = dlg.Options();
    // The pressure dialog gives switch-mode options with the logger connected. The meter choice
    // shows as useLoggerPressure false, both in the options and in the kept choices.
    EXPECT_TRUE(o.pressureSwitchMode);
    EXPECT_TRUE(o.connectToLogger);
    EXPECT_FALSE(o.useLoggerPressure);
    EXPECT_EQ(o.pressurePort, "/dev/ttyS3");
    EXPECT_EQ(o.loggerPort, 5000);
    const PressureCalibChoices kept = ReadPressureCalibChoices(profile);
    EXPECT_FALSE(kept.useLoggerPressure);
    EXPECT_EQ(kept.pressurePort, "/dev/ttyS3");
    EXPECT_EQ(kept.loggerAddress, "127.0.0.1");
}

TEST(DeadZone, ValueIsReadInTheUsersLocaleAndWithAPoint) {
    gui_test::App();
    test_support::CommaDecimalLocale comma;
    platform::ScriptedUiHost ui;
    for (const auto& [text, value] :
         std::vector<std::pair<QString, double>>{{"2500,5", 2500.5}, {"17.25", 17.25}}) {
        // Starting at 100, the field shows "100,00": two decimals with the locale's comma.
        CDeadZone dlg(100, ui);
        EXPECT_EQ(dlg.RangeEdit()->text(), "100,00");
        dlg.RangeEdit()->setText(text);
        dlg.accept();
        EXPECT_EQ(dlg.result(), QDialog::Accepted) << text.toStdString();
        EXPECT_EQ(dlg.Value(), value);
    }
    CDeadZone bad(100, ui);
    bad.show();
    // Text that cannot be parsed makes accept refuse. The dialog stays visible and Value keeps the
    // starting 100.
    bad.RangeEdit()->setText("lots");
    bad.accept();
    EXPECT_TRUE(bad.isVisible());
    EXPECT_EQ(bad.Value(), 100);
}

}  // namespace
