/*
 * Serves a sensor-calibration job as a text stream read through Read: a header first, then one
 * line per timer period. Open opens the meters and any Modbus device and starts the timer. The
 * first Read calls ConnectAndBuildHeader, which initializes the meters in parallel and, when
 * asked, connects to the network logger and merges its header behind the own and Modbus columns.
 * Each later drained buffer is refilled by NextLine, which reads all meters at once, polls Modbus
 * and takes the logger's record. pending_ holds the current text and hands it out in the caller's
 * sizes, and the logger pointer is shared with Cancel under loggerMutex_.
 */
#include "calibration/SensorCalibration.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "calibration/CalibrationSettings.h"
#include "jobdata/HeaderText.h"
#include "link/SimpleLogFile.h"
#include "modbus/ModbusDevice.h"
#include "modbus/StravikCollector.h"
#include "platform/Numbers.h"
#include "platform/ProfileStore.h"

namespace calibration {

namespace {

// Own columns in header and line order: the dead-weight pressure first, then the four meter slots;
// kOwnUnits runs parallel.
constexpr const char* kOwnNames[] = {"DeadW-Pres", "PresGage", "TempGage", "Pres-Output", "Temp-Output"};
constexpr const char* kOwnUnits[] = {"psi", "psi", "C", "mA", "mA"};

// Local time ending in a space, so the first value can follow directly; empty if strftime fails.
std::string TimeStampNow() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[40];
    const std::size_t n = std::strftime(buf, sizeof buf, "%m/%d/%y %H:%M:%S ", &tm);
    return std::string(buf, n);
}

// Each value is followed by one space, the column separator in headers and lines alike.
void AppendValue(std::string& line, double value) {
    line += platform::FormatFixed(value, 6);
    line += ' ';
}

}  // namespace

// The index is zero-based and the name one-based: index 2 names PresSwitch3.
std::string MissingSwitchMessage(int index) {
    return "PresSwitch" + std::to_string(index + 1) +
           " variable not found. Please make sure Stravik has been setup to have PresSwitch1 to PresSwitch8 "
           "variables.";
}

// Four meter slots and five own columns.
CSensorCalibrationDevice::CSensorCalibrationDevice(const SensorCalibOptions& options,
                                                   platform::ProfileStore* profile)
    : CSensorCalibrationDevice(options, profile, 4, 5) {}

// slots limits which meter ports Open considers; ownCount is the number of own columns put in
// front of the header.
CSensorCalibrationDevice::CSensorCalibrationDevice(const SensorCalibOptions& options,
                                                   platform::ProfileStore* profile, int slots, int ownCount)
    : CDevice(options), options_(options), profile_(profile), slotCount_(slots), ownCount_(ownCount) {}

// Called by qualified name, so this class's Close stops the timer, the logger, the meters and
// Modbus.
CSensorCalibrationDevice::~CSensorCalibrationDevice() {
    CSensorCalibrationDevice::Close();
}

// Returns -1, the failure value of Read and NextLine.
int CSensorCalibrationDevice::Fail(std::int32_t code, const std::string& text) {
    SetError(code, text);
    return -1;
}

void CSensorCalibrationDevice::Log(const std::string& text) {
    if (log_) log_->Line(text);
}

std::string CSensorCalibrationDevice::LogPath() const {
    return log_ ? log_->Path() : std::string();
}

// A dead weight given in the options wins over the profile; 0 when there is neither.
double CSensorCalibrationDevice::LoadDeadWeightPressure() {
    if (options_.deadWeight) return *options_.deadWeight;
    return profile_ ? ReadDeadWeightPressure(*profile_) : 0.0;
}

void CSensorCalibrationDevice::AppendDeadWeight(std::string& line) {
    AppendValue(line, deadWeight_);
}

std::string CSensorCalibrationDevice::OwnName(int i) const {
    return i >= 0 && i < 5 ? kOwnNames[i] : "";
}

std::string CSensorCalibrationDevice::OwnUnit(int i) const {
    return i >= 0 && i < 5 ? kOwnUnits[i] : "";
}

// -1 means no required variable is missing, so the plain job accepts any logger header.
int CSensorCalibrationDevice::CheckHeader(const JobHeader&) const {
    return -1;
}

