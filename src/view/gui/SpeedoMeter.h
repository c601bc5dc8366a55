#pragma once
// CSpeedoMeter: the analog dial of the job's dial variable: a scale of 101 ticks, the variable's
// name, the logger's brand, serial number and versions, a needle, the value in digit images and a
// connection lamp that alternates with every record. The scale and texts are drawn once into a
// cached background and redrawn only when the range, the variable or the size changes. Hidden, it
// is replaced by a large read-out. SetValue may come from the acquisition thread.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QRectF>
#include <QWidget>
#include <mutex>
#include <string>
#include <vector>

class CDigitalDisplay;
class CFrameUpdate;

class CSpeedoMeter : public QWidget {
    Q_OBJECT
public:
    static constexpr int kId = 1661;
    static constexpr double kStartAngle = 2.0707963267948966;  // pi/2 + 0.5
    static constexpr double kSweep = 5.283185307179586;        // 2 pi - 1
    static constexpr int kGlyphs = 13;                         // 0-9, ".", " ", "-"
    enum Lamp { kLampIdle = 0, kLampFailed = 2, kLampOn = 3, kLampOnAlt = 4 };

    explicit CSpeedoMeter(QWidget* parent = nullptr);

    void SetRange(double min, double max);
    // Any thread.
    void SetValue(double v);
    void SetDialVariable(const std::string& name, const std::string& unit, QColor color, int precision,
                         int loggerVariable);
    void SetShowUnits(bool on);
    void SetLoggerTexts(const std::string& serial, const std::string& firmware, const std::string& fpga);
    // The firmware version the dial shows.
    std::string FirmwareText() const;
    // 0 none, 1 connected, 2 failed; sets the lamp accordingly.
    void SetConnectionState(int state);
    // A record arrived: the lamp alternates while connected. Any thread.
    void NextLamp();
    // Off: the large read-out takes the dial's place.
    void ShowDial(bool on);

    bool DialShown() const { return dialShown_; }
    double Value() const;
    double Min() const { return min_; }
    double Max() const { return max_; }
    int LampIndex() const;
    CDigitalDisplay* Replacement() const { return replacement_; }
    // The repaints values and lamp steps asked for (tests: they follow frames, not records).
    const CFrameUpdate& Repaints() const { return *repaint_; }
    // The value's angle on the scale (radians, y downward).
    double AngleOf(double v) const;
    static double TickAngle(int k) { return kStartAngle + k * kSweep / 100.0; }

    // One text on the dial's face and where it goes.
    struct FaceText {
        QString text;
        QFont font;
        QColor colour;
        QRectF rect;
    };
    // Where everything on the face goes for the current size, range and texts. Fonts follow the
    // dial's size, so the texts keep clear of each other and of the scale on a small dial too.
    struct Face {
        QPointF centre;
        double radius = 0;             // the scale's outer edge
        double tickUnit = 0;           // the height of "2000" in the scale's font
        std::vector<FaceText> labels;  // the scale's eleven numbers
        std::vector<FaceText> texts;   // brand, serial number, versions, variable
        QRectF value;                  // the digit images of the widest value
    };
    Face Layout() const;

signals:
    // Right click on the dial or its replacement read-out: the dial variable's curve settings
    // (message 2046).
    void curveSettingsRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // A new palette (View > Theme) draws the cached background again.
    void changeEvent(QEvent* event) override;
    // A right click on the dial asks for the dial variable's curve settings, as the read-outs do.
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    Face LayoutLocked() const;
    void DrawBackground(const Face& face);
    void PlaceReplacement();
    void RequestRepaint();

    mutable std::mutex lock_;
    double min_ = 0;
    double max_ = 200.0;
    double value_ = 0;
    std::string name_;
    std::string unit_;
    QColor color_ = Qt::black;
    int precision_ = 1;
    int loggerVariable_ = 0;
    bool showUnits_ = false;
    std::string serial_, firmware_, fpga_;
    int connection_ = 0;
    int lamp_ = kLampIdle;
    bool dialShown_ = true;
    QPixmap background_;
    Face face_;  // the layout the background was drawn with
    bool redraw_ = true;
    CDigitalDisplay* replacement_ = nullptr;
    CFrameUpdate* repaint_;
};
