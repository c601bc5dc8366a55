#pragma once
// A logger for pressure-switch calibrations: serves the live stream on 127.0.0.1 with the
// variables Pressure and PresSwitch1 to PresSwitch8. The pressure ramps up and down; switch n
// opens (1 -> 0) when the pressure reaches n x 400 psi and closes again below it.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

class SwitchLogger {
public:
    static constexpr double kSetPointStep = 400.0;  // psi between two switches' set points
    static constexpr double kTop = 4000.0;          // the ramp turns here

    SwitchLogger(int periodMs, double rampPerLine) : periodMs_(periodMs), ramp_(rampPerLine) {}
    ~SwitchLogger();
    // Listens on 127.0.0.1:port (0: the system chooses); the port, or -1 with error set.
    int Open(int port, std::string& error);
    int ListenFd() const { return listen_; }
    // Accepts a waiting client and streams to it on a thread of its own.
    void Accept();

    // Line i's values: the pressure, then the eight switches.
    std::vector<double> Values(long long i) const;
    static std::string Header();

private:
    void Stream(int fd);

    int periodMs_;
    double ramp_;
    int listen_ = -1;
    std::atomic<bool> stop_{false};
    std::vector<std::thread> clients_;
};
