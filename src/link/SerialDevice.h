#pragma once
// A serial line (termios): 8 data bits, no parity, one stop bit, no flow control, DTR and RTS off.
// A read returns what arrived when the line has been quiet for the interval time-out after a
// character, or when the read time-out has passed since the read began (possibly 0 bytes).
#include "link/Device.h"
#include "platform/WakeFd.h"

class CSerialDevice : public CDevice {
public:
    static constexpr int kReadIntervalMs = 500;
    static constexpr int kWriteMsPerByte = 200;

    explicit CSerialDevice(const SerialOptions& options);
    ~CSerialDevice() override;

    bool Open(platform::ErrorRecord& out) override;
    void Close() override;
    int Read(void* buffer, int length) override;
    int Write(const void* buffer, int length) override;
    // A quiet line is no end: a read of 0 bytes is a time-out; a line that went away fails (-1).
    bool CanRetryWhenIdle() const override { return true; }
    // Ends a read in progress at once (with what it has, or -2 when it has nothing).
    void Cancel(int code) override;
    bool PrepareWait() override;
    int WaitForData() override;

    // Discards what is waiting in both directions.
    bool Purge();

    const SerialOptions& Options() const { return static_cast<const SerialOptions&>(GetOptions()); }

private:
    bool OpenSteps();
    bool Fail(const char* step);
    platform::WakeFd wake_;
    std::atomic<bool> stopped_{false};
};
