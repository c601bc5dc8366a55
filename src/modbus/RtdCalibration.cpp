/*
 * Runs the calibration worker's thread. Start launches Loop, which wakes once per period or at
 * once on a stop. Under the mutex it takes the task from the single request slot and resets the
 * slot to the live reading, then runs that task over a BoardClient outside the lock.
 * RequestReadPoints and RequestWrite only fill the slot, so the next tick picks them up. Stop sets
 * stop_ and waits on the same condition variable for Loop to clear running_; setting stop_ also
 * cuts short every pause the BoardClient takes through Wait.
 */
#include "modbus/RtdCalibration.h"

#include <chrono>

#include "link/SerialDevice.h"

namespace modbus::rtd {

RtdCalibrationWorker::RtdCalibrationWorker(CDevice& line, platform::IUiHost& ui, IRtdListener& listener,
                                           int periodMs)
    : line_(line), ui_(ui), listener_(listener), periodMs_(periodMs > 0 ? periodMs : 1000) {}

RtdCalibrationWorker::~RtdCalibrationWorker() {
    Stop();
}

void RtdCalibrationWorker::Start() {
    // Stopping first means Start never assigns over a joinable thread_, which std::thread answers
    // with terminate.
    Stop();
    std::lock_guard lock(m_);
    stop_ = false;
    running_ = true;
    task_ = kLive;
    thread_ = std::thread([this] { Loop(); });
}

bool RtdCalibrationWorker::Stop() {
    {
        std::lock_guard lock(m_);
        if (!thread_.joinable()) return true;
        stop_ = true;
        cv_.notify_all();
    }
    std::unique_lock lock(m_);
    // Loop clears running_ and notifies as its last step, so ended is true once it has left its
    // loop; otherwise the thread is detached and Stop returns false.
    const bool ended = cv_.wait_for(lock, std::chrono::milliseconds(kStopWaitMs), [&] { return !running_; });
    lock.unlock();
    if (ended)
        thread_.join();
    else
        thread_.detach();
    return ended;
}

bool RtdCalibrationWorker::Running() const {
    std::lock_guard lock(m_);
    return running_;
}

void RtdCalibrationWorker::RequestReadPoints() {
    std::lock_guard lock(m_);
    task_ = kReadPoints;
    table_.clear();
}

void RtdCalibrationWorker::RequestWrite(TableKind kind, std::vector<Point> points, std::uint16_t accessCode) {
    std::lock_guard lock(m_);
    task_ = kind == TableKind::Pressure ? kWritePressure : kWriteTemperature;
    table_ = std::move(points);
    accessCode_ = accessCode;
}

bool RtdCalibrationWorker::Wait(int ms) {
    std::unique_lock lock(m_);
    // True when the whole ms passed; false as soon as stop_ is set, which the BoardClient takes as
    // the order to end its exchange.
    return !cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stop_; });
}

void RtdCalibrationWorker::Loop() {
    BoardClient board(line_, [this](int ms) { return Wait(ms); });
    auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(periodMs_);
    for (;;) {
        Task task;
        std::vector<Point> table;
        std::uint16_t accessCode = 0;
        {
            std::unique_lock lock(m_);
            // Sleeps until the next tick; the predicate lets Stop end the sleep at once.
            cv_.wait_until(lock, next, [&] { return stop_; });
            if (stop_) break;
            task = task_;
            table = table_;
            accessCode = accessCode_;
            // Resetting the slot to the live reading makes each requested task run once.
            task_ = kLive;
        }
        // Ticks missed while a task ran are not made up.
        const auto now = std::chrono::steady_clock::now();
        while (next <= now) next += std::chrono::milliseconds(periodMs_);
        // Only a CSerialDevice has Purge, called before every task; other device kinds go straight
        // to the task.
        if (auto* serial = dynamic_cast<CSerialDevice*>(&line_)) serial->Purge();
        switch (task) {
            case kLive:
                RunLive(board);
                break;
            case kReadPoints:
                RunRead(board);
                break;
            case kWritePressure:
            case kWriteTemperature: {
                const TableKind kind = task == kWritePressure ? TableKind::Pressure : TableKind::Temperature;
                const WriteOutcome out = WriteTable(board, kind, table, accessCode);
                if (out.code == 0)
                    listener_.OnTableWritten(kind);
                else
                    listener_.OnTaskFailed(2, out.code, out.differing);
                break;
            }
        }
    }
    std::lock_guard lock(m_);
    running_ = false;
    cv_.notify_all();
}

void RtdCalibrationWorker::RunLive(BoardClient& board) {
    // Two attempts, half a second apart. An answer is reported at once, and an exception reply is
    // reported without a retry. Any other failure is retried once and then reported through
    // OnLiveFailed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        BoardClient::Live live;
        int exception = 0;
        const int r = board.ReadLive(live, &exception);
        if (r >= 0) {
            listener_.OnLiveValues(live);
            return;
        }
        if (r == kException) {
            // Shown, not asked: the worker goes on without waiting for the user.
            ui_.Show("An error occurred while reading modbus register #: " + std::to_string(kLiveStart) +
                         ". Detail: " + ExceptionText(exception),
                     platform::MsgIcon::Error);
            listener_.OnLiveFailed();
            return;
        }
        // A stop during the pause returns without any report.
        if (attempt == 0 && !Wait(500)) return;
    }
    listener_.OnLiveFailed();
}

void RtdCalibrationWorker::RunRead(BoardClient& board) {
    // A stop during the half-second pause skips both the read and its report.
    if (!Wait(500)) return;
    std::vector<Point> pressure, temperature;
    const int r = board.ReadTables(pressure, temperature);
    // Kind 1 marks a failed read for the listener, which gets no differing points.
    if (r < 0)
        listener_.OnTaskFailed(1, r, {});
    else
        listener_.OnPointsRead(pressure, temperature);
}

}  // namespace modbus::rtd
