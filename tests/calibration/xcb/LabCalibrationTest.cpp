// "Lab Sensor Calibration..." on the whole main window through a real X server: the menu opens the
// dialog, the meters' ports and the logger's address are typed with xdotool, OK records the
// simulated meters and logger, and "Zero Totals" then sets the dead-weight pressure, typed under
// a decimal-comma locale.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "../integration/CalibrationPeers.h"
#include "calibration/CalibrationSettings.h"
#include "calibration/gui/CalibrationDialogs.h"
#include "document/TidemarkDoc.h"
#include "platform/Messages.h"
#include "shell/TidemarkApp.h"
#include "support/AppHome.h"
#include "support/CommaDecimalLocale.h"
#include "support/GuiTest.h"
#include "support/XcbInput.h"
#include "view/gui/TidemarkView.h"

namespace {

using gui_test::App;
using gui_test::WaitFor;
using namespace xcb_input;

}  // namespace

TEST(LabCalibrationOnX11, MenuDialogRecordingAndDeadWeightUnderACommaLocale) {
    App();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    test_support::CommaDecimalLocale comma;
    MeterSimProcess meters({"pressure", "multimeter-5491b", "multimeter", "temp"});
    ASSERT_TRUE(meters.Started(4));
    LoggerSimProcess logger({"--port", "0"});
    ASSERT_TRUE(logger.Started());
    test_support::AppHome home;
    CTidemarkApp app(home.roots);
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame* frame = app.Frame();
    frame->setGeometry(0, 0, 1280, 960);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    QAction* command = frame->Action(cmd::kLabSensorCalibration);
    ASSERT_NE(command, nullptr);
    ASSERT_TRUE(command->isEnabled());

    bool filled = false;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* dlg = qobject_cast<calibration::CSensorCalibrationDlg*>(QApplication::activeModalWidget());
        if (!dlg || filled) return;
        filled = true;
        EXPECT_EQ(dlg->windowTitle(), "Sensor Calibration");
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg));
        Settle();
        using D = calibration::CSensorCalibrationDlg;
        const std::pair<D::Combo, std::size_t> ports[] = {
            {D::kPressure, 0}, {D::kPressureOutput, 1}, {D::kTemperatureOutput, 2}, {D::kTemperature, 3}};
        for (const auto& [combo, meter] : ports)
            TypeInto(dlg->PortBox(combo)->lineEdit(), QString::fromStdString(meters.Path(meter)));
        if (dlg->ModbusBox()->isChecked()) Click(dlg->ModbusBox());
        TypeInto(dlg->AddressEdit(), QStringLiteral("127.0.0.1:%1").arg(logger.Port()));
        Click(dlg->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok));
    });
    watch.start();
    ChooseFromMenu(frame->menuBar(), command);
    ASSERT_TRUE(WaitFor([&] { return filled && QApplication::activeModalWidget() == nullptr; }, 60));
    watch.stop();

    CTidemarkDoc* doc = app.Document();
    ASSERT_TRUE(WaitFor([&] { return doc->RecordCount() >= 2; }, 30)) << "no records";
    CTidemarkView* view = app.View();
    EXPECT_TRUE(view->Connected());
    EXPECT_EQ(view->SourceCommand(), cmd::kLabSensorCalibration);
    const JobHeader h = doc->Header();
    EXPECT_EQ(h.names[0].str(), "DeadW-Pres");
    EXPECT_EQ(h.names[3].str(), "Pres-Output");
    EXPECT_EQ(h.names[5].str(), "Pressure");  // the logger's first variable after the own five
    const Data d = doc->CurrentRecord();
    EXPECT_GE(d.values[1], 1235.0);  // the gauge
    EXPECT_GE(d.values[3], 12.3);    // the 5491B on the pressure output

    // Zero Totals while the job runs: the dead-weight pressure, typed with a decimal comma.
    bool typed = false;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* dlg = qobject_cast<calibration::CDeadZone*>(QApplication::activeModalWidget());
        if (!dlg || typed) return;
        typed = true;
        EXPECT_EQ(dlg->windowTitle(), "Deadweight Pressure");
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg));
        Settle();
        TypeInto(dlg->RangeEdit(), QStringLiteral("2500,5"));
        Click(dlg->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok));
    });
    watch.start();
    QPushButton* zero = view->Button(cmd::kZeroTotals);
    ASSERT_NE(zero, nullptr);
    // The button says what it does while the job is the source.
    EXPECT_EQ(zero->text(), QStringLiteral("Set DeadWeight"));
    Click(zero);
    ASSERT_TRUE(WaitFor([&] { return typed && QApplication::activeModalWidget() == nullptr; }, 60));
    watch.stop();
    EXPECT_TRUE(WaitFor([&] { return doc->CurrentRecord().values[0] == 2500.5; }, 20))
        << "the next lines carry the new value";
    EXPECT_EQ(calibration::ReadDeadWeightPressure(app.Core().Profile()), 2500.5);
    app.ExitInstance();
}
