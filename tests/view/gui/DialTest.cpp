// The dial and the source label on screen (offscreen platform).
#include <gtest/gtest.h>
#include <QApplication>
#include <QContextMenuEvent>
#include <QImage>
#include <QSignalSpy>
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
    // Alpha is ignored, and each of red, green and blue must lie within the tolerance: (39,114,52)
    // against (41,112,55) passes with the default 4.
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The needle colour (0,0,255) passes, while the greys and light colours of the face fail on red or
// green.
bool Bluish(QColor c) {
    return c.blue() > 150 && c.red() < 60 && c.green() < 60;
}
}  // namespace

TEST(Dial, ScaleEndsAndNeedleAtAKnownValue) {
    App();
    CSpeedoMeter dial;
    dial.resize(240, 240);
    // TickAngle maps 0 and 100 to the two ends of the sweep.
    EXPECT_DOUBLE_EQ(CSpeedoMeter::TickAngle(0), CSpeedoMeter::kStartAngle);
    EXPECT_DOUBLE_EQ(CSpeedoMeter::TickAngle(100), CSpeedoMeter::kStartAngle + CSpeedoMeter::kSweep);
    dial.SetRange(0, 100);
    dial.SetDialVariable("Pressure", "psi", QColor(0, 0, 255), 1, 21);
    dial.SetValue(50);
    QApplication::processEvents();
    // Half the sweep from pi/2 + 0.5 points straight up.
    EXPECT_NEAR(dial.AngleOf(50), 3 * M_PI / 2, 1e-12);
    EXPECT_DOUBLE_EQ(dial.AngleOf(-10), CSpeedoMeter::kStartAngle);  // outside: clamped to the ends
    // In screen coordinates y grows downward, so 3π/2 points up and the needle crosses the pixel
    // 60 above the centre of the 240-pixel dial.
    const QImage img = dial.grab().toImage();
    const QPoint centre(120, 120);
    EXPECT_TRUE(Bluish(img.pixelColor(centre.x(), centre.y() - 60)));   // the needle
    EXPECT_FALSE(Bluish(img.pixelColor(centre.x() + 60, centre.y())));  // nowhere else
    EXPECT_FALSE(Bluish(img.pixelColor(centre.x() - 60, centre.y())));
    // A value outside a new range is pulled to its end.
    dial.SetValue(500);
    // The 500 set under range 0..100 was kept unclamped; after the new range 0..200 it reads 200,
    // not 100.
    dial.SetRange(0, 200);
    EXPECT_EQ(dial.Value(), 200);
}

TEST(Dial, LampAlternatesWhileConnectedAndHiddenDialShowsALargeReadout) {
    App();
    CSpeedoMeter dial;
    dial.resize(240, 240);
    // Without a connection the lamp does not advance.
    dial.NextLamp();
    EXPECT_EQ(dial.LampIndex(), CSpeedoMeter::kLampIdle);
    // In state 1 the lamp toggles between two indices, so two steps return to the first.
    dial.SetConnectionState(1);
    const int first = dial.LampIndex();
    dial.NextLamp();
    EXPECT_NE(dial.LampIndex(), first);
    dial.NextLamp();
    EXPECT_EQ(dial.LampIndex(), first);
    dial.SetConnectionState(2);
    // State 2 fixes the lamp at kLampFailed.
    EXPECT_EQ(dial.LampIndex(), CSpeedoMeter::kLampFailed);

    dial.SetDialVariable("Weight", "lbs", QColor(255, 0, 0), 2, 3);
    dial.SetValue(1234.5);
    dial.ShowDial(false);
    // The hidden dial hands its name and value to a replacement read-out with the dial's id, and
    // later SetValue calls reach it too.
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

TEST(Dial, TextsKeepClearOfEachOtherAndOfTheScaleAtEverySize) {
    App();
    CSpeedoMeter dial;
    dial.SetRange(-2000, 20000);
    dial.SetShowUnits(true);
    dial.SetDialVariable("Casing Pressure", "psi", QColor(0, 0, 255), 1, 21);
    dial.SetLoggerTexts("SN 104233", "9.6a", "2.1");
    // Small dials (the window's least height) leave out what does not fit rather than overlap it.
    for (const int side : {100, 150, 200, 240, 320, 480}) {
        // Each size is laid out again, and the boxes come from Layout without any painting.
        dial.resize(side, side);
        const CSpeedoMeter::Face face = dial.Layout();
        std::vector<std::pair<QString, QRectF>> boxes;
        for (const auto& t : face.labels) boxes.emplace_back(t.text, t.rect);
        for (const auto& t : face.texts) boxes.emplace_back(t.text, t.rect);
        boxes.emplace_back(QStringLiteral("value"), face.value);
        // Below 240 pixels texts may be dropped, so their count is only required from 240 up.
        if (side >= 240) {
            EXPECT_EQ(face.texts.size(), 4u) << "brand, serial number, versions and variable";
        }
        // Each box must lie inside the widget, and each pair (i, j) with j > i must not intersect,
        // so n boxes make n(n-1)/2 checks.
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_TRUE(QRectF(dial.rect()).contains(boxes[i].second))
                << side << " " << boxes[i].first.toStdString();
            for (std::size_t j = i + 1; j < boxes.size(); ++j)
                EXPECT_FALSE(boxes[i].second.intersects(boxes[j].second))
                    << side << ": " << boxes[i].first.toStdString() << " / " << boxes[j].first.toStdString();
        }
    }
}

