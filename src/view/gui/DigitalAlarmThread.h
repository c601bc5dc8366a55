#pragma once
// CDigitalAlarmThread: shows the alarm monitor's verdicts on the read-outs and blinks the ones in
// alarm once a second. The monitor calls SetAlarmState on its own thread; the change is carried
// to the GUI thread, which owns the displays and the blink timer (Qt repaints only there).
#include <QObject>
#include <QTimer>
#include <mutex>
#include <string>
#include <vector>

#include "view/AlarmRules.h"

class CDigitalDisplay;

class CDigitalAlarmThread : public QObject, public view::IAlarmSink {
    Q_OBJECT
public:
    static constexpr int kBlinkMs = 1000;

    explicit CDigitalAlarmThread(QObject* parent = nullptr);
    // The displays whose alarms this shows (the grid and the dial's replacement).
    void SetDisplays(std::vector<CDigitalDisplay*> displays);
    // Any thread.
    void SetAlarmState(const std::string& name, int state, bool green) override;
    // Recording stopped: nothing blinks any more.
    void Clear();

    bool Blinking() const { return timer_.isActive(); }
    std::vector<CDigitalDisplay*> Alarmed() const;
    // The phase the read-outs in alarm show now (toggled once a second).
    bool BlinkPhase() const {
        std::lock_guard lock(mutex_);
        return phase_;
    }

private:
    void Apply(const std::string& name, int state, bool green);
    void Tick();

    mutable std::mutex mutex_;
    std::vector<CDigitalDisplay*> displays_;
    std::vector<CDigitalDisplay*> alarmed_;
    QTimer timer_;
    bool phase_ = false;
};