// Used only when no logger is connected: the unit list, then the names, with own columns before
// the acquired Modbus inputs.
std::string CSensorCalibrationDevice::BuildHeaderText() {
    std::string text =
        "#  Stravik Job Data\n#\n# SerialNumber 0000000\n# JobType Sensor Calibration\n"
        "# DialVariable Pressure Min 0 Max 15000\n";
    const std::vector<modbus::ModbusField> inputs =
        options_.useModbus ? options_.modbus.Acquired() : std::vector<modbus::ModbusField>{};
    text += "# UnitList ";
    for (int i = 0; i < ownCount_; ++i) text += OwnUnit(i) + " ";
    for (const modbus::ModbusField& f : inputs) text += f.unit + " ";
    text += "\n# ";
    for (int i = 0; i < ownCount_; ++i) text += OwnName(i) + " ";
    for (const modbus::ModbusField& f : inputs) text += f.name + " ";
    text += "\n";
    return text;
}

// Resets the per-run state first, so a reopened device sends its header again and starts from zero
// readings.
bool CSensorCalibrationDevice::Open(platform::ErrorRecord& out) {
    Close();
    stopped_ = false;
    headerSent_ = false;
    pending_.Clear();
    lastRecord_.reset();
    values_.fill(0.0);

    // A log file is created only when a folder is set.
    if (!options_.logFolder.empty()) log_ = std::make_unique<CSimpleLogFile>(options_.logFolder);
    std::string failure;
    // The meters in slot order; a pressure-switch job has only the pressure slot.
    const std::string ports[4] = {options_.useLoggerPressure ? std::string() : options_.pressurePort,
                                  options_.temperaturePort, options_.pressureOutputPort,
                                  options_.temperatureOutputPort};
    // Stops at the first port that does not open; the meters opened so far are closed by Close
    // below.
    for (int slot = 0; slot < slotCount_ && failure.empty(); ++slot) {
        // An empty port leaves the slot without a meter. With useLoggerPressure the pressure slot
        // is always empty, because the pressure comes from the logger.
        if (ports[slot].empty()) continue;
        std::unique_ptr<CMeter> meter;
        // The pressure and temperature slots get their own meter types; the other slots are
        // multimeters reading mA.
        if (slot == kPressureSlot)
            meter = std::make_unique<CPressureMeter>(ports[slot], log_.get());
        else if (slot == kTemperatureSlot)
            meter = std::make_unique<CTempMeter>(ports[slot], log_.get());
        else
            meter = std::make_unique<CVoltageMeter>(ports[slot], log_.get());
        platform::ErrorRecord e;
        if (!meter->Open(e)) {
            failure = OpenPortMessage(ports[slot], e.message);
            break;
        }
        meters_[static_cast<std::size_t>(slot)] = std::move(meter);
    }
    if (failure.empty() && options_.useModbus) {
        modbus::ModbusSettings settings = options_.modbus;
        settings.comport = options_.modbusPort;
        settings.stravik = false;  // the logger is merged here, not by the Modbus device
        modbus_ = std::make_unique<modbus::CModbusDevice>(settings);
        platform::ErrorRecord e;
        if (!modbus_->Open(e))
            failure =
                "Could not open Modbus driver on comport: " + options_.modbusPort + ". (" + e.message + ")";
    }
    // Any failure undoes everything opened so far, and the message is both kept and copied to out.
    if (!failure.empty()) {
        Close();
        SetError(0, failure);
        out = GetError();
        return false;
    }
    // Read once per Open, so a later change to the stored value is seen only after reopening.
    deadWeight_ = LoadDeadWeightPressure();
    timer_.Start(kPeriodMs, kPeriodMs);
    state_ = kOpen;
    return true;
}

// The timer is stopped first so that a NextLine waiting on it returns. The logger is taken out
// under the lock and stopped outside it, so a Cancel from another thread is not held up by Stop.
void CSensorCalibrationDevice::Close() {
    timer_.Stop();
    std::unique_ptr<modbus::CSensorCalibrationStravikDriver> logger;
    {
        std::lock_guard lock(loggerMutex_);
        logger = std::move(logger_);
    }
    if (logger) logger->Stop();
    for (auto& meter : meters_)
        if (meter) {
            meter->Close();
            meter.reset();
        }
    if (modbus_) {
        modbus_->Close();
        modbus_.reset();
    }
    state_ = kClosed;
}

// stopped_ is set before anything is woken, so every waiting step sees it and returns -2. The
// logger is cancelled under the lock because ConnectAndBuildHeader may be publishing it at the
// same moment.
void CSensorCalibrationDevice::Cancel(int code) {
    stopped_ = true;
    timer_.Stop();
    {
        std::lock_guard lock(loggerMutex_);
        if (logger_) logger_->Cancel();
    }
    for (auto& meter : meters_)
        if (meter) meter->Cancel();
    if (modbus_) modbus_->Cancel(code);
    CDevice::Cancel(code);
}

