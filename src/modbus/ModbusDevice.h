#pragma once
// A Modbus RTU slave read as if it were a logger: the first Read gives a job header naming the
// acquired fields (and, merged, the logger's variables after them), every further Read one data
// line, polled once a second with Read Holding Registers. The logger-link driver's reader thread
// is the only caller of Open, Read, Poll and Close; Cancel may come from any thread.
//
// The serial line is our CSerialDevice (exclusive, the program's own open texts); libmodbus
// receives on its descriptor: it cuts the reply frame by its function code and byte count, applies
// the response and byte time-outs and checks the CRC and slave ID. Requests are our own frames.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "jobdata/JobHeader.h"
#include "link/Device.h"
#include "link/PendingText.h"
#include "modbus/ModbusProtocol.h"
#include "modbus/ModbusSettings.h"
#include "platform/PeriodicTimer.h"

typedef struct _modbus modbus_t;

namespace modbus {

class CSensorCalibrationStravikDriver;
class ModbusSerialLine;

class CModbusDevice : public CDevice {
public:
    static constexpr int kReadTimeoutMs = 2000;  // for the whole reply to arrive
    static constexpr int kByteTimeoutMs = 500;   // between two bytes of one reply
    static constexpr int kPeriodMs = 1000;       // one poll a second
    static constexpr int kHeaderWaitMs = 5000;   // for the merged logger's header
    static constexpr int kRecordWaitMs = 2000;   // for the merged logger's next record

    explicit CModbusDevice(const ModbusSettings& settings);
    ~CModbusDevice() override;

    // Opens the serial line, builds the requests and starts the timer. A merged logger is
    // connected by the first Read (on the reader thread, never the caller's).
    bool Open(platform::ErrorRecord& out) override;
    void Close() override;
    // The header text first, then one data line per call (pieces of at most length bytes).
    int Read(void* buffer, int length) override;
    void Cancel(int code) override;

    // One polling cycle: appends one value per acquired field, each followed by a blank. 1 when
    // at least one request was answered and decoded, 0 on a time-out or when none was, negative
    // on a failure of the line (error set) or -2 when cancelled.
    int Poll(std::string& line);

    const ModbusSettings& Settings() const { return settings_; }
    const std::vector<ModbusRequest>& Requests() const { return requests_; }
    // The header as built by the first Read.
    const JobHeader& Header() const { return header_; }

private:
    int Fail(std::int32_t code, const std::string& text);
    bool BuildHeader();
    int NextLine(std::string& out);

    ModbusSettings settings_;
    std::vector<ModbusField> acquired_;
    std::vector<ModbusRequest> requests_;
    std::vector<FieldValue> values_;
    std::unique_ptr<ModbusSerialLine> serial_;
    modbus_t* ctx_ = nullptr;
    std::unique_ptr<CSensorCalibrationStravikDriver> logger_;
    std::mutex loggerMutex_;  // Cancel reaches the logger link from other threads
    platform::PeriodicTimer timer_;
    std::atomic<bool> stopped_{false};
    bool headerSent_ = false;
    JobHeader header_;
    CPendingText pending_;  // text not yet handed out
};

}  // namespace modbus
