#pragma once
// Bench instruments on serial lines: a digital pressure gauge, a digital multimeter on a 4-20 mA
// output and a temperature meter. Each turns a request for its current value into the
// instrument's own command and reply and returns one number.
//
// A meter is used by one thread at a time (Open and Initialize on the thread that opens the
// calibration source, each ReadData on a thread of its own); Cancel and GetError may come from any
// thread. The diagnostic log is shared by all meters.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "link/DeviceOptions.h"
#include "platform/ErrorRecord.h"

class CSerialDevice;
class CSimpleLogFile;

namespace calibration {

class CMeter {
public:
    static constexpr int kBaudRate = 9600;
    static constexpr int kReadTimeoutMs = 700;       // one device read
    static constexpr int kResponseBufferSize = 128;  // the caller's response buffer
    static constexpr int kMaxResponseBytes = 127;    // what one exchange may receive
    static constexpr int kResponseTimeoutMs = 1000;  // for the whole response
    static constexpr unsigned char kNoDelimiter = 0xFF;

    // log may be null (nothing is logged).
    CMeter(std::string port, CSimpleLogFile* log);
    virtual ~CMeter();
    CMeter(const CMeter&) = delete;
    CMeter& operator=(const CMeter&) = delete;

    // Opens the port at 9600 baud with a 700 ms read time-out; false with the device's error.
    bool Open(platform::ErrorRecord& out);
    void Close();
    // Ends an exchange in progress (it fails) and every later one.
    void Cancel();

    // Identifies and sets up the instrument.
    virtual bool Initialize() = 0;
    // Writes the read command into buffer (size bytes); returns its length in bytes.
    virtual int GetReadCommand(unsigned char* buffer, int size) = 0;
    // The current reading (psi, mA or degrees Celsius).
    virtual bool ReadData(double& out) = 0;

    // The common exchange: writes the command, then collects the response into response (128
    // bytes) until it is complete by the delimiter (kNoDelimiter: none) and the echo rule. Returns
    // the number of response bytes moved to the start of response, or -1 with the error set.
    int SendCommand(const void* command, int count, unsigned char delimiter, unsigned char* response,
                    bool echo);

    platform::ErrorRecord GetError() const { return error_.Get(); }
    const std::string& Port() const { return options_.portName; }
    // The meter's name in reports ("pressure", "voltage", "temp").
    virtual const char* Kind() const = 0;
    // The unit of ReadData's value.
    virtual const char* Unit() const = 0;

protected:
    bool Fail(std::int32_t code, std::string text);
    void Log(const std::string& text);
    void LogBytes(const void* data, std::size_t length);
    bool Purge();
    int DeviceRead(void* buffer, int length);
    int DeviceWrite(const void* buffer, int length);
    void CopyDeviceError();

    SerialOptions options_;
    CSimpleLogFile* log_;
    std::unique_ptr<CSerialDevice> device_;
    std::atomic<bool> cancelled_{false};

private:
    platform::SharedErrorRecord error_;
};

class CPressureMeter : public CMeter {
public:
    using CMeter::CMeter;
    bool Initialize() override;
    int GetReadCommand(unsigned char* buffer, int size) override;
    bool ReadData(double& out) override;
    const char* Kind() const override { return "pressure"; }
    const char* Unit() const override { return "psi"; }
};

class CVoltageMeter : public CMeter {
public:
    static constexpr int kSettleMs = 300;  // after the set-up commands
    using CMeter::CMeter;
    bool Initialize() override;
    int GetReadCommand(unsigned char* buffer, int size) override;
    bool ReadData(double& out) override;
    const char* Kind() const override { return "voltage"; }
    const char* Unit() const override { return "mA"; }
    // The range command sent after the identification (the 5491B has the 0.05 A range).
    const std::string& RangeCommand() const { return range_; }

private:
    std::string range_;
};

class CTempMeter : public CMeter {
public:
    static constexpr int kReplyBytes = 16;
    using CMeter::CMeter;
    bool Initialize() override;
    int GetReadCommand(unsigned char* buffer, int size) override;
    bool ReadData(double& out) override;
    const char* Kind() const override { return "temp"; }
    const char* Unit() const override { return "C"; }
};

// The gauge's reading in its reply text ("...:MRMD:<value>:<unit>"): psi, or false with the error.
bool ParsePressureReply(const std::string& reply, double& psi, std::string& error);
// The multimeter's answer after the echo (amperes, leading blanks allowed) in milliamperes, or
// false with the error.
bool ParseCurrentReply(const std::string& reply, double& milliamperes, std::string& error);
// The value of a temperature meter's 16-byte reply (bytes 3 to 5: flags, high, low).
double DecodeTemperature(const unsigned char* reply);

// A meter of the given kind ("pressure", "voltage", "temp"), or nothing.
std::unique_ptr<CMeter> MakeMeter(const std::string& kind, const std::string& port, CSimpleLogFile* log);

// "Could not open port: %s. (%s)".
std::string OpenPortMessage(const std::string& port, const std::string& details);

}  // namespace calibration
