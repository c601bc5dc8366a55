/*
 * Tracks which read-outs are in alarm. The list of displays and the alarmed subset share one
 * mutex. Apply sets the state on every display with the given name, adds alarmed ones without
 * duplicates and removes cleared ones. The blink timer runs only while any remain. Each Tick flips
 * the phase on all displays but repaints only the alarmed ones.
 */
#include "view/gui/DigitalAlarmThread.h"

#include <QMetaObject>
#include <QThread>
#include <algorithm>

#include "view/gui/DigitalDisplay.h"

CDigitalAlarmThread::CDigitalAlarmThread(QObject* parent) : QObject(parent) {
    timer_.setInterval(kBlinkMs);
    connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
}

void CDigitalAlarmThread::SetDisplays(std::vector<CDigitalDisplay*> displays) {
    std::lock_guard lock(mutex_);
    displays_ = std::move(displays);
}

void CDigitalAlarmThread::SetAlarmState(const std::string& name, int state, bool green) {
    // On the owning thread the state is applied at once. Otherwise it is queued there with name
    // captured by copy, since the caller's string may not outlive the call.
    if (QThread::currentThread() == thread()) {
        Apply(name, state, green);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, name, state, green] { Apply(name, state, green); }, Qt::QueuedConnection);
}

void CDigitalAlarmThread::Apply(const std::string& name, int state, bool green) {
    bool run = false;
    {
        std::lock_guard lock(mutex_);
        for (CDigitalDisplay* d : displays_) {
            // Every display bearing the name is updated, not just the first.
            if (d->Name() != name) continue;
            d->SetAlarmState(state);
            if (state == view::kAlarmNone || state == view::kAlarmAcknowledged) {
                std::erase(alarmed_, d);
                if (green != d->GreenInRange()) d->SetGreenInRange(green);
            } else if (std::find(alarmed_.begin(), alarmed_.end(), d) == alarmed_.end()) {
                alarmed_.push_back(d);
            }
        }
        run = !alarmed_.empty();
    }
    // start() is skipped while active so repeated alarms do not restart the one-second interval.
    if (run && !timer_.isActive())
        timer_.start();
    else if (!run)
        timer_.stop();
}

void CDigitalAlarmThread::Clear() {
    {
        std::lock_guard lock(mutex_);
        alarmed_.clear();
    }
    timer_.stop();
}

std::vector<CDigitalDisplay*> CDigitalAlarmThread::Alarmed() const {
    std::lock_guard lock(mutex_);
    return alarmed_;
}

void CDigitalAlarmThread::Tick() {
    std::lock_guard lock(mutex_);
    phase_ = !phase_;
    for (CDigitalDisplay* d : displays_) d->SetBlinkPhase(phase_);
    for (CDigitalDisplay* d : alarmed_) d->update();
}
