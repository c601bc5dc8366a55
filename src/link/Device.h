#pragma once
// A byte-stream device: opens a channel, reads and writes raw bytes with time-outs and keeps its
// last error. Read and Write return a positive byte count, 0 at end of data or when the peer
// closed, -1 on error (see GetError) and -2 when the device is paused or stopped (no error).
//
// The owner's reader thread opens, reads and closes the device; other threads call only Cancel,
// Pause, Resume, GetError and GetOptions (and Write, on a TCP device).
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "link/DeviceOptions.h"

class CDevice {
public:
    enum State : int { kOpen = 0, kClosed = 1, kPaused = 2 };
    // The error code of a read or write on a device that is not open.
    static constexpr std::int32_t kInvalidHandleCode = 6;
    // The code Cancel is given when the owner stops the device (the driver's stop, an abandoned open).
    static constexpr std::int32_t kCancelledCode = 1;

    explicit CDevice(const DeviceOptions& options);
    virtual ~CDevice();
    CDevice(const CDevice&) = delete;
    CDevice& operator=(const CDevice&) = delete;

    // Opens the channel; on failure also copies the error into out.
    virtual bool Open(platform::ErrorRecord& out) = 0;
    virtual void Close() = 0;
    virtual int Read(void* buffer, int length);
    virtual int Write(const void* buffer, int length);
    virtual bool IsFileSource() const { return false; }
    // Whether the driver's reader may wait for room in its queue instead of dropping the oldest
    // records: a file, and a peer that flow control holds back (TCP), lose nothing by waiting; a
    // serial line's or a broker client's buffer would overflow instead.
    virtual bool HoldsBackWhenFull() const { return IsFileSource(); }
    // Whether a read of 0 bytes only means that nothing arrived within the read time-out (the
    // reader then reads again) rather than the end of the input.
    virtual bool CanRetryWhenIdle() const { return false; }
    // Called from another thread to end a blocked or later Read.
    virtual void Cancel(int code);
    virtual bool PrepareWait() { return true; }
    // 0 when a character arrived, 1 on error or when none did.
    virtual int WaitForData() { return 1; }
    virtual bool Pause() { return false; }
    virtual bool Resume() { return false; }

    const DeviceOptions& GetOptions() const { return *options_; }
    platform::ErrorRecord GetError() const;
    void SetReadTimeout(int ms) { readTimeout_ = ms; }
    void SetWriteTimeout(int ms) { writeTimeout_ = ms; }
    int ReadTimeout() const { return readTimeout_; }
    int WriteTimeout() const { return writeTimeout_; }

    bool EndOfData() const { return endOfData_; }
    int GetState() const { return state_; }
    int CancelCode() const { return cancelCode_; }
    std::uint64_t BytesRead() const { return bytesRead_; }
    // Records a failure (used by the device and by a driver that refuses the peer).
    void SetError(std::int32_t code, std::string message);

protected:
    // Closes the handle if one is open.
    void CloseHandle();

    std::unique_ptr<DeviceOptions> options_;
    std::atomic<bool> endOfData_{false};
    std::atomic<int> state_{kClosed};
    std::atomic<int> readTimeout_{1000};
    std::atomic<int> writeTimeout_{500};
    std::atomic<int> handle_{-1};
    std::atomic<int> cancelCode_{0};
    std::atomic<std::uint64_t> bytesRead_{0};

private:
    platform::SharedErrorRecord error_;
};
