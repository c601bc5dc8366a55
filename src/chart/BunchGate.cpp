#include "chart/BunchGate.h"

#include <utility>

namespace Graph {

CBunchGate::CBunchGate(platform::Event& stop) : stop_(stop) {}

bool CBunchGate::WaitFor(platform::Event& gate) {
    // The gate comes first: when it is open, the step goes on even after the stop event.
    return platform::Event::WaitAny({&gate, &stop_}) == 0;
}

void CBunchGate::UpdateIdle() {
    idle_.store(!writer_ && !sending_, std::memory_order_release);
}

bool CBunchGate::WriterEnter() {
    for (;;) {
        {
            std::lock_guard lock(m_);
            if (!writer_) {
                writer_ = true;
                writerIdle_.Reset();
                UpdateIdle();
                if (active_ == 0) return true;  // the common case: nobody drawing
                break;
            }
        }
        if (!WaitFor(writerIdle_)) return false;  // another writer is inside
    }
    for (;;) {
        {
            std::lock_guard lock(m_);
            if (active_ == 0) return true;
        }
        if (!WaitFor(noReaders_)) break;
    }
    // Stopped while readers were still inside: give the claim back.
    {
        std::lock_guard lock(m_);
        if (active_ == 0) return true;
        writer_ = false;
        writerIdle_.Set();
        UpdateIdle();
    }
    SendSchedule();
    return false;
}

void CBunchGate::WriterLeave() {
    bool send = false;
    {
        std::lock_guard lock(m_);
        writer_ = false;
        writerIdle_.Set();
        UpdateIdle();
        send = !schedule_.empty() && readers_ == 0;
    }
    if (send) SendSchedule();
}

bool CBunchGate::ReaderEnter() {
    for (;;) {
        if (!WaitFor(writerIdle_)) return false;
        std::lock_guard lock(m_);
        // A writer that claimed the data set after the wait ended holds this reader back.
        if (!writer_) {
            ++readers_;
            if (active_++ == 0) noReaders_.Reset();
            return true;
        }
    }
}

bool CBunchGate::ReaderYield() {
    if (idle_.load(std::memory_order_acquire)) return true;  // the common case: no writer
    {
        std::lock_guard lock(m_);
        if (!writer_) return true;  // only the schedule is being sent
        if (--active_ == 0) noReaders_.Set();
    }
    for (;;) {
        if (!WaitFor(writerIdle_)) {
            ReaderOut(false);
            return false;
        }
        std::lock_guard lock(m_);
        if (!writer_) {
            if (active_++ == 0) noReaders_.Reset();
            return true;
        }
    }
}

void CBunchGate::ReaderLeave() {
    ReaderOut(true);
}

void CBunchGate::ReaderOut(bool wasActive) {
    {
        std::lock_guard lock(m_);
        --readers_;
        // noReaders is set before the schedule is sent: a sent message that enters as a writer
        // (clearing the chart) must not wait for the reader that is sending it.
        if (wasActive && --active_ == 0) noReaders_.Set();
    }
    SendSchedule();
}

void CBunchGate::ScheduleOrSend(const ScheduleItem& item) {
    Sender sender;
    {
        std::lock_guard lock(m_);
        if (readers_ > 0 || sending_ || !schedule_.empty() || !sender_) {
            // Behind the readers, or behind items already waiting: order is kept.
            schedule_.push_back(item);
        } else {
            sender = sender_;
        }
    }
    if (sender)
        sender(item);
    else
        SendSchedule();
}

void CBunchGate::SendSchedule() {
    for (;;) {
        ScheduleItem item;
        Sender sender;
        {
            std::lock_guard lock(m_);
            // A nested call from inside the sender returns here; the running loop goes on.
            if (sending_ || readers_ > 0 || schedule_.empty() || !sender_) return;
            item = schedule_.front();
            schedule_.pop_front();
            sending_ = true;
            UpdateIdle();
            sender = sender_;
        }
        // Outside the lock: the receiver may enter this data set. The flag drops even when the
        // receiver throws.
        struct Done {
            CBunchGate& gate;
            ~Done() {
                std::lock_guard lock(gate.m_);
                gate.sending_ = false;
                gate.UpdateIdle();
            }
        } done{*this};
        sender(item);
    }
}

void CBunchGate::SetSender(Sender sender) {
    {
        std::lock_guard lock(m_);
        sender_ = std::move(sender);
    }
    SendSchedule();
}

int CBunchGate::Readers() const {
    std::lock_guard lock(m_);
    return readers_;
}

std::size_t CBunchGate::ScheduledCount() const {
    std::lock_guard lock(m_);
    return schedule_.size();
}

}  // namespace Graph
