// "Alarm Configuration" and "Digital Display Settings" (offscreen platform).
#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include "platform/ScriptedUiHost.h"
#include "support/GuiTest.h"
#include "view/gui/AlarmDialogs.h"
#include "view/gui/DisplaySettingsDlg.h"

using platform::ScriptedUiHost;

namespace {

using gui_test::App;
}  // namespace

TEST(AlarmDialog, RowsShowTheLimitsAndMaximumBelowMinimumIsRefused) {
    App();
    ScriptedUiHost ui;
    view::AlarmSettings s;
    s.limits["Pressure"] = {true, 10, true, 5000, view::AlarmType::VisualControl, true};
    s.limits["Elsewhere"] = {false, 0, true, 3, view::AlarmType::Visual, false};  // not in this job
    s.beepOnAlarm = true;
    CAlarmDlg dlg({"Pressure", "Rate"}, s, ui);
    ASSERT_EQ(dlg.Rows().size(), 2u);
    const CAlarmDlg::Row& p = dlg.Rows()[0];
    EXPECT_EQ(p.min->text(), "10.00");
    EXPECT_EQ(p.max->text(), "5000.00");
    EXPECT_TRUE(p.green->isChecked());
    EXPECT_EQ(p.type->currentText(), "Visual + Control");
    EXPECT_TRUE(dlg.BeepYes()->isChecked());
    EXPECT_FALSE(dlg.Rows()[1].minOn->isChecked());

    const CAlarmDlg::Row& r = dlg.Rows()[1];
    r.minOn->setChecked(true);
    r.min->setText("8");
    r.maxOn->setChecked(true);
    r.max->setText("2.5");
    EXPECT_FALSE(dlg.TryAccept());
    EXPECT_EQ(ui.Texts(ScriptedUiHost::Entry::Kind::Show),
              std::vector<std::string>{"Cannot save configuration. Error details:\r\n\r\n"
                                       "Variable 'Rate' has maximum value (2.50) < minimum value (8.00)"});
    r.maxOn->setChecked(false);  // one side only: stored as it is
    dlg.DisableAlarms()->setChecked(true);
    EXPECT_TRUE(dlg.TryAccept());
    const view::AlarmSettings out = dlg.Result();
    EXPECT_EQ(out.limits.at("Rate"),
              (view::AlarmLimits{true, 8, false, 2.5, view::AlarmType::Visual, false}));
    EXPECT_EQ(out.limits.at("Pressure"), s.limits.at("Pressure"));
    EXPECT_EQ(out.limits.at("Elsewhere"), s.limits.at("Elsewhere"));
    EXPECT_TRUE(out.beepOnAlarm);
    EXPECT_TRUE(out.disableAlarms);
}

TEST(DisplaySettingsDialog, LargeFontAndTheThreeFlagsPerSeries) {
    App();
    using E = CDisplaySettingsDlg::Entry;
    CDisplaySettingsDlg dlg({E{"Pressure", true, true, false}, E{"Total", true, false, true}}, 3);
    EXPECT_FALSE(dlg.LargeFont()->isChecked());
    EXPECT_EQ(dlg.TotalInRow(), 3);
    dlg.LargeFont()->setChecked(true);
    dlg.Check(0, 0)->setChecked(false);
    dlg.Check(1, 1)->setChecked(true);
    EXPECT_EQ(dlg.TotalInRow(), 2);
    EXPECT_EQ(dlg.Result(),
              (std::vector<E>{E{"Pressure", false, true, false}, E{"Total", true, true, true}}));
    CDisplaySettingsDlg two({}, 2);
    EXPECT_TRUE(two.LargeFont()->isChecked());
}
