// "Alarm Configuration", "Digital Display Settings" and "Enter Value" (offscreen platform).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <optional>

#include "platform/ScriptedUiHost.h"
#include "support/CommaDecimalLocale.h"
#include "support/GuiTest.h"
#include "view/gui/AlarmDialogs.h"
#include "view/gui/DisplaySettingsDlg.h"
#include "view/gui/EnterValueDlg.h"

using platform::ScriptedUiHost;

namespace {

using gui_test::App;
}  // namespace

TEST(AlarmDialog, RowsShowTheLimitsAndMaximumBelowMinimumIsRefused) {
    App();
    ScriptedUiHost ui;
    view::AlarmSettings s;
    // Fields in order: minimum on, minimum, maximum on, maximum, alarm type, green when in range,
    // as the expected Result further down confirms.
    s.limits["Pressure"] = {true, 10, true, 5000, view::AlarmType::VisualControl, true};
    // A name the dialog is not given gets no row and is returned as stored.
    s.limits["Elsewhere"] = {false, 0, true, 3, view::AlarmType::Visual, false};  // not in this job
    s.beepOnAlarm = true;
    // One row per given name, in that order; Rate has no stored limits.
    CAlarmDlg dlg({"Pressure", "Rate"}, s, ui);
    ASSERT_EQ(dlg.Rows().size(), 2u);
    const CAlarmDlg::Row& p = dlg.Rows()[0];
    // Limits are shown with two decimals.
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
    // With both sides on, maximum 2.5 below minimum 8 refuses the save, and the message prints
    // both values with two decimals.
    EXPECT_FALSE(dlg.TryAccept());
    EXPECT_EQ(ui.Texts(ScriptedUiHost::Entry::Kind::Show),
              std::vector<std::string>{"Cannot save configuration. Error details:\r\n\r\n"
                                       "Variable 'Rate' has maximum value (2.50) < minimum value (8.00)"});
    // With the maximum off no comparison is made, yet the typed 2.5 is still stored.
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
    // The second argument is the read-outs per row: 3 starts with Large Font off, and the dialog
    // built with 2 below starts with it on.
    CDisplaySettingsDlg dlg({E{"Pressure", true, true, false}, E{"Total", true, false, true}}, 3);
    EXPECT_FALSE(dlg.LargeFont()->isChecked());
    EXPECT_EQ(dlg.TotalInRow(), 3);
    dlg.LargeFont()->setChecked(true);
    // Check(row, column) addresses one of the three flags of one series; Result returns them in
    // the same order.
    dlg.Check(0, 0)->setChecked(false);
    dlg.Check(1, 1)->setChecked(true);
    // Checking Large Font changes the count per row from 3 to 2.
    EXPECT_EQ(dlg.TotalInRow(), 2);
    EXPECT_EQ(dlg.Result(),
              (std::vector<E>{E{"Pressure", false, true, false}, E{"Total", true, true, true}}));
    CDisplaySettingsDlg two({}, 2);
    EXPECT_TRUE(two.LargeFont()->isChecked());
}

TEST(AlarmDialog, LimitsAreShownAndReadInTheUsersDecimalComma) {
    App();
    test_support::CommaDecimalLocale german;
    // Without the C library locale the comma cannot be exercised, so the test is skipped.
    if (!german.CLibrary()) GTEST_SKIP() << "de_DE.UTF-8 is not generated (scripts/install-deps.sh does it)";
    ScriptedUiHost ui;
    view::AlarmSettings s;
    s.limits["Pressure"] = {true, 10.5, true, 5000, view::AlarmType::VisualControl, true};
    CAlarmDlg dlg({"Pressure", "Rate"}, s, ui);
    const CAlarmDlg::Row& p = dlg.Rows()[0];
    // Shown with the locale's comma and two decimals.
    EXPECT_EQ(p.min->text(), "10,50");
    EXPECT_EQ(p.max->text(), "5000,00");
    // Untouched limits come back as they were, not as 0.
    ASSERT_TRUE(dlg.TryAccept());
    // 10.5 is shown as "10,50" and read back as exactly 10.5, so the untouched row is unchanged.
    EXPECT_EQ(dlg.Result().limits.at("Pressure"), s.limits.at("Pressure"));

    const CAlarmDlg::Row& r = dlg.Rows()[1];
    r.minOn->setChecked(true);
    r.min->setText("8");
    r.maxOn->setChecked(true);
    r.max->setText("2,5");
    // 2,5 is below 8 and is refused; 12,75 is then accepted.
    EXPECT_FALSE(dlg.TryAccept());
    r.max->setText("12,75");
    EXPECT_TRUE(dlg.TryAccept());
    EXPECT_EQ(dlg.Result().limits.at("Rate"),
              (view::AlarmLimits{true, 8, true, 12.75, view::AlarmType::Visual, false}));
    // A point is a decimal point here too, never a group separator; what neither the locale nor
    // the point form reads is refused.
    const std::pair<const char*, std::optional<double>> typed[] = {
        {"2.500", 2.5}, {"12.5", 12.5}, {" 9,25 ", 9.25}, {"1.234,5", std::nullopt}, {"12,5x", std::nullopt}};
    // The minimum is reset to 0 each time so that no comparison refuses a value; only reading the
    // text can fail.
    for (const auto& [text, value] : typed) {
        r.max->setText(QString::fromLatin1(text));
        r.min->setText("0");
        EXPECT_EQ(dlg.TryAccept(), value.has_value()) << text;
        if (value) {
            // 2.5, 12.5 and 9.25 are exact in binary, so exact equality holds.
            EXPECT_EQ(dlg.Result().limits.at("Rate").maxValue, *value) << text;
        }
    }
    // Typed key by key, a point stays in the field (a validator of the locale alone dropped it,
    // and "2.5" became 25).
    r.max->clear();
    // keyClicks types one character at a time through the field's validator, unlike setText.
    QTest::keyClicks(r.max, "2.5");
    EXPECT_EQ(r.max->text(), "2.5");
    r.max->clear();
    QTest::keyClicks(r.max, "x-1,2.5");  // what cannot make a number is not taken
    // The x and the second separator are dropped as typed, so "x-1,2.5" ends as "-1,25".
    EXPECT_EQ(r.max->text(), "-1,25");
    r.min->setText("8");
    // A field without a number is refused, never read as 0.
    r.max->setText("");
    EXPECT_FALSE(dlg.TryAccept());
    // The host is never cleared here, so four messages accumulate: the comparison from the 2,5
    // maximum, one for each of "1.234,5" and "12,5x", and one for the empty field.
    EXPECT_EQ(ui.Texts(ScriptedUiHost::Entry::Kind::Show),
              (std::vector<std::string>{"Cannot save configuration. Error details:\r\n\r\n"
                                        "Variable 'Rate' has maximum value (2,50) < minimum value (8,00)",
                                        "Please enter a number as the maximum value of variable 'Rate'",
                                        "Please enter a number as the maximum value of variable 'Rate'",
                                        "Please enter a number as the maximum value of variable 'Rate'"}));
}

