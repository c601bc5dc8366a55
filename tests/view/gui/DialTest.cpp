// The dial and the source label on screen (offscreen platform).
#include <gtest/gtest.h>
#include <QApplication>
#include <QImage>
#include <QTest>

#include <cmath>

#include "support/GuiTest.h"
#include "view/gui/DigitalDisplay.h"
#include "view/gui/DownloadLabel.h"
#include "view/gui/SpeedoMeter.h"

namespace {

using gui_test::App;

// Anti-aliasing and gradients blend a little: within a few steps per channel.
bool Near(QColor a, QColor b, int tolerance = 4) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

bool Bluish(QColor c) {
    return c.blue() > 150 && c.red() < 60 && c.green() < 60;
}
}  // namespace

TEST(Dial, ScaleEndsAndNeedleAtAKnownValue) {
    App();
    CSpeedoMeter dial;
    dial.resize(240, 240);
    EXPECT_DOUBLE_EQ(CSpeedoMeter::TickAngle(0), CSpeedoMeter::kStartAngle);
    EXPECT_DOUBLE_EQ(CSpeedoMeter::TickAngle(100), CSpeedoMeter::kStartAngle + CSpeedoMeter::kSweep);
    dial.SetRange(0, 100);
    dial.SetDialVariable("Pressure", "psi", QColor(0, 0, 255), 1, 21);
    dial.SetValue(50);
    QApplication::processEvents();
    // Half the sweep from pi/2 + 0.5 points straight up.
    EXPECT_NEAR(dial.AngleOf(50), 3 * M_PI / 2, 1e-12);
    EXPECT_DOUBLE_EQ(dial.AngleOf(-10), CSpeedoMeter::kStartAngle);  // outside: clamped to the ends
    const QImage img = dial.grab().toImage();
    const QPoint centre(120, 120);
    EXPECT_TRUE(Bluish(img.pixelColor(centre.x(), centre.y() - 60)));   // the needle
    EXPECT_FALSE(Bluish(img.pixelColor(centre.x() + 60, centre.y())));  // nowhere else
    EXPECT_FALSE(Bluish(img.pixelColor(centre.x() - 60, centre.y())));
    // A value outside a new range is pulled to its end.
    dial.SetValue(500);
    dial.SetRange(0, 200);
    EXPECT_EQ(dial.Value(), 200);
}

TEST(Dial, LampAlternatesWhileConnectedAndHiddenDialShowsALargeReadout) {
    App();
    CSpeedoMeter dial;
    dial.resize(240, 240);
    dial.NextLamp();
    EXPECT_EQ(dial.LampIndex(), CSpeedoMeter::kLampIdle);
    dial.SetConnectionState(1);
    const int first = dial.LampIndex();
    dial.NextLamp();
    EXPECT_NE(dial.LampIndex(), first);
    dial.NextLamp();
    EXPECT_EQ(dial.LampIndex(), first);
    dial.SetConnectionState(2);
    EXPECT_EQ(dial.LampIndex(), CSpeedoMeter::kLampFailed);

    dial.SetDialVariable("Weight", "lbs", QColor(255, 0, 0), 2, 3);
    dial.SetValue(1234.5);
    dial.ShowDial(false);
    CDigitalDisplay* big = dial.Replacement();
    ASSERT_NE(big, nullptr);
    EXPECT_TRUE(big->isVisibleTo(&dial));
    EXPECT_EQ(big->Id(), CDigitalDisplay::kDialId);
    EXPECT_EQ(big->Name(), "Weight");
    EXPECT_EQ(big->ValueText(), "1234.50");
    dial.SetValue(7);
    EXPECT_EQ(big->Value(), 7);
    dial.ShowDial(true);
    EXPECT_FALSE(big->isVisibleTo(&dial));
}

TEST(SourceLabel, GradientByStateAndClickStopsOrReconnects) {
    App();
    CDownloadLabel label(QStringLiteral("Stravik: connected"));
    label.resize(160, 30);
    struct Case {
        int state;
        QColor top, bottom;
    };
    for (const Case c : {Case{CDownloadLabel::kConnected, QColor(39, 114, 52), QColor(53, 158, 81)},
                         Case{CDownloadLabel::kFailed, QColor(139, 0, 0), QColor(255, 0, 0)},
                         Case{CDownloadLabel::kNone, QColor(120, 120, 120), QColor(43, 43, 43)}}) {
        label.SetState(c.state);
        EXPECT_EQ(label.Gradient(), std::make_pair(c.top, c.bottom));
        const QImage img = label.grab().toImage();
        EXPECT_TRUE(Near(img.pixelColor(1, 0), c.top)) << img.pixelColor(1, 0).name().toStdString();
        EXPECT_TRUE(Near(img.pixelColor(1, img.height() - 1), c.bottom));
    }
    std::vector<std::pair<bool, int>> clicks;
    label.onClick = [&](bool connected, int command) { clicks.emplace_back(connected, command); };
    label.SetCommandId(32772);
    label.SetState(CDownloadLabel::kConnected);
    QTest::mouseClick(&label, Qt::LeftButton);
    label.SetState(CDownloadLabel::kFailed);
    QTest::mouseClick(&label, Qt::LeftButton);
    EXPECT_EQ(clicks, (std::vector<std::pair<bool, int>>{{true, 32772}, {false, 32772}}));
}
