#pragma once
// The readers-writer gate of a chart data set, with its schedule of deferred window messages.
//
// Writers (appending a record, clearing, adding or removing a series, changing the average window)
// are exclusive: against each other and against readers. Readers (the plotters) may be several;
// a reader yields between two records, so that an arriving record never waits for a long redraw:
// when a writer is waiting, the yielding reader steps aside until the writer has left. A writer
// that is waiting holds new readers back, so appends are never starved by painting.
//
// Every wait also ends when the stop event fires (the process-wide one by default): the waiting
// operation then reports failure and the caller gives up its step.
//
// Window messages that must not run while a plotter is inside (the view's "Clear Chart") are
// scheduled instead of sent; the schedule is sent, in order and one item at a time, as soon as no
// reader is inside: when the last reader leaves, or when a writer leaves with no reader inside.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/Event.h"

namespace Graph {

// A window message whose sending was deferred while painters were inside the data set.
struct ScheduleItem {
    void* target = nullptr;  // the receiving window
    unsigned message = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
    friend bool operator==(const ScheduleItem&, const ScheduleItem&) = default;
};

class CBunchGate {
public:
    // Sends one item synchronously (the chart control: a blocking call on the window's thread).
    using Sender = std::function<void(const ScheduleItem&)>;

    explicit CBunchGate(platform::Event& stop);
    CBunchGate(const CBunchGate&) = delete;
    CBunchGate& operator=(const CBunchGate&) = delete;

    // Writer enter: holds new readers back, waits for the other writer and for every reader inside
    // to leave or yield. False when the stop event ended the wait (the caller is then outside).
    bool WriterEnter();
    // Writer leave: lets readers (and the next writer) in, then sends the schedule when no reader
    // is inside.
    void WriterLeave();

    // Reader enter: waits while a writer holds or waits for the data set. False on stop.
    bool ReaderEnter();
    // Between two records: steps aside while a writer is waiting and comes back after it has left.
    // False on stop; the reader is then outside the gate already (no ReaderLeave).
    bool ReaderYield();
    // Reader leave: the last reader out sends the schedule.
    void ReaderLeave();

    // The view's deferred message: scheduled while readers are inside, sent at once otherwise.
    void ScheduleOrSend(const ScheduleItem& item);
    // Sends the scheduled items unless readers are inside.
    void SendSchedule();
    void SetSender(Sender sender);

    // Readers inside, counting those that stepped aside for a writer.
    int Readers() const;
    // False while a writer holds (or waits for) the data set or the schedule is being sent.
    bool Idle() const { return idle_.load(std::memory_order_acquire); }
    std::size_t ScheduledCount() const;

private:
    bool WaitFor(platform::Event& gate);
    void UpdateIdle();               // under m_
    void ReaderOut(bool wasActive);  // readers - 1 (and active - 1), then the schedule

    platform::Event& stop_;
    mutable std::mutex m_;
    int readers_ = 0;      // readers inside, parked ones included
    int active_ = 0;       // readers inside and not parked in a yield
    bool writer_ = false;  // a writer holds the data set or waits for the readers to step aside
    bool sending_ = false;
    std::atomic<bool> idle_{true};
    // Manual-reset, both signalled at first. noReaders: no active reader; writerIdle: no writer.
    platform::Event noReaders_{platform::Event::ResetMode::Manual, true};
    platform::Event writerIdle_{platform::Event::ResetMode::Manual, true};
    std::deque<ScheduleItem> schedule_;
    Sender sender_;
};

// Scoped reader access: enters on construction, leaves on destruction.
class CReaderScope {
public:
    explicit CReaderScope(CBunchGate& gate) : gate_(gate), inside_(gate.ReaderEnter()) {}
    ~CReaderScope() {
        if (inside_) gate_.ReaderLeave();
    }
    CReaderScope(const CReaderScope&) = delete;
    CReaderScope& operator=(const CReaderScope&) = delete;
    bool Inside() const { return inside_; }
    // False when the stop event fired; the scope is then outside.
    bool Yield() { return inside_ && (inside_ = gate_.ReaderYield()); }

private:
    CBunchGate& gate_;
    bool inside_;
};

// Scoped writer access.
class CWriterScope {
public:
    explicit CWriterScope(CBunchGate& gate) : gate_(gate), inside_(gate.WriterEnter()) {}
    ~CWriterScope() {
        if (inside_) gate_.WriterLeave();
    }
    CWriterScope(const CWriterScope&) = delete;
    CWriterScope& operator=(const CWriterScope&) = delete;
    bool Inside() const { return inside_; }

private:
    CBunchGate& gate_;
    bool inside_;
};

}  // namespace Graph