TEST(Dial, HiddenDialLeavesOnlyTheLargeReadoutWithItsWholeValue) {
    App();
    CSpeedoMeter dial;
    dial.resize(220, 220);
    dial.SetRange(0, 20000);
    dial.SetDialVariable("Weight", "lbs", QColor(255, 0, 0), 2, 3);
    dial.SetValue(12345.67);
    dial.ShowDial(false);
    QApplication::processEvents();
    CDigitalDisplay* big = dial.Replacement();
    // The value 12345.67 must fit the value area whole rather than be clipped.
    const QRect area = big->ValueArea();
    EXPECT_TRUE(area.contains(big->ValueTextRect())) << "the value is drawn whole";
    // Below the read-out nothing of the dial's scale or ring is painted.
    const QImage img = dial.grab().toImage();
    // The face colour is the palette's Button colour; from two rows below the read-out to the
    // bottom edge, every pixel must have it.
    const QColor face = dial.palette().color(QPalette::Button);
    int other = 0;
    for (int y = big->geometry().bottom() + 2; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) other += img.pixelColor(x, y) != face;
    EXPECT_EQ(other, 0);
}

// A window that records the context-menu events that reach it.
class Window : public QWidget {
public:
    int menus = 0;

protected:
    // Accepting the event counts it only here, in the window's own handler.
    void contextMenuEvent(QContextMenuEvent* event) override {
        ++menus;
        event->accept();
    }
};

TEST(RightClick, ReadoutAndDialAskForCurveSettingsAndKeepTheEventFromTheWindow) {
    App();
    Window window;
    window.resize(500, 300);
    // The read-out spans x 10..159 and y 10..69, so the click at (60,40) hits it.
    auto* readout = new CDigitalDisplay(CDigitalDisplay::kBaseId, &window);
    readout->setGeometry(10, 10, 150, 60);
    auto* dial = new CSpeedoMeter(&window);
    dial->setGeometry(200, 10, 240, 240);
    int readoutClicks = 0;
    // The read-out reports through a callback; the dial reports through its curveSettingsRequested
    // signal, counted by the spy.
    readout->onRightClick = [&](CDigitalDisplay&) { ++readoutClicks; };
    QSignalSpy dialClicks(dial, &CSpeedoMeter::curveSettingsRequested);
    window.show();
    // As the platform delivers a click: press, the context-menu event, release.
    QTest::mouseClick(window.windowHandle(), Qt::RightButton, Qt::NoModifier, QPoint(60, 40));
    // Clicking through the window handle goes the platform's way, so press, context-menu event and
    // release follow as for a real click; (320,60) lies inside the dial at 200..439 by 10..249.
    QTest::mouseClick(window.windowHandle(), Qt::RightButton, Qt::NoModifier, QPoint(320, 60));
    EXPECT_TRUE(gui_test::WaitFor([&] { return readoutClicks == 1 && dialClicks.count() == 1; }, 5));
    // The replacement of a hidden dial asks for the same.
    dial->ShowDial(false);
    // The replacement's geometry is in the dial's coordinates; adding the dial's position gives
    // window coordinates.
    const QPoint inBig = dial->Replacement()->geometry().center() + dial->pos();
    QTest::mouseClick(window.windowHandle(), Qt::RightButton, Qt::NoModifier, inBig);
    EXPECT_TRUE(gui_test::WaitFor([&] { return dialClicks.count() == 2; }, 5));
    EXPECT_EQ(readoutClicks, 1);
    // Neither child let its context-menu event reach the window.
    EXPECT_EQ(window.menus, 0);
    // (480,280) lies right of the read-out and below the dial's bottom row 249, so only the window
    // receives it.
    QTest::mouseClick(window.windowHandle(), Qt::RightButton, Qt::NoModifier, QPoint(480, 280));
    EXPECT_EQ(window.menus, 1) << "the window's own area";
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
        // Gradient returns the top and bottom colours as a pair; the grabbed image's top and
        // bottom pixels in column 1 must match them within the default tolerance of 4.
        EXPECT_EQ(label.Gradient(), std::make_pair(c.top, c.bottom));
        const QImage img = label.grab().toImage();
        EXPECT_TRUE(Near(img.pixelColor(1, 0), c.top)) << img.pixelColor(1, 0).name().toStdString();
        EXPECT_TRUE(Near(img.pixelColor(1, img.height() - 1), c.bottom));
    }
    std::vector<std::pair<bool, int>> clicks;
    label.onClick = [&](bool connected, int command) { clicks.emplace_back(connected, command); };
    // Whatever command id is set is handed back unchanged with each click.
    label.SetCommandId(32772);
    label.SetState(CDownloadLabel::kConnected);
    QTest::mouseClick(&label, Qt::LeftButton);
    label.SetState(CDownloadLabel::kFailed);
    QTest::mouseClick(&label, Qt::LeftButton);
    // The click when connected reports true and the click after failure reports false, both with
    // the same id.
    EXPECT_EQ(clicks, (std::vector<std::pair<bool, int>>{{true, 32772}, {false, 32772}}));
}
