#pragma once
// A real Modbus RTU slave for tests: libmodbus's slave side on the master end of a pseudo-terminal,
// served by its own thread. The device under test opens SlavePath(). Holding registers change once
// a second (n = whole seconds since the start):
//   0-1   float  10.5 + n          2-3  float  -1.5 - n
//   9     int16  -100 + n          every other address a: a + n (as a 16-bit value)
// Misbehaviour on request answers each request after the first `after` ones that way.
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ModbusSlavePeer {
public:
    enum class Mode { Normal, Silent, Exception, WrongSlave, BadCrc };
    static constexpr int kRegisters = 400;

    explicit ModbusSlavePeer(int slave = 1, Mode mode = Mode::Normal, int after = 0);
    ~ModbusSlavePeer();
    ModbusSlavePeer(const ModbusSlavePeer&) = delete;
    ModbusSlavePeer& operator=(const ModbusSlavePeer&) = delete;

    bool Started() const { return !path_.empty(); }
    const std::string& SlavePath() const { return path_; }
    void SetMode(Mode mode, int after = 0);
    // Every request received, as bytes (CRC included).
    std::vector<std::vector<unsigned char>> Requests();
    // The register values of second n, as the slave serves them.
    static float FloatAt0(int n) { return 10.5f + static_cast<float>(n); }
    static float FloatAt2(int n) { return -1.5f - static_cast<float>(n); }
    static int IntAt9(int n) { return -100 + n; }

private:
    void Serve();
    void Fill(int n);

    int master_ = -1;
    int slaveKeep_ = -1;
    std::string path_;
    int slave_;
    std::mutex m_;
    Mode mode_;
    int after_;
    int answered_ = 0;
    std::vector<std::vector<unsigned char>> requests_;
    std::atomic<bool> stop_{false};
    std::chrono::steady_clock::time_point start_;
    void* ctx_ = nullptr;
    void* mapping_ = nullptr;
    std::thread thread_;
};