bool CSensorCalibrationDevice::ConnectAndBuildHeader() {
    // The meters are set up here, on the reader thread, so that no window waits for them; each on
    // a thread of its own, as a multimeter's set-up alone takes seconds. The first failure in slot
    // order is the one reported.
    std::array<bool, 4> ready{};
    {
        // The lambdas capture ready and meters_ by reference. Each writes only its own slot, and
        // all are joined before ready is read.
        std::vector<std::thread> threads;
        for (std::size_t slot = 0; slot < meters_.size(); ++slot)
            if (meters_[slot]) threads.emplace_back([&, slot] { ready[slot] = meters_[slot]->Initialize(); });
        for (std::thread& t : threads) t.join();
    }
    for (std::size_t slot = 0; slot < meters_.size(); ++slot) {
        if (!meters_[slot] || ready[slot]) continue;
        // A failure caused by Cancel returns without setting an error, so Read reports -2 rather
        // than -1.
        if (stopped_) return false;
        const platform::ErrorRecord e = meters_[slot]->GetError();
        SetError(0, e.message.empty() ? "An unknown error has occurred while opening meters." : e.message);
        return false;
    }
    if (!options_.connectToLogger) {
        pending_.Set(BuildHeaderText());
        return true;
    }
    modbus::CSensorCalibrationStravikDriver* link;
    {
        // Published before it connects, so that Cancel reaches the connection too.
        std::lock_guard lock(loggerMutex_);
        // Checked under the lock, so either Cancel sees the new logger or this returns before
        // creating it.
        if (stopped_) return false;
        logger_ = std::make_unique<modbus::CSensorCalibrationStravikDriver>(
            TcpOptions(options_.loggerAddress, options_.loggerPort));
        link = logger_.get();
    }
    Log("Connecting to Stravik at " + options_.loggerAddress);
    std::string error;
    // Start runs outside the lock so that Cancel can take it and cancel the connection in the
    // meantime.
    const bool started = link->Start(error);
    if (stopped_) return false;
    if (!started) {
        Log("Error in connecting to Stravik. Error: " + error);
        SetError(0, "Error in connecting to Stravik. Error: " + error);
        return false;
    }
    Log("Waiting for Header from stravik");
    const std::optional<JobHeader> got = link->WaitHeader(kHeaderWaitMs);
    if (stopped_) return false;
    if (!got) {
        SetError(0, "Waited 5 seconds but could not get header from Stravik");
        return false;
    }
    loggerHeader_ = *got;
    // A non-negative result is the index of the first missing switch variable.
    const int missing = CheckHeader(loggerHeader_);
    if (missing >= 0) {
        SetError(0, MissingSwitchMessage(missing));
        return false;
    }
    const std::vector<modbus::ModbusField> inputs =
        options_.useModbus ? options_.modbus.Acquired() : std::vector<modbus::ModbusField>{};
    // Example: 5 own columns and 2 Modbus inputs give front 7. In a logger with 30 variables,
    // variable i moves to i + 7, variables 25 to 29 fall off, and varCount becomes 32.
    const int front = ownCount_ + static_cast<int>(inputs.size());
    JobHeader h = loggerHeader_;
    if (front > 0) {
        // Own variables, then the Modbus inputs, then the logger's variables moved up; beyond 32
        // the logger's last ones fall off.
        const int loggerCount = std::clamp(h.varCount, 0, kMaxVariables);
        JobHeader moved = h;
        for (int i = loggerCount - 1; i >= 0; --i) {
            if (i + front >= kMaxVariables) continue;
            moved.names[i + front] = h.names[i];
            moved.units[i + front] = h.units[i];
            moved.variableList[i + front] = h.variableList[i];
            moved.palisorData[i + front] = h.palisorData[i];
        }
        moved.varCount = std::min(kMaxVariables, loggerCount + front);
        // The dial keeps pointing at the same logger variable after the move.
        if (h.dialIndex >= 0) moved.dialIndex = h.dialIndex + front;
        for (int i = 0; i < front && i < kMaxVariables; ++i) {
            const bool own = i < ownCount_;
            moved.names[i] = own ? OwnName(i) : inputs[static_cast<std::size_t>(i - ownCount_)].name;
            moved.units[i] = own ? OwnUnit(i) : inputs[static_cast<std::size_t>(i - ownCount_)].unit;
            // Own and Modbus columns have no logger variable behind them.
            moved.variableList[i] = -1;
            moved.palisorData[i] = 0;
        }
        h = std::move(moved);
    }
    header_ = h;
    pending_.Set(FormatHeaderText(h));
    return true;
}