TEST(SettingsDialogs, RowsStartUnderTheHeadingsAndSpareHeightStaysBelow) {
    App();
    using E = CDisplaySettingsDlg::Entry;
    CDisplaySettingsDlg display({E{"Pressure", true, true, false}, E{"Total", true, false, true}}, 3);
    ScriptedUiHost ui;
    CAlarmDlg alarms({"Pressure", "Rate"}, view::AlarmSettings{}, ui);
    // Each dialog is paired with a widget of its first row and one of its second.
    const std::pair<QDialog*, std::pair<QWidget*, QWidget*>> cases[] = {
        {&display, {display.Check(0, 0), display.Check(1, 0)}},
        {&alarms, {alarms.Rows()[0].min, alarms.Rows()[1].min}}};
    for (const auto& [dlg, rows] : cases) {
        dlg->resize(760, 600);
        dlg->show();
        QCoreApplication::processEvents();
        // The widgets' origins are mapped into the dialog's coordinates to get their heights from
        // its top.
        const int first = rows.first->mapTo(dlg, QPoint()).y();
        const int second = rows.second->mapTo(dlg, QPoint()).y();
        // At height 600 the first row must start above y = 150.
        EXPECT_LT(first, dlg->height() / 4) << dlg->windowTitle().toStdString();
        // Rows may be at most two row heights plus 12 pixels apart, so spare height cannot spread
        // out between them.
        EXPECT_LT(second - first, 2 * rows.first->height() + 12) << dlg->windowTitle().toStdString();
        // The headings name their columns with plain text: no "&" shows.
        for (const QLabel* l : dlg->findChildren<QLabel*>())
            EXPECT_FALSE(l->text().contains('&') && !l->buddy()) << l->text().toStdString();
        // Each dialog is hidden before the next case is shown.
        dlg->hide();
    }
}

// "Enter Value" under a decimal-comma locale: the locale's form and the point form are read alike;
// what neither reads, and what the logger cannot hold, is refused.
TEST(EnterValueDialog, ReadsTheLocalesFormAndThePointFormAndRefusesTheRest) {
    App();
    test_support::CommaDecimalLocale german;
    CEnterValueDlg dlg("Pressure");
    // "2147483648" is accepted while "3000000000" is refused as more than the logger can hold.
    const std::pair<const char*, std::optional<double>> typed[] = {{"2,5", 2.5},
                                                                   {"2.5", 2.5},
                                                                   {" -1250,75 ", -1250.75},
                                                                   {"2.500", 2.5},
                                                                   {"1.234,5", std::nullopt},
                                                                   {"abc", std::nullopt},
                                                                   {"", std::nullopt},
                                                                   {"3000000000", std::nullopt},
                                                                   {"2147483648", 2147483648.0}};
    for (const auto& [text, value] : typed) {
        dlg.Edit()->setText(QString::fromLatin1(text));
        // TryValue returns the read value, or nullopt for a refused text.
        EXPECT_EQ(dlg.TryValue(), value) << text;
    }
    dlg.Edit()->setText("12,25");
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // Accepting reads the comma form, "12,25" becoming 12.25.
    EXPECT_EQ(dlg.Value(), 12.25);
}
