// The board calibration dialog offscreen against the board simulator on a pseudo-terminal.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "modbus/gui/RtdCalibDlg.h"
#include "platform/ScriptedUiHost.h"
#include "support/ConfigPeers.h"
#include "support/GuiTest.h"
#include "support/TempDir.h"

namespace rtd = modbus::rtd;
using Kind = platform::ScriptedUiHost::Entry::Kind;

namespace {

bool WaitForShown(platform::ScriptedUiHost& ui, std::size_t n) {
    return gui_test::WaitFor([&] { return ui.Texts(Kind::Show).size() >= n; }, 60);
}

TEST(CRtdCalibDlg, FreshDialogShowsTheDefaultPoints) {
    gui_test::App();
    platform::ScriptedUiHost ui;
    rtd::CRtdCalibDlg dlg(ui, {}, nullptr);
    auto* p = dlg.PressureGrid();
    ASSERT_EQ(p->rowCount(), 11);
    for (int r = 0; r < 11; ++r) {
        EXPECT_EQ(p->item(r, 2)->text(), QString::asprintf("%.2f", 1000.0 * r));
        EXPECT_EQ(p->item(r, 3)->text(), QStringLiteral("0.00"));
    }
    ASSERT_EQ(dlg.TemperatureGrid()->rowCount(), 3);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(dlg.TemperatureGrid()->item(r, 2)->text(), QStringLiteral("0.00"));
    EXPECT_FALSE(dlg.ReadButton()->isEnabled());
    // No port chosen.
    dlg.OnOpen();
    EXPECT_EQ(ui.Texts(Kind::Show), std::vector<std::string>{"Please choose a COM Port"});
}

TEST(CRtdCalibDlg, ReadsLiveValuesAndTablesAndWritesBehindTheAccessCode) {
    gui_test::App();
    TempDir dir;
    ChildProcess sim(HELMSCOPE_RTD_SIM, {});
    const std::string path = sim.WaitForLine("rtd ");
    ASSERT_FALSE(path.empty());
    platform::ScriptedUiHost ui;
    rtd::CRtdCalibDlg dlg(ui, {{path, "simulated board"}}, nullptr);
    dlg.SetPeriodMs(200);
    dlg.PortList()->setCurrentIndex(0);
    dlg.show();
    dlg.OnOpen();
    ASSERT_TRUE(dlg.ReadButton()->isEnabled()) << ::testing::PrintToString(ui.Texts(Kind::Show));
    ASSERT_TRUE(gui_test::WaitFor([&] { return !dlg.LiveBox(1203)->text().isEmpty(); }));
    EXPECT_NEAR(dlg.LiveBox(1204)->text().toDouble(), 5000, 200);

    dlg.OnRead();
    ASSERT_TRUE(WaitForShown(ui, 1));
    EXPECT_EQ(ui.Texts(Kind::Show).back(), "Calibration points have been read successfully.");
    // The simulated board's table: ADC 1000 + 3000 i for i x 1000 psi.
    EXPECT_EQ(dlg.PressureGrid()->item(2, 3)->text(), QStringLiteral("7000.00"));
    EXPECT_EQ(dlg.TemperatureGrid()->item(1, 2)->text(), QStringLiteral("150.00"));

    // Cancel writes nothing and says nothing; a wrong code is refused.
    dlg.SetAccessCodeSource([] { return std::nullopt; });
    dlg.OnWrite(rtd::TableKind::Pressure);
    EXPECT_EQ(ui.Texts(Kind::Show).size(), 1u);
    dlg.SetAccessCodeSource([] { return std::optional<QString>(QStringLiteral("0x1234")); });
    dlg.OnWrite(rtd::TableKind::Pressure);
    EXPECT_EQ(ui.Texts(Kind::Show).back(),
              "The password entered 1234 is not correct. Please reenter the password");
    EXPECT_TRUE(dlg.ReadButton()->isEnabled());

    // Capture a pressure point, change its set point, then write.
    auto* grid = dlg.PressureGrid();
    grid->SetChecked(3, true);
    EXPECT_FALSE(dlg.WritePressureButton()->isEnabled());
    grid->item(3, 2)->setText(QStringLiteral("3100"));
    ASSERT_TRUE(gui_test::WaitFor([&] { return grid->item(3, 3)->text() != QStringLiteral("10000.00"); }));
    grid->SetChecked(3, false);
    EXPECT_TRUE(dlg.WritePressureButton()->isEnabled());
    const double captured = grid->item(3, 3)->text().toDouble();
    EXPECT_NEAR(captured, 16000, 600);
    dlg.SetAccessCodeSource(
        [] { return std::optional<QString>(QString::number(static_cast<int>(rtd::kUnlockCode))); });
    dlg.OnWrite(rtd::TableKind::Pressure);
    ASSERT_TRUE(WaitForShown(ui, 3));
    EXPECT_EQ(ui.Texts(Kind::Show).back(), "Data points have been saved successfully.");

    // Read back from the board: the captured point is there.
    dlg.OnRead();
    ASSERT_TRUE(WaitForShown(ui, 4));
    EXPECT_EQ(grid->item(3, 2)->text(), QStringLiteral("3100.00"));
    EXPECT_NEAR(grid->item(3, 3)->text().toDouble(), captured, 0.01);
    dlg.OnClosePort();
    EXPECT_TRUE(dlg.OpenButton()->isEnabled());
    EXPECT_FALSE(grid->isEnabled());
}

}  // namespace
