/*
 * Makes a Modbus RTU slave read like a logger's text stream. Open opens the serial line, creates a
 * libmodbus context that only receives on that line's descriptor, builds the request frames and
 * starts a one-second timer. Read hands out pending text: first the header from BuildHeader, then
 * one line per item from NextLine, which waits for the timer, stamps the time, runs Poll over
 * every request and, with a merged Stravik logger, appends that logger's record. Cancel sets
 * stopped_ and stops the timer, so blocking steps on the reader thread end in -2. Close releases
 * the logger, then the context, then the line.
 */
#include "modbus/ModbusDevice.h"

#include <modbus.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "jobdata/HeaderText.h"
#include "link/SerialDevice.h"
#include "modbus/StravikCollector.h"
#include "platform/Numbers.h"
#include "platform/SystemError.h"

namespace modbus {

// The serial device with its descriptor handed to libmodbus, which receives on it.
class ModbusSerialLine : public CSerialDevice {
public:
    using CSerialDevice::CSerialDevice;
    // Hands libmodbus the handle of the line that CSerialDevice has already opened and configured.
    int Descriptor() const { return handle_; }
};

CModbusDevice::CModbusDevice(const ModbusSettings& settings)
    : CDevice(settings.Serial()), settings_(settings), acquired_(settings.Acquired()) {
    SetReadTimeout(kReadTimeoutMs);
}

CModbusDevice::~CModbusDevice() {
    CModbusDevice::Close();
}

int CModbusDevice::Fail(std::int32_t code, const std::string& text) {
    SetError(code, text);
    return -1;
}

bool CModbusDevice::Open(platform::ErrorRecord& out) {
    // Close runs first so a repeated Open starts over; clearing headerSent_ and pending_ makes the
    // next Read rebuild the header.
    Close();
    stopped_ = false;
    headerSent_ = false;
    pending_.Clear();

    serial_ = std::make_unique<ModbusSerialLine>(settings_.Serial());
    serial_->SetReadTimeout(kReadTimeoutMs);
    platform::ErrorRecord e;
    if (!serial_->Open(e)) {
        SetError(e.code, e.message);
        out = GetError();
        // With serial_ reset, Poll and Close see no line.
        serial_.reset();
        return false;
    }
    // libmodbus needs a device name for its context; the line is already open and set up, so
    // only its receiving side is used, on our descriptor.
    ctx_ = modbus_new_rtu(settings_.comport.empty() ? "-" : settings_.comport.c_str(),
                          settings_.baudRate > 0 ? settings_.baudRate : kDefaultBaudRate, 'N', 8, 1);
    // The same clamp is used in Poll, so replies are checked against the id the requests were
    // built for.
    const int slave = std::clamp(settings_.slaveId, 0, kMaxSlaveId);
    if (!ctx_ || modbus_set_slave(ctx_, slave) < 0 || modbus_set_socket(ctx_, serial_->Descriptor()) < 0 ||
        modbus_set_response_timeout(ctx_, kReadTimeoutMs / 1000, (kReadTimeoutMs % 1000) * 1000) < 0 ||
        modbus_set_byte_timeout(ctx_, 0, kByteTimeoutMs * 1000) < 0) {
        // errno is saved before Close can overwrite it.
        const int code = errno;
        SetError(code, platform::FormatSystemError("setting up the Modbus line", code));
        out = GetError();
        Close();
        return false;
    }
    // A reply with a bad CRC flushes what is left of it.
    modbus_set_error_recovery(ctx_, MODBUS_ERROR_RECOVERY_PROTOCOL);

    // The requests, one value slot per acquired field and the timer are set up only after the
    // context is ready.
    requests_ = BuildRequests(PollFields(acquired_), static_cast<std::uint8_t>(slave));
    values_.assign(acquired_.size(), FieldValue{});
    timer_.Start(kPeriodMs, kPeriodMs);
    state_ = kOpen;
    return true;
}

void CModbusDevice::Close() {
    timer_.Stop();
    {
        std::lock_guard lock(loggerMutex_);
        // Cancel wakes a logger that is blocked in connecting or waiting. The logger is then moved
        // out under the lock and stopped outside it, so Stop never runs while another thread's
        // Cancel waits for the mutex.
        if (logger_) logger_->Cancel();
    }
    std::unique_ptr<CSensorCalibrationStravikDriver> logger;
    {
        std::lock_guard lock(loggerMutex_);
        logger = std::move(logger_);
    }
    if (logger) logger->Stop();
    if (ctx_) {
        // The descriptor belongs to the serial device: libmodbus must not close it.
        modbus_set_socket(ctx_, -1);
        modbus_free(ctx_);
        ctx_ = nullptr;
    }
    if (serial_) {
        serial_->Close();
        serial_.reset();
    }
    state_ = kClosed;
}

void CModbusDevice::Cancel(int code) {
    stopped_ = true;
    timer_.Stop();
    {
        std::lock_guard lock(loggerMutex_);
        if (logger_) logger_->Cancel();
    }
    CDevice::Cancel(code);
}

bool CModbusDevice::BuildHeader() {
    const int n = static_cast<int>(std::min<std::size_t>(acquired_.size(), kMaxVariables));
    JobHeader h;
    if (settings_.stravik) {
        CSensorCalibrationStravikDriver* link;
        {
            // Published before it connects, so that Cancel reaches the connection too.
            std::lock_guard lock(loggerMutex_);
            // Testing stopped_ under the lock means a concurrent Cancel either came first, and
            // nothing is created, or comes after publication and reaches the new logger.
            if (stopped_) return false;
            logger_ =
                std::make_unique<CSensorCalibrationStravikDriver>(TcpOptions(settings_.ip, settings_.port));
            link = logger_.get();
        }
        std::string error;
        const bool started = link->Start(error);
        // After each blocking step a cancel turns into -2 in Read instead of an error.
        if (stopped_) return false;
        if (!started) {
            SetError(0, error);
            return false;
        }
        const std::optional<JobHeader> got = link->WaitHeader(kHeaderWaitMs);
        if (stopped_) return false;
        if (!got) {
            SetError(0, "Waited 5 seconds but could not get header from Stravik");
            return false;
        }
        h = *got;
        // The Modbus fields go in front; the logger's variables move up, the last ones falling
        // off beyond 32.
        const int loggerCount = std::clamp(h.varCount, 0, kMaxVariables);
        JobHeader moved = h;
        // The copy reads from h and writes into moved, so the loop order cannot overwrite a source
        // slot.
        for (int i = loggerCount - 1; i >= 0; --i) {
            if (i + n >= kMaxVariables) continue;
            moved.names[i + n] = h.names[i];
            moved.units[i + n] = h.units[i];
            moved.variableList[i + n] = h.variableList[i];
            moved.palisorData[i + n] = h.palisorData[i];
        }
        moved.varCount = std::min(kMaxVariables, loggerCount + n);
        moved.dialIndex = h.dialIndex + n;
        h = std::move(moved);
    } else {
        h.varCount = n;
        if (n > 0) {
            h.dialName = acquired_[0].name;
            h.dialIndex = 0;
        }
    }
    // The Modbus fields always take slots 0..n-1.
    for (int i = 0; i < n; ++i) {
        h.names[i] = acquired_[static_cast<std::size_t>(i)].name;
        h.units[i] = acquired_[static_cast<std::size_t>(i)].unit;
        h.variableList[i] = -1;
        h.palisorData[i] = 0;
    }
    header_ = h;
    // The text is handed out in pieces by Read.
    pending_.Set(FormatHeaderText(h));
    return true;
}

int CModbusDevice::Poll(std::string& line) {
    // With no requests, the cycle counts as answered and appends nothing.
    if (requests_.empty()) return 1;
    if (!serial_ || !ctx_) return Fail(kInvalidHandleCode, "Sorry! Unable to read as handle not opened");
    // A field whose request goes unanswered shows 0 in the line.
    for (FieldValue& v : values_) v.value = 0;
    for (std::size_t i = 0; i < acquired_.size(); ++i) values_[i].type = acquired_[i].Type();

    const auto slave = static_cast<std::uint8_t>(std::clamp(settings_.slaveId, 0, kMaxSlaveId));
    int decoded = 0;
    std::uint8_t reply[MODBUS_RTU_MAX_ADU_LENGTH];
    for (const ModbusRequest& request : requests_) {
        if (stopped_) return -2;
        const int sent = serial_->Write(request.frame.data(), static_cast<int>(request.frame.size()));
        if (sent < 0) {
            const platform::ErrorRecord e = serial_->GetError();
            return Fail(e.code, e.message);
        }
        // A short write gives 0, which NextLine reports as a time-out.
        if (sent != static_cast<int>(request.frame.size())) return 0;  // the write timed out

        const int got = modbus_receive_confirmation(ctx_, reply);
        if (got < 0) {
            const int code = errno;
            if (stopped_) return -2;
            // A time-out abandons the rest of the cycle.
            if (code == ETIMEDOUT) return 0;
            if (code == EMBBADCRC) {
                // Purging drops what is left of the broken reply so it is not read as the answer
                // to the next request.
                serial_->Purge();
                continue;
            }
            // A frame libmodbus could not make sense of (too long, bad data): unanswered.
            if (code >= MODBUS_ENOBASE) continue;
            return Fail(code, platform::SystemErrorText(code));
        }
        // 0: a reply from another slave, dropped by libmodbus.
        ReplyStatus status;
        if (got == 0 ||
            !DecodeCheckedReply(request, slave, reply, static_cast<std::size_t>(got), values_, &status)) {
            if (got > 0 && status == ReplyStatus::BadCrc) serial_->Purge();
            continue;
        }
        ++decoded;
    }
    AppendValues(values_, line);
    // Example: with three requests and one decoded, the result is 1; with none decoded it is 0.
    return decoded > 0 ? 1 : 0;
}

int CModbusDevice::NextLine(std::string& out) {
    // Due goes on to poll. Stopped comes from Close or Cancel and gives -2.
    switch (timer_.Wait()) {
        case platform::PeriodicTimer::Result::Due:
            break;
        case platform::PeriodicTimer::Result::Stopped:
            return -2;
        case platform::PeriodicTimer::Result::Timeout:
            return Fail(-1, "WaitTimer failed for modbus device");
    }
    if (stopped_) return -2;
    // The wall-clock stamp starts the line, and Poll appends the values after it.
    out = LineTimeStamp(static_cast<std::int64_t>(std::time(nullptr)));
    const int r = Poll(out);
    if (r == -2) return -2;
    if (r == 0) return Fail(0, "Timeout occurred while waiting for data");
    if (r < 0) return -1;
    if (settings_.stravik) {
        CSensorCalibrationStravikDriver* link;
        {
            std::lock_guard lock(loggerMutex_);
            link = logger_.get();
        }
        // A missing link is treated like a record that never came.
        const std::optional<Data> record = link ? link->TakeRecord(kRecordWaitMs) : std::nullopt;
        if (stopped_) return -2;
        if (!record) return Fail(0, "Stravik timed out, no data was received from it.");
        // The logger's values follow the Modbus values, matching the header order. Each has six
        // decimals and is followed by a blank.
        const int count = std::clamp(record->count, 0, kMaxVariables);
        for (int i = 0; i < count; ++i) {
            out += platform::FormatFixed(record->values[static_cast<std::size_t>(i)], 6);
            out += ' ';
        }
    }
    out += '\n';
    return 1;
}

int CModbusDevice::Read(void* buffer, int length) {
    if (length <= 0) return 0;
    if (stopped_) return -2;
    if (state_ != kOpen) return Fail(kInvalidHandleCode, "Sorry! Unable to read as handle not opened");
    // A new item is built only when the last one is fully handed out, so a line longer than length
    // spans several Reads.
    if (pending_.Drained()) {
        pending_.Clear();
        if (!headerSent_) {
            if (!BuildHeader()) return stopped_ ? -2 : -1;
            headerSent_ = true;
        } else {
            const int r = NextLine(pending_.Text());
            if (r < 1) {
                // A failed line is dropped, so its time stamp alone is never handed out.
                pending_.Clear();
                return r;
            }
        }
    }
    const std::size_t n = pending_.HandOut(buffer, static_cast<std::size_t>(length));
    bytesRead_ += n;
    return static_cast<int>(n);
}

}  // namespace modbus