// Writes the dead weight, then each slot's last good reading; a slot without a meter prints the 0
// set by Open.
void CSensorCalibrationDevice::AppendOwnValues(std::string& line) {
    AppendDeadWeight(line);
    for (int slot = 0; slot < slotCount_; ++slot) AppendValue(line, values_[static_cast<std::size_t>(slot)]);
}

// Returns 1 with a full line in out, -2 when stopped, or -1 with the error set.
int CSensorCalibrationDevice::NextLine(std::string& out) {
    switch (timer_.Wait()) {
        case platform::PeriodicTimer::Result::Due:
            break;
        case platform::PeriodicTimer::Result::Stopped:
            return -2;
        case platform::PeriodicTimer::Result::Timeout:
            return Fail(0, "The calibration timer failed.");
    }
    if (stopped_) return -2;
    out = TimeStampNow();

    // Each meter on its own thread; a failed reading keeps the meter's previous value.
    std::array<double, 4> read{};
    std::array<bool, 4> ok{};
    std::vector<std::thread> threads;
    for (std::size_t slot = 0; slot < meters_.size(); ++slot) {
        if (!meters_[slot]) continue;
        threads.emplace_back([&, slot] { ok[slot] = meters_[slot]->ReadData(read[slot]); });
    }
    // Modbus is polled on this thread while the meters read on theirs.
    std::string modbusValues;
    bool modbusFailed = false;
    if (modbus_) {
        const int r = modbus_->Poll(modbusValues);
        if (r < 1) {
            modbusFailed = true;
            const platform::ErrorRecord e = modbus_->GetError();
            Log("There was an error reading from modbus\n");
            Log(e.message.empty() ? "Timeout occurred while waiting for data" : e.message);
        }
    }
    // Joined before any later return, because the threads write into locals of this call.
    for (std::thread& t : threads) t.join();
    for (std::size_t slot = 0; slot < meters_.size(); ++slot) {
        if (!meters_[slot]) continue;
        if (ok[slot])
            values_[slot] = read[slot];
        else
            Log(std::string(meters_[slot]->Kind()) + " meter: " + meters_[slot]->GetError().message);
    }
    // A Cancel during the readings ends the job without an error.
    if (stopped_) return -2;
    // Without the Modbus values the columns after them would be wrong: the job stops.
    if (modbusFailed) return Fail(0, "ModbusDriver was not able to read data");

    AppendOwnValues(out);
    out += modbusValues;
    // The logger's values come last, matching the merged header: own columns, then Modbus inputs,
    // then logger variables.
    if (options_.connectToLogger) {
        modbus::CSensorCalibrationStravikDriver* link;
        {
            std::lock_guard lock(loggerMutex_);
            link = logger_.get();
        }
        // A missing logger counts the same as a time-out.
        const std::optional<Data> record = link ? link->TakeRecord(kRecordWaitMs) : std::nullopt;
        if (stopped_) return -2;
        if (!record) {
            Log("Waited for data to come from stravik, but it timedout");
            return Fail(0, "Stravik timed out, no data was received from it.");
        }
        // Adds at most 32 values; a negative count adds none.
        const int count = std::clamp(record->count, 0, kMaxVariables);
        for (int i = 0; i < count; ++i) AppendValue(out, record->values[static_cast<std::size_t>(i)]);
        // Kept for the pressure-switch Read, which compares it with the previous record.
        lastRecord_ = *record;
        Log("Data line copied from stravik");
    }
    out += '\n';
    // Logged without its newline.
    Log(out.substr(0, out.size() - 1));
    return 1;
}

// The first Read after Open builds the header; after that, each drained buffer is refilled with
// one line. Example: a 300-byte header read with length 128 arrives as 128, 128 and 44 bytes, and
// the next call then waits for the timer.
int CSensorCalibrationDevice::Read(void* buffer, int length) {
    if (length <= 0) return 0;
    if (stopped_) return -2;
    if (state_ != kOpen) return Fail(kInvalidHandleCode, "Sorry! Unable to read as handle not opened");
    if (pending_.Drained()) {
        pending_.Clear();
        if (!headerSent_) {
            if (!ConnectAndBuildHeader()) {
                pending_.Clear();
                // Returns -2 when cancelled, otherwise -1 with the error set by
                // ConnectAndBuildHeader.
                return stopped_ ? -2 : -1;
            }
            headerSent_ = true;
        } else {
            const int r = NextLine(pending_.Text());
            if (r < 1) {
                pending_.Clear();
                return r;
            }
        }
    }
    const std::size_t n = pending_.HandOut(buffer, static_cast<std::size_t>(length));
    bytesRead_ += n;
    return static_cast<int>(n);
}

