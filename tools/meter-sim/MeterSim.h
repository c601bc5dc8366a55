#pragma once
// Simulated bench instruments, each on its own pseudo-terminal: a pressure gauge, a multimeter
// (with or without the 5491B's identification) and a temperature meter. Each answers its commands
// with readings that change a little with every reply, and can be told to misbehave.
#include <cstdint>
#include <string>
#include <vector>

enum class MeterKind { Pressure, Multimeter, Multimeter5491B, Temperature };
// What goes wrong once the meter has answered `after` commands.
enum class MeterFault {
    None,
    Silent,   // answers nothing
    Garbage,  // answers text that is no reading
    Bar,      // the gauge reports its pressure in bar
    Long,     // the gauge keeps talking without its end byte
    Vanish,   // the pseudo-terminal closes (the instrument is unplugged)
};

struct MeterSetup {
    MeterKind kind = MeterKind::Pressure;
    MeterFault fault = MeterFault::None;
    int after = 0;
    double start = 0;  // the first reading (psi, A or degrees C); NaN-free
    bool startGiven = false;
};

// "KIND[:FAULT[@N]][=START]" with KIND pressure, multimeter, multimeter-5491b or temp and FAULT
// silent, garbage, bar, long or vanish.
bool ParseMeterSetup(const std::string& text, MeterSetup& out, std::string& error);
const char* MeterKindName(MeterKind kind);

class SimMeter {
public:
    explicit SimMeter(const MeterSetup& setup);
    ~SimMeter();
    SimMeter(const SimMeter&) = delete;
    SimMeter& operator=(const SimMeter&) = delete;

    // Opens the pseudo-terminal; its serial side's path, or "" with error set.
    std::string Open(std::string& error);
    int MasterFd() const { return master_; }
    // Reads what arrived on the master side and answers complete commands. False once the meter
    // vanished (its master side is closed).
    bool Serve();

    // The reply bytes for one complete command (exposed for the simulator's own checks).
    std::string Answer(const std::string& command);

private:
    bool Faulty() const { return setup_.fault != MeterFault::None && answered_ >= setup_.after; }
    std::string PressureReply();
    std::string MultimeterReply(const std::string& command);
    std::string TemperatureReply();

    MeterSetup setup_;
    int master_ = -1;
    int slaveKeep_ = -1;
    std::string pending_;
    long long answered_ = 0;
    double value_ = 0;
};
