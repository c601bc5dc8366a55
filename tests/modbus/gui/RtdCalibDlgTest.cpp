// The board calibration dialog offscreen against the board simulator on a pseudo-terminal.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "modbus/gui/RtdCalibDlg.h"
#include "platform/ProfileStore.h"
#include "platform/ScriptedUiHost.h"
#include "support/CommaDecimalLocale.h"
#include "support/ConfigPeers.h"
#include "support/GuiTest.h"
#include "support/TempDir.h"

namespace rtd = modbus::rtd;
using Kind = platform::ScriptedUiHost::Entry::Kind;

namespace {

// Polls until at least n messages have been shown, with 60 as WaitFor's limit. Read and write
// results arrive as shown messages, so the tests wait on their count.
bool WaitForShown(platform::ScriptedUiHost& ui, std::size_t n) {
    return gui_test::WaitFor([&] { return ui.Texts(Kind::Show).size() >= n; }, 60);
}

TEST(CRtdCalibDlg, FreshDialogShowsTheDefaultPoints) {
    gui_test::App();
    platform::ScriptedUiHost ui;
    rtd::CRtdCalibDlg dlg(ui, {}, nullptr, rtd::kDefaultAccessCode);
    auto* p = dlg.PressureGrid();
    ASSERT_EQ(p->rowCount(), 11);
    for (int r = 0; r < 11; ++r) {
        // The pressure set points start at 0, 1000 and so on up to 10000, each with an ADC reading
        // of 0.00, all printed with two decimals.
        EXPECT_EQ(p->item(r, 2)->text(), QString::asprintf("%.2f", 1000.0 * r));
        EXPECT_EQ(p->item(r, 3)->text(), QStringLiteral("0.00"));
    }
    ASSERT_EQ(dlg.TemperatureGrid()->rowCount(), 3);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(dlg.TemperatureGrid()->item(r, 2)->text(), QStringLiteral("0.00"));
    // Read stays disabled until a port is open.
    EXPECT_FALSE(dlg.ReadButton()->isEnabled());
    // No port chosen.
    dlg.OnOpen();
    EXPECT_EQ(ui.Texts(Kind::Show), std::vector<std::string>{"Please choose a COM Port"});
}

// A port the system does not list (here the board simulator's pseudo-terminal) is typed into the
// port box and opened; it is offered again the next time. A typed name that is no device is
// refused with the system's reason.
TEST(CRtdCalibDlg, ATypedPortIsOpenedAndOfferedAgain) {
    gui_test::App();
    TempDir dir;
    // WaitForLine yields the simulator's pseudo-terminal path from its line beginning with "rtd ";
    // an empty path means the simulator did not start.
    ChildProcess sim(HELMSCOPE_RTD_SIM, {});
    const std::string path = sim.WaitForLine("rtd ");
    ASSERT_FALSE(path.empty());
    // The profile file in the temporary directory is where the chosen port is remembered from one
    // dialog to the next.
    platform::ProfileStore profile(dir.File("profile.ini"));
    platform::ScriptedUiHost ui;
    {
        rtd::CRtdCalibDlg dlg(ui, {{"/dev/ttyS0", "ttyS0"}}, &profile, rtd::kDefaultAccessCode);
        dlg.show();
        ASSERT_TRUE(dlg.PortList()->isEditable());
        const struct {
            std::string typed;
            bool opens;
        } cases[] = {{dir.File("no-such-port"), false}, {path, true}};
        for (const auto& c : cases) {
            dlg.PortList()->lineEdit()->clear();
            QTest::keyClicks(dlg.PortList()->lineEdit(), QString::fromStdString(c.typed));
            EXPECT_EQ(dlg.ChosenPort(), c.typed);
            // Clearing the recorded texts makes the Show check cover this open only.
            ui.Clear();
            dlg.OnOpen();
            EXPECT_EQ(dlg.ReadButton()->isEnabled(), c.opens) << c.typed;
            EXPECT_EQ(ui.Texts(Kind::Show).empty(), c.opens)
                << ::testing::PrintToString(ui.Texts(Kind::Show));
        }
        dlg.OnClosePort();
    }
    // The first dialog ended with its block. This one, built with the same profile, preselects the
    // typed path even though the system list holds only ttyS0.
    rtd::CRtdCalibDlg again(ui, {{"/dev/ttyS0", "ttyS0"}}, &profile, rtd::kDefaultAccessCode);
    EXPECT_EQ(again.PortList()->currentText().toStdString(), path);
    EXPECT_EQ(again.ChosenPort(), path);
}

TEST(CRtdCalibDlg, ReadsLiveValuesAndTablesAndWritesBehindTheAccessCode) {
    gui_test::App();
    TempDir dir;
    // The board and the configuration agree on a code other than the default.
    ChildProcess sim(HELMSCOPE_RTD_SIM, {"--access-code", "0x2345"});
    const std::string path = sim.WaitForLine("rtd ");
    ASSERT_FALSE(path.empty());
    platform::ScriptedUiHost ui;
    rtd::CRtdCalibDlg dlg(ui, {{path, "simulated board"}}, nullptr, 0x2345);
    // A 200 ms period refreshes the live values quickly enough for the waits below.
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

    // Cancel writes nothing and says nothing; a wrong code is refused, the default one too.
    dlg.SetAccessCodeSource([] { return std::nullopt; });
    // A source that returns nullopt is a cancelled prompt: nothing is written and no message is
    // added, so the count stays at the one from the read.
    dlg.OnWrite(rtd::TableKind::Pressure);
    EXPECT_EQ(ui.Texts(Kind::Show).size(), 1u);
    // 23235 is the default code 0x5AC3 in decimal, which this board refuses. Each refused code is
    // shown in upper-case hex, and the port stays open.
    for (const char* wrong : {"0x1234", "23235"}) {
        dlg.SetAccessCodeSource([wrong] { return std::optional<QString>(QString::fromLatin1(wrong)); });
        dlg.OnWrite(rtd::TableKind::Pressure);
        EXPECT_EQ(ui.Texts(Kind::Show).back(), std::string("The password entered ") +
                                                   (wrong[1] == 'x' ? "1234" : "5AC3") +
                                                   " is not correct. Please reenter the password");
        EXPECT_TRUE(dlg.ReadButton()->isEnabled());
    }
    const std::size_t shownBeforeWrite = ui.Texts(Kind::Show).size();

    // Capture a pressure point, change its set point, then write.
    auto* grid = dlg.PressureGrid();
    // Checking a row captures live readings into its ADC column, and Write stays disabled while
    // the row is checked.
    grid->SetChecked(3, true);
    EXPECT_FALSE(dlg.WritePressureButton()->isEnabled());
    grid->item(3, 2)->setText(QStringLiteral("3100"));
    // The row read from the board held 10000.00 (1000 + 3000 × 3), so a different text means a
    // live reading has replaced it.
    ASSERT_TRUE(gui_test::WaitFor([&] { return grid->item(3, 3)->text() != QStringLiteral("10000.00"); }));
    grid->SetChecked(3, false);
    EXPECT_TRUE(dlg.WritePressureButton()->isEnabled());
    const double captured = grid->item(3, 3)->text().toDouble();
    // The captured value is a live reading, hence the tolerance; the set point was changed to 3100
    // during the capture.
    EXPECT_NEAR(captured, 16000, 600);
    dlg.SetAccessCodeSource([] { return std::optional<QString>(QStringLiteral("0X2345")); });
    dlg.OnWrite(rtd::TableKind::Pressure);
    ASSERT_TRUE(WaitForShown(ui, shownBeforeWrite + 1));
    EXPECT_EQ(ui.Texts(Kind::Show).back(), "Data points have been saved successfully.");

    // Read back from the board: the captured point is there.
    dlg.OnRead();
    ASSERT_TRUE(WaitForShown(ui, shownBeforeWrite + 2));
    // The set point and the captured ADC come back from the board as written, the ADC to within
    // the two printed decimals.
    EXPECT_EQ(grid->item(3, 2)->text(), QStringLiteral("3100.00"));
    EXPECT_NEAR(grid->item(3, 3)->text().toDouble(), captured, 0.01);
    dlg.OnClosePort();
    EXPECT_TRUE(dlg.OpenButton()->isEnabled());
    EXPECT_FALSE(grid->isEnabled());
}

TEST(CRtdCalibDlg, NumbersFollowTheLocaleBothWays) {
    gui_test::App();
    // Runs once with a decimal point and once with the comma locale, which the unique_ptr keeps
    // alive for the whole pass.
    for (const bool comma : {false, true}) {
        SCOPED_TRACE(comma ? "decimal comma" : "decimal point");
        std::unique_ptr<test_support::CommaDecimalLocale> locale;
        if (comma) locale = std::make_unique<test_support::CommaDecimalLocale>();
        const auto shown = [&](const char* pointForm) {
            QString t = QString::fromLatin1(pointForm);
            if (comma) t.replace(QLatin1Char('.'), QLatin1Char(','));
            return t;
        };
        ChildProcess sim(HELMSCOPE_RTD_SIM, {});
        const std::string path = sim.WaitForLine("rtd ");
        ASSERT_FALSE(path.empty());
        platform::ScriptedUiHost ui;
        rtd::CRtdCalibDlg dlg(ui, {{path, "simulated board"}}, nullptr, rtd::kDefaultAccessCode);
        dlg.SetPeriodMs(200);
        dlg.PortList()->setCurrentIndex(0);
        dlg.show();
        dlg.OnOpen();
        ASSERT_TRUE(dlg.ReadButton()->isEnabled());
        auto* grid = dlg.PressureGrid();
        // A fresh grid, then the board's table, in the locale's form and not taken for changes.
        EXPECT_EQ(grid->item(10, 2)->text(), shown("10000.00"));
        dlg.OnRead();
        ASSERT_TRUE(WaitForShown(ui, 1));
        EXPECT_EQ(grid->item(2, 3)->text(), shown("7000.00"));
        // Row 10 holds 1000 + 3000 × 10 = 31000.
        EXPECT_EQ(grid->item(10, 3)->text(), shown("31000.00"));
        EXPECT_EQ(dlg.TemperatureGrid()->item(1, 2)->text(), shown("150.00"));
        // Values loaded from the board are not counted as edits.
        EXPECT_FALSE(grid->AnyRowDiffers());
        EXPECT_FALSE(dlg.TemperatureGrid()->AnyRowDiffers());
        ASSERT_TRUE(gui_test::WaitFor([&] { return !dlg.LiveBox(1204)->text().isEmpty(); }));
        bool ok = false;
        // The live box is parsed with the current locale, so a number in comma form parses as
        // well.
        EXPECT_NEAR(QLocale().toDouble(dlg.LiveBox(1204)->text(), &ok), 5000, 200);
        EXPECT_TRUE(ok) << dlg.LiveBox(1204)->text().toStdString();

        // Set points typed in the locale's form, and a pasted one with a point.
        const std::pair<int, const char*> typed[] = {{3, "3100.5"}, {4, nullptr}};
        // Row 3 is typed in the locale's form. Row 4 (nullptr) gets "4100.25" with a point even
        // under the comma locale, and both must be stored as exactly those floats.
        for (const auto& [row, text] : typed) {
            grid->SetChecked(row, true);
            grid->item(row, 2)->setText(text ? shown(text) : QStringLiteral("4100.25"));
            grid->SetChecked(row, false);
        }
        EXPECT_EQ(grid->Stored()[3].value, 3100.5f);
        EXPECT_EQ(grid->Stored()[4].value, 4100.25f);
        // The simulator runs without --access-code here, and this code is accepted.
        dlg.SetAccessCodeSource([] { return std::optional<QString>(QStringLiteral("0x5AC3")); });
        dlg.OnWrite(rtd::TableKind::Pressure);
        ASSERT_TRUE(WaitForShown(ui, 2));
        EXPECT_EQ(ui.Texts(Kind::Show).back(), "Data points have been saved successfully.");
        dlg.OnRead();
        ASSERT_TRUE(WaitForShown(ui, 3));
        EXPECT_EQ(ui.Texts(Kind::Show).back(), "Calibration points have been read successfully.");
        EXPECT_EQ(grid->item(3, 2)->text(), shown("3100.50"));
        EXPECT_EQ(grid->item(4, 2)->text(), shown("4100.25"));
        // After the write and the read, the grid again matches the board, so no row differs.
        EXPECT_FALSE(grid->AnyRowDiffers());
        dlg.OnClosePort();
    }
}

}  // namespace
