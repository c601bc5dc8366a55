/*
 * Runs the alarm evaluation on its own thread, fed by OnHeader and OnRecord from other threads.
 * The thread waits on three events: stop, a new record and a new header. Its timeout is the
 * current beep period, so it also wakes up to beep when no data arrives. All state shared with
 * callers sits under mutex_. Hooks (beep, live link, report, clock) are called outside the lock,
 * and any hook left empty gets a do-nothing default so that a test can replace them.
 */
#include "view/AlarmMonitor.h"

#include <chrono>
#include <utility>

namespace view {

CAlarmMonitor::CAlarmMonitor(IAlarmSink& sink, Hooks hooks) : sink_(sink), hooks_(std::move(hooks)) {
    // Run calls every hook unchecked, and an empty std::function would throw on call.
    if (!hooks_.beep) hooks_.beep = [] {};
    if (!hooks_.liveLink) hooks_.liveLink = [] { return false; };
    if (!hooks_.report) hooks_.report = [](const std::vector<int>&) { return false; };
    if (!hooks_.nowMs)
        hooks_.nowMs = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
}

CAlarmMonitor::~CAlarmMonitor() {
    Stop();
}

void CAlarmMonitor::Start() {
    // A second Start while running does nothing. stop_ is cleared so that a Start after Stop runs
    // again.
    if (thread_.joinable()) return;
    stop_.Reset();
    thread_ = std::thread([this] { Run(); });
}

void CAlarmMonitor::Stop() {
    stop_.Set();
    if (thread_.joinable()) thread_.join();
}

void CAlarmMonitor::SetSettings(AlarmSettings settings) {
    {
        std::lock_guard lock(mutex_);
        evaluator_.SetSettings(std::move(settings));
    }
    headerEvent_.Set();
}

void CAlarmMonitor::OnHeader(const JobHeader& header) {
    {
        std::lock_guard lock(mutex_);
        header_ = header;
        // A record from the old header must not be evaluated against the entries rebuilt for the
        // new one.
        haveRecord_ = false;
    }
    headerEvent_.Set();
}

void CAlarmMonitor::OnRecord(const Data& record) {
    {
        std::lock_guard lock(mutex_);
        record_ = record;
        haveRecord_ = true;
        // Records arriving faster than the thread runs collapse: with one already waiting only
        // record_ is replaced. Three records before a wake-up give one evaluation, of the last.
        if (std::exchange(recordWaiting_, true)) return;
    }
    recordEvent_.Set();
}

void CAlarmMonitor::Acknowledge(const std::string& name, bool on) {
    {
        std::lock_guard lock(mutex_);
        evaluator_.Acknowledge(name, on, sink_);
    }
    // The next evaluation runs at once, so that the beep and the report follow.
    recordEvent_.Set();
}

void CAlarmMonitor::Reset() {
    std::lock_guard lock(mutex_);
    evaluator_.Reset(sink_);
    haveRecord_ = false;
}

int CAlarmMonitor::ActiveAlarms() const {
    std::lock_guard lock(mutex_);
    return evaluator_.ActiveAlarms();
}

int CAlarmMonitor::BeepPeriod() const {
    std::lock_guard lock(mutex_);
    return evaluator_.BeepPeriod();
}

std::uint64_t CAlarmMonitor::Evaluations() const {
    std::lock_guard lock(mutex_);
    return evaluations_;
}

void CAlarmMonitor::ReportIfChanged() {
    std::vector<int> indices;
    bool state = false;
    {
        std::lock_guard lock(mutex_);
        state = evaluator_.ActiveControlAlarms() > 0;
        // Only a change in whether any control alarm is active is reported. The indices are copied
        // under the lock so the report hook runs without it.
        if (state == lastReported_) return;
        indices = evaluator_.ReportIndices();
    }
    // Only the live TCP link takes alarm states; the state stays unreported until it does.
    if (!hooks_.liveLink()) return;
    // On a failed report lastReported_ stays as it was, so the next evaluation tries again.
    if (!hooks_.report(indices)) return;
    std::lock_guard lock(mutex_);
    lastReported_ = state;
}

void CAlarmMonitor::Run() {
    // The first alarm beeps at once.
    std::int64_t lastBeep = hooks_.nowMs() - kBeepPeriodMs - 1;
    for (;;) {
        const int period = BeepPeriod();
        const int which = platform::Event::WaitAny({&stop_, &recordEvent_, &headerEvent_},
                                                   period < 0 ? platform::kInfinite : period);
        if (which == 0) return;
        if (which == 1) {
            {
                std::lock_guard lock(mutex_);
                recordWaiting_ = false;
                if (haveRecord_) evaluator_.Evaluate(record_, sink_);
            }
            ReportIfChanged();
        } else if (which == 2) {
            {
                std::lock_guard lock(mutex_);
                // The old entries' displays go back to normal: the new ones start afresh.
                evaluator_.Reset(sink_);
                evaluator_.Rebuild(header_);
            }
            ReportIfChanged();
        }
        {
            std::lock_guard lock(mutex_);
            // Counts every wake-up except stop, timeouts included.
            ++evaluations_;
        }
        const std::int64_t now = hooks_.nowMs();
        // Read again, because this pass's evaluation may have changed the period.
        if (BeepDue(BeepPeriod(), now, lastBeep)) {
            hooks_.beep();
            lastBeep = now;
        }
    }
}

}  // namespace view
