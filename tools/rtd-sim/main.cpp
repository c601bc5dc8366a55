// helmscope-rtd-sim: a sensor-interface board for the calibration dialog and the command line. A
// Modbus RTU slave (libmodbus, slave 1) on a pseudo-terminal: it prints "rtd <path>" for the master
// to open, serves the board's live block and calibration tables, and keeps the tables behind the
// board's lock (register 300 toggled by the unlock code). It talks to no network at all.
#include <fcntl.h>
#include <modbus.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "modbus/RtdBoard.h"
#include "modbus/RtdSettings.h"

namespace rtd = modbus::rtd;

namespace {

// Set by the signal handler. The serve loop sees it within about 100 ms, thanks to poll's timeout.
std::atomic<bool> g_stop{false};

void OnSignal(int) {
    g_stop = true;
}

struct Options {
    long code = rtd::kDefaultAccessCode;
    long silentAfter = -1;      // stops answering after this many requests
    bool flipReadback = false;  // a written table is stored with one bit changed
    bool liveException = false;
    std::string log;
};

void Usage() {
    std::fprintf(
        stderr,
        "usage: helmscope-rtd-sim [--access-code N] [--silent-after N] [--flip-readback]\n"
        "                         [--live-exception] [--log FILE]\n"
        "A sensor-interface board (Modbus RTU slave 1) on a pseudo-terminal; prints \"rtd PATH\".\n"
        "  --access-code N   the code that toggles the calibration lock (decimal or 0x hex; default:\n"
        "                    the program's default code)\n"
        "  --silent-after N  answer N requests, then none\n"
        "  --flip-readback   store a written table with one bit of its first float changed\n"
        "  --live-exception  answer reads of the live block with exception 4\n"
        "  --log FILE        one line per request: its bytes in hexadecimal\n");
}

// Each float occupies two consecutive holding registers starting at address, in the word order
// rtd::FloatToRegisters uses.
void SetFloat(uint16_t* regs, int address, float v) {
    rtd::FloatToRegisters(v, regs[address], regs[address + 1]);
}

float GetFloat(const uint16_t* regs, int address) {
    return rtd::FloatFromRegisters(regs[address], regs[address + 1]);
}

// The engineering value of an ADC reading along a table of points (adc, value), straight lines
// between them.
float Interpolate(const uint16_t* regs, int start, int points, float adc) {
    // Points take four registers each: the adc float at start+4k and the value float at
    // start+4k+2. The first segment whose end adc is at or above the reading is used, and readings
    // outside the table extrapolate along the first or last segment. Example with the initial
    // pressure table: adc 16000 ends the segment 13000 to 16000, giving 4000 + 3000*1000/3000 =
    // 5000.
    float prevAdc = GetFloat(regs, start), prevValue = GetFloat(regs, start + 2);
    for (int k = 1; k < points; ++k) {
        const float a = GetFloat(regs, start + 4 * k), v = GetFloat(regs, start + 4 * k + 2);
        if (adc <= a || k == points - 1) {
            // Two equal adc values would divide by zero, so the segment's end value is returned
            // instead.
            if (a == prevAdc) return v;
            return prevValue + (adc - prevAdc) * (v - prevValue) / (a - prevAdc);
        }
        prevAdc = a;
        prevValue = v;
    }
    // With a single point the loop never runs, and that point's value is returned for any reading.
    return prevValue;
}

// Pressure point i maps adc 1000+3000i to 1000i psi, so i=2 maps 7000 to 2000. The temperature
// table uses the three fixed points below.
void InitialTables(uint16_t* regs) {
    for (int i = 0; i < rtd::kPressurePoints; ++i) {
        SetFloat(regs, rtd::kPressureStart + 4 * i, 1000.0f + 3000.0f * static_cast<float>(i));
        SetFloat(regs, rtd::kPressureStart + 4 * i + 2, 1000.0f * static_cast<float>(i));
    }
    const float tAdc[] = {2000, 20000, 40000}, tValue[] = {32, 150, 300};
    for (int k = 0; k < rtd::kTemperaturePoints; ++k) {
        SetFloat(regs, rtd::kTemperatureStart + 4 * k, tAdc[k]);
        SetFloat(regs, rtd::kTemperatureStart + 4 * k + 2, tValue[k]);
    }
}

// The live block is recomputed from the elapsed time through the current tables, so a newly
// written table changes the next live reading. The pressure adc swings 16000±500 and the
// temperature adc 21000±100, the latter more slowly.
void UpdateLive(uint16_t* regs, double seconds) {
    const float pAdc = static_cast<float>(16000.0 + 500.0 * std::sin(seconds / 5.0));
    const float tAdc = static_cast<float>(21000.0 + 100.0 * std::sin(seconds / 30.0));
    SetFloat(regs, rtd::kLivePressureAdc, pAdc);
    SetFloat(regs, rtd::kLivePsi, Interpolate(regs, rtd::kPressureStart, rtd::kPressurePoints, pAdc));
    SetFloat(regs, rtd::kLiveTemperatureAdc, tAdc);
    SetFloat(regs, rtd::kLiveFahrenheit,
             Interpolate(regs, rtd::kTemperatureStart, rtd::kTemperaturePoints, tAdc));
}

// Both ranges are inclusive. Example: start 340 with count 4 covers 340..343, which overlaps
// 343..350 but not 344..350.
bool Overlaps(int start, int count, int from, int to) {
    return start <= to && start + count - 1 >= from;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // value() consumes the next argument, or returns nullptr when none is left.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--access-code") {
            const char* v = value();
            const auto code = v ? rtd::ParseAccessCodeSetting(v) : std::nullopt;
            // The comma expression prints the usage and then returns 2.
            if (!code) return Usage(), 2;
            o.code = *code;
        } else if (a == "--silent-after") {
            const char* v = value();
            if (!v) return Usage(), 2;
            // A negative value, like the default -1, means every request is answered.
            o.silentAfter = std::strtol(v, nullptr, 10);
        } else if (a == "--flip-readback") {
            o.flipReadback = true;
        } else if (a == "--live-exception") {
            o.liveException = true;
        } else if (a == "--log") {
            const char* v = value();
            if (!v) return Usage(), 2;
            o.log = v;
        } else {
            Usage();
            return a == "--help" ? 0 : 2;
        }
    }
    int master = -1, slave = -1;
    char name[256] = "";
    if (::openpty(&master, &slave, name, nullptr, nullptr) < 0) {
        std::perror("openpty");
        return 1;
    }
    termios tio{};
    ::tcgetattr(slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave, TCSANOW, &tio);
    std::FILE* log = o.log.empty() ? nullptr : std::fopen(o.log.c_str(), "a");
    // The device name is never opened. modbus_set_socket below hands the context the pty master
    // instead.
    modbus_t* ctx = modbus_new_rtu("-", 9600, 'N', 8, 1);
    // Holds only 400 holding registers, 0 to 399.
    modbus_mapping_t* map = modbus_mapping_new(0, 0, 400, 0);
    if (!ctx || !map) return 1;
    modbus_set_slave(ctx, rtd::kSlave);
    modbus_set_socket(ctx, master);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    // All table, live and lock state lives in these registers, which modbus_reply reads and writes
    // directly.
    uint16_t* regs = map->tab_registers;
    InitialTables(regs);
    const auto start = std::chrono::steady_clock::now();
    std::printf("rtd %s\n", name);
    std::fflush(stdout);
    long answered = 0;
    uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
    while (!g_stop) {
        pollfd p{master, POLLIN, 0};
        // The timeout lets g_stop be seen even when no request arrives.
        if (::poll(&p, 1, 100) <= 0) continue;
        const int rc = modbus_receive(ctx, query);
        if (rc <= 0) continue;
        if (log) {
            // The access code of a write to the lock register is a secret: masked in the log.
            const bool lockWrite = rc >= 8 && ((query[2] << 8) | query[3]) == rtd::kLockRegister;
            const int secretAt = lockWrite ? (query[1] == 0x06 ? 4 : query[1] == 0x10 ? 7 : -1) : -1;
            for (int k = 0; k < rc; ++k) {
                if (secretAt >= 0 && (k == secretAt || k == secretAt + 1) && k < rc - 2)
                    std::fprintf(log, "xx");
                else
                    std::fprintf(log, "%02x", query[k]);
            }
            std::fprintf(log, "\n");
            std::fflush(log);
        }
        // A request past the limit is still logged, but it is neither answered nor counted.
        if (o.silentAfter >= 0 && answered >= o.silentAfter) continue;
        ++answered;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The live block is refreshed before every answered request rather than on a timer.
        UpdateLive(regs, seconds);
        const int function = query[1];
        const int address = (query[2] << 8) | query[3];
        // For 0x03 and 0x10, bytes 4-5 hold the register count; 0x06 always writes exactly one
        // register.
        const int count = function == 0x06 ? 1 : (query[4] << 8) | query[5];
        if (function == 0x03) {
            // Only reads that touch the live block get this exception; writes go through the
            // checks below.
            if (o.liveException &&
                Overlaps(address, count, rtd::kLiveStart, rtd::kLiveStart + rtd::kLiveRegisters - 1)) {
                modbus_reply_exception(ctx, query, MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE);
                continue;
            }
            modbus_reply(ctx, query, rc, map);
            continue;
        }
        // Any function other than reading holding registers and the two writes is refused.
        if (function != 0x10 && function != 0x06) {
            modbus_reply_exception(ctx, query, MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
            continue;
        }
        // A non-zero lock register means unlocked. It is read here, before a lock write can change
        // it.
        const bool unlocked = regs[rtd::kLockRegister] != 0;
        // A toggle must be exactly one register at the lock address. A wider write that includes
        // this register goes through the table checks below instead.
        if (address == rtd::kLockRegister && count == 1) {
            const int v = function == 0x06 ? (query[4] << 8) | query[5] : (query[7] << 8) | query[8];
            // A wrong code is refused and leaves the lock as it was. Example: while locked (0),
            // the right code stores the code itself, so a later read of the register returns
            // non-zero.
            if (v != o.code) {
                modbus_reply_exception(ctx, query, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
                continue;
            }
            // The unlock code opens a locked block and closes an open one.
            regs[rtd::kLockRegister] = unlocked ? 0 : static_cast<uint16_t>(o.code);
            // libmodbus would store the code itself: answer first, then set the lock state again.
            const uint16_t keep = regs[rtd::kLockRegister];
            modbus_reply(ctx, query, rc, map);
            regs[rtd::kLockRegister] = keep;
            continue;
        }
        // The writable areas are the 44 registers from kPressureStart and the 12 from
        // kTemperatureStart. A write must start at or after the pressure start, end within the
        // temperature area, touch one of the two areas and avoid registers 345 to 350.
        const bool pressure = Overlaps(address, count, rtd::kPressureStart, rtd::kPressureStart + 43);
        const bool temperature =
            Overlaps(address, count, rtd::kTemperatureStart, rtd::kTemperatureStart + 11);
        const bool inside = address >= rtd::kPressureStart &&
                            address + count - 1 <= rtd::kTemperatureStart + 11 &&
                            !Overlaps(address, count, 345, 350);
        // A write that fails any of these tests, or arrives while the board is locked, stores
        // nothing and gets an illegal data address exception.
        if (!inside || !(pressure || temperature) || !unlocked) {
            modbus_reply_exception(ctx, query, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
            continue;
        }
        modbus_reply(ctx, query, rc, map);
        // The flip comes after modbus_reply has stored the values and echoed the request, so the
        // write looks accepted while a read-back differs in the lowest bit of the register after
        // address.
        if (o.flipReadback) regs[address + 1] ^= 0x0001;
    }
    // The context is detached from the descriptor before it is freed; slave and master are closed
    // explicitly below.
    modbus_set_socket(ctx, -1);
    modbus_free(ctx);
    modbus_mapping_free(map);
    if (log) std::fclose(log);
    ::close(slave);
    ::close(master);
    return 0;
}
