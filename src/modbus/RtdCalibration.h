#pragma once
// The board calibration dialog's worker without its window: once a second it reads the board's
// live values, and on request reads both tables or writes one of them. Results go to an
// IRtdListener on the worker thread (the dialog marshals them to its own); the one message box the
// worker shows itself, a live read answered with an exception, goes through the IUiHost and holds
// the worker until it is closed.
//
// Requests: one slot. A task asked for while another waits replaces it (the dialog disables its
// buttons while a task runs, so this only happens with a capture starting over); the live reading
// runs on every tick that has no task to do.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "modbus/RtdBoard.h"
#include "platform/UiHost.h"

class CDevice;

namespace modbus::rtd {

class IRtdListener {
public:
    virtual ~IRtdListener() = default;
    // A read (kind 1) or write (kind 2) failed with code; differing lists the points whose
    // read-back differs after a write.
    virtual void OnTaskFailed(int kind, int code, const std::vector<int>& differing) = 0;
    virtual void OnLiveValues(const BoardClient::Live& live) = 0;
    virtual void OnLiveFailed() = 0;
    virtual void OnPointsRead(const std::vector<Point>& pressure, const std::vector<Point>& temperature) = 0;
    virtual void OnTableWritten(TableKind kind) = 0;
};

class RtdCalibrationWorker {
public:
    enum Task { kLive = 0, kReadPoints = 1, kWritePressure = 2, kWriteTemperature = 3 };
    static constexpr int kStopWaitMs = 5000;

    // line: the open serial line, used only by the worker while it runs; all three outlive it.
    RtdCalibrationWorker(CDevice& line, platform::IUiHost& ui, IRtdListener& listener, int periodMs = 1000);
    ~RtdCalibrationWorker();
    RtdCalibrationWorker(const RtdCalibrationWorker&) = delete;
    RtdCalibrationWorker& operator=(const RtdCalibrationWorker&) = delete;

    // Starts the thread (stopping a running one first) with the live task; the first tick comes
    // one period later.
    void Start();
    // Ends the thread: its waits are woken at once, a request on the line ends within its
    // time-out. False when it did not end within kStopWaitMs (it is then left to end by itself).
    bool Stop();
    bool Running() const;

    void RequestReadPoints();
    // points: the table to write (11 pressure or 3 temperature points); accessCode: the board's
    // code, which unlocks and locks its calibration block.
    void RequestWrite(TableKind kind, std::vector<Point> points, std::uint16_t accessCode);

private:
    void Loop();
    // Waits ms unless a stop comes first.
    bool Wait(int ms);
    void RunLive(BoardClient& board);
    void RunRead(BoardClient& board);

    CDevice& line_;
    platform::IUiHost& ui_;
    IRtdListener& listener_;
    int periodMs_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    bool stop_ = false;
    bool running_ = false;
    Task task_ = kLive;
    std::vector<Point> table_;
    std::uint16_t accessCode_ = 0;
    std::thread thread_;
};

}  // namespace modbus::rtd