// One meter slot. The own pressure column exists only when the pressure comes from a meter;
// otherwise the count is 0 and the logger supplies the pressure.
CPressureSwitchCalibDevice::CPressureSwitchCalibDevice(const SensorCalibOptions& options,
                                                       platform::ProfileStore* profile)
    : CSensorCalibrationDevice(options, profile, 1,
                               !options.useLoggerPressure && !options.pressurePort.empty() ? 1 : 0) {}

// Used only without a logger, and names no variables.
std::string CPressureSwitchCalibDevice::BuildHeaderText() {
    return "#  Stravik Job Data\n#\n# SerialNumber 0000000\n# JobType Pressure Switch Calibration\n"
           "# DialVariable Pressure Min 0 Max 15000\n";
}

std::string CPressureSwitchCalibDevice::OwnName(int i) const {
    return i == 0 ? "PresGage" : "";
}

std::string CPressureSwitchCalibDevice::OwnUnit(int i) const {
    return i == 0 ? "psi" : "";
}

// Returns the zero-based index of the first of PresSwitch1 to kSwitchCount missing from the
// header, or -1. Names are compared up to their first NUL.
int CPressureSwitchCalibDevice::CheckHeader(const JobHeader& h) const {
    const int count = std::clamp(h.varCount, 0, kMaxVariables);
    for (int n = 0; n < kSwitchCount; ++n) {
        const std::string name = "PresSwitch" + std::to_string(n + 1);
        bool found = false;
        for (int i = 0; i < count && !found; ++i) found = std::string(h.names[i].c_str()) == name;
        if (!found) return n;
    }
    return -1;
}

void CPressureSwitchCalibDevice::AppendOwnValues(std::string& line) {
    // Only the own variables the header names: the pressure meter's reading, when there is one.
    if (ownCount_ > 0) AppendValue(line, values_[kPressureSlot]);
}

// Queued comment lines go out only once the current text is drained, so they sit between data
// lines and never split one.
int CPressureSwitchCalibDevice::Read(void* buffer, int length) {
    if (length <= 0) return 0;
    if (stopped_) return -2;
    if (!comments_.empty() && pending_.Drained()) {
        const std::size_t n = std::min(comments_.size(), static_cast<std::size_t>(length));
        std::memcpy(buffer, comments_.data(), n);
        comments_.erase(0, n);
        bytesRead_ += n;
        return static_cast<int>(n);
    }
    // True when this call will make a new data line. previous is taken before the call so the two
    // records can be compared.
    const bool lineDue = headerSent_ && pending_.Drained();
    const std::optional<Data> previous = lastRecord_;
    const int r = CSensorCalibrationDevice::Read(buffer, length);
    // Trips are looked for only when a new line was made and both records exist, so the first line
    // never reports one.
    if (r <= 0 || !lineDue || !previous || !lastRecord_) return r;

    // A switch trips when its input falls from above 0 to 0 or below.
    const int count = std::min({previous->count, lastRecord_->count, loggerHeader_.varCount, kMaxVariables});
    // The reported pressure is the gauge reading when there is an own column, otherwise the first
    // value of the previous record.
    const double pressure =
        ownCount_ > 0 ? values_[kPressureSlot] : (previous->count > 0 ? previous->values[0] : 0.0);
    for (int i = 0; i < count; ++i) {
        const std::string name = loggerHeader_.names[i].c_str();
        // Only variables whose names begin with PresSwitch are watched.
        if (name.rfind("PresSwitch", 0) != 0) continue;
        const auto k = static_cast<std::size_t>(i);
        // Example: a switch that reads 1 and then 0 trips once; a following 0 then 0 does not
        // report it again.
        if (previous->values[k] > 0 && lastRecord_->values[k] <= 0) {
            // The comment goes into the data file and to viewers: a decimal point whatever the locale.
            comments_ += "##" + name + " triggered at " + platform::FormatFixed(pressure, 2) + " psi  \n";
        }
    }
    return r;
}

std::unique_ptr<CSensorCalibrationDevice> MakeCalibrationDevice(const SensorCalibOptions& options,
                                                                platform::ProfileStore* profile) {
    // pressureSwitchMode chooses the switch variant; otherwise the plain sensor job is made.
    if (options.pressureSwitchMode) return std::make_unique<CPressureSwitchCalibDevice>(options, profile);
    return std::make_unique<CSensorCalibrationDevice>(options, profile);
}

}  // namespace calibration
