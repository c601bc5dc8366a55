#pragma once
// CDigitalDisplay: the read-out of one variable beside the chart: its name and unit over its
// latest value, painted in the alarm colours (blinking red while in alarm, green in range when
// wanted). Values may come from any thread; painting runs on the GUI thread under the display's
// own lock. Left click opens the display's command menu, right click (the context-menu event) the
// curve settings; both are handed to the owner through callbacks.
#include <QColor>
#include <QFont>
#include <QWidget>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>

class CFrameUpdate;

class CDigitalDisplay : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBaseId = 1032;  // + column
    static constexpr int kDialId = 1662;  // the one that replaces the dial

    CDigitalDisplay(int id, QWidget* parent = nullptr);

    void SetName(const std::string& name);
    void SetUnit(const std::string& unit);
    // Any thread: stores the value; the value area shows the latest one at the next frame.
    void SetValue(double v);
    void SetColor(QColor color);
    void SetPrecision(int precision);
    void SetZeroOffset(double offset);
    void SetAveraged(bool on);
    void SetAlarmState(int state);
    void SetGreenInRange(bool on);
    // Large fonts (two per row); ownFonts: the much larger set of the dial's replacement.
    void SetLarge(bool large, bool ownFonts = false);
    void SetCustom(bool on) { custom_ = on; }
    void SetLoggerVariable(int v) { loggerVariable_ = v; }

    int Id() const { return id_; }
    std::string Name() const;
    std::string Unit() const;
    double Value() const;
    double ZeroOffset() const;
    int Precision() const;
    int AlarmState() const { return alarmState_.load(); }
    bool GreenInRange() const { return greenInRange_.load(); }
    bool IsCustom() const { return custom_; }
    int LoggerVariable() const { return loggerVariable_; }
    bool Large() const { return large_; }
    // The colours the last paint chose.
    QColor Background() const;
    QColor Foreground() const;
    // The series colour.
    QColor Color() const;
    // The text the value area shows, and where it is drawn (inside the value area: a value that
    // would not fit is shown in a smaller font).
    QString ValueText() const;
    QRect ValueTextRect() const;
    QRect ValueArea() const;

    // The blink phase, set by the alarm blinker so that every read-out in alarm blinks in step.
    void SetBlinkPhase(bool on) { blinkPhase_ = on; }
    bool BlinkPhase() const { return blinkPhase_.load(); }

    // Claimed while a menu or dialog of this display is open (false when one already is).
    bool TryClaimMenu();
    void ReleaseMenu() { menuBusy_ = false; }

    // The repaints the values asked for (tests: they follow frames, not values).
    const CFrameUpdate& ValueRepaints() const { return *valueRepaint_; }
    // The value text the last paint drew.
    QString PaintedValueText() const;

    std::function<void(CDigitalDisplay&, QPoint globalPos)> onLeftClick;
    std::function<void(CDigitalDisplay&)> onRightClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // Under lock_.
    QRect TitleRect() const {
        EnsureGeometry();
        return titleRect_;
    }
    QRect ValueRect() const {
        EnsureGeometry();
        return valueRect_;
    }
    // Fonts and rectangles follow the size and the font set: worked out again after a resize or
    // a change of the font set (a hidden widget gets its resize event only when shown), never
    // per value. Under lock_.
    void EnsureGeometry() const;
    QFont ValueFont(bool italic) const;
    QFont FittedValueFont(const QString& text) const;

    const int id_;
    mutable std::mutex lock_;
    std::string name_;
    std::string unit_;
    QColor color_ = Qt::black;
    int precision_ = 1;
    double value_ = 0;
    double zeroOffset_ = 0;
    bool averaged_ = false;
    std::atomic<int> alarmState_{0};
    std::atomic<bool> greenInRange_{false};
    std::atomic<bool> blinkPhase_{false};
    bool large_ = false;
    bool ownFonts_ = false;
    bool custom_ = false;
    int loggerVariable_ = 0;
    QColor background_;
    QColor foreground_;
    std::atomic<bool> menuBusy_{false};
    mutable QFont titleFont_;
    mutable QRect titleRect_;
    mutable QRect valueRect_;
    mutable QSize geometryFor_{-1, -1};  // the size the above were worked out for; -1: again
    // The fitted value font of the last text shape (digits alike), reused while the shape and
    // the size stay the same.
    mutable QString fittedShape_;
    mutable QFont fittedFont_;
    QString paintedValue_;
    CFrameUpdate* valueRepaint_;
};
