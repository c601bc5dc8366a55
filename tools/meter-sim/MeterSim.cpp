/*
 * Simulates serial bench instruments on pseudo-terminals. ParseMeterSetup turns a command-line
 * word into a MeterSetup, and SimMeter takes its starting reading from that setup. Open must
 * succeed before Serve is called. Serve reads the master side into pending_, cuts out complete
 * commands using each kind's own framing, and passes each one to Answer, which picks the per-kind
 * reply builder. Faulty compares answered_ with setup_.after, so a configured fault takes effect
 * only after that many commands.
 */
#include "MeterSim.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/Numbers.h"

namespace {

// Pressure requests are split at NUL bytes and answered only if they contain this text; other
// NUL-terminated chunks are consumed without a reply.
constexpr char kPressureCommand[] = "255:R:MRMD:";
// Temperature requests are found by their first two bytes and taken at this fixed length; the
// remaining bytes are never compared.
constexpr unsigned char kTempCommand[8] = {0x02, 0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03};

// Loops because write may take only part of the buffer; EINTR retries, while any other error or a
// zero-byte write returns false with part of the reply possibly sent.
bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

// These names match the KIND words ParseMeterSetup accepts, so main's printed "KIND PATH" lines
// use the same spelling as --meter.
const char* MeterKindName(MeterKind kind) {
    switch (kind) {
        case MeterKind::Pressure:
            return "pressure";
        case MeterKind::Multimeter:
            return "multimeter";
        case MeterKind::Multimeter5491B:
            return "multimeter-5491b";
        case MeterKind::Temperature:
            return "temp";
    }
    return "?";
}

// Peels the text from the right: "=START" first, then ":FAULT" with its "@N", leaving the kind.
// Example: "pressure:bar@3=100" gives start 100 and leaves "pressure:bar@3", then after 3 and
// fault "bar", then kind Pressure. out is reset first, so parts not given keep their defaults
// (fault None, after 0).
bool ParseMeterSetup(const std::string& text, MeterSetup& out, std::string& error) {
    std::string rest = text;
    out = {};
    const std::size_t eq = rest.find('=');
    if (eq != std::string::npos) {
        std::size_t used = 0;
        const std::string number = rest.substr(eq + 1);
        out.start = platform::LeadingDouble(number, &used);
        // The whole text after '=' must be consumed, so "=12x" or a bare "=" fails; infinities and
        // NaN are refused too.
        if (used == 0 || used != number.size() || !std::isfinite(out.start)) {
            error = "the start value of " + text + " is no number";
            return false;
        }
        out.startGiven = true;
        rest.resize(eq);
    }
    std::string fault;
    const std::size_t colon = rest.find(':');
    if (colon != std::string::npos) {
        fault = rest.substr(colon + 1);
        rest.resize(colon);
        const std::size_t at = fault.find('@');
        if (at != std::string::npos) {
            std::size_t used = 0;
            const std::string number = fault.substr(at + 1);
            const int n = platform::LeadingInt(number, &used);
            // The same whole-text rule applies to N; "@" with nothing after it gives used 0, and a
            // negative count is refused.
            if (used == 0 || used != number.size() || n < 0) {
                error = "the count after @ in " + text + " is no number";
                return false;
            }
            out.after = n;
            fault.resize(at);
        }
    }
    if (rest == "pressure")
        out.kind = MeterKind::Pressure;
    else if (rest == "multimeter")
        out.kind = MeterKind::Multimeter;
    else if (rest == "multimeter-5491b")
        out.kind = MeterKind::Multimeter5491B;
    else if (rest == "temp")
        out.kind = MeterKind::Temperature;
    else {
        error = "unknown meter " + rest + " (pressure, multimeter, multimeter-5491b or temp)";
        return false;
    }
    // An empty fault, including "pressure:" with nothing after the colon, means no fault.
    if (fault.empty())
        out.fault = MeterFault::None;
    else if (fault == "silent")
        out.fault = MeterFault::Silent;
    else if (fault == "garbage")
        out.fault = MeterFault::Garbage;
    else if (fault == "bar")
        out.fault = MeterFault::Bar;
    else if (fault == "long")
        out.fault = MeterFault::Long;
    else if (fault == "vanish")
        out.fault = MeterFault::Vanish;
    else {
        error = "unknown fault " + fault + " (silent, garbage, bar, long or vanish)";
        return false;
    }
    return true;
}

// Without an explicit start, each kind begins at its own default reading.
SimMeter::SimMeter(const MeterSetup& setup) : setup_(setup) {
    if (setup.startGiven) {
        value_ = setup.start;
    } else {
        switch (setup.kind) {
            case MeterKind::Pressure:
                value_ = 1234.5;
                break;
            case MeterKind::Multimeter:
            case MeterKind::Multimeter5491B:
                value_ = 0.0123;
                break;
            case MeterKind::Temperature:
                value_ = 25.0;
                break;
        }
    }
}

// Either descriptor may already be -1, after a failed Open or after the meter vanished in Serve.
SimMeter::~SimMeter() {
    if (slaveKeep_ >= 0) ::close(slaveKeep_);
    if (master_ >= 0) ::close(master_);
}

std::string SimMeter::Open(std::string& error) {
    char name[256] = "";
    int slave = -1;
    if (::openpty(&master_, &slave, name, nullptr, nullptr) < 0) {
        error = std::string("openpty: ") + std::strerror(errno);
        return {};
    }
    // Raw mode on the slave keeps the line discipline from echoing, translating or buffering the
    // bytes a client exchanges with the meter.
    termios tio{};
    ::tcgetattr(slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave, TCSANOW, &tio);
    // Kept open so that the master side never sees a hang-up between the program's opens.
    slaveKeep_ = slave;
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    return name;
}

// Faulty is read once, so the whole reply uses a single fault decision. Each normal reply moves
// the reading on by 0.5: 1234.5 gives "255:A:MRMD:1234.5:PSI", and the next reply reports 1235.0.
// Garbage and Long replies leave value_ unchanged.
std::string SimMeter::PressureReply() {
    const bool fault = Faulty();
    if (fault && setup_.fault == MeterFault::Garbage) return "#?%garbled reading%?#";  // no end byte
    if (fault && setup_.fault == MeterFault::Long) return std::string(200, 'x');
    char text[96];
    std::snprintf(text, sizeof text, "255:A:MRMD:%.1f:%s", value_,
                  fault && setup_.fault == MeterFault::Bar ? "BAR" : "PSI");
    value_ += 0.5;
    // The NUL is appended explicitly; it ends the reply, just as Serve expects a NUL at the end of
    // each request.
    return std::string(text) + '\0';
}

std::string SimMeter::MultimeterReply(const std::string& command) {
    // The instrument echoes every command; the echo and the answer go out in one write.
    std::string out = command;
    // Any other command gets only its echo back.
    if (command == "*IDN?\n") {
        out += setup_.kind == MeterKind::Multimeter5491B ? "B+K Precision,5491B Multimeter,SIM-0001,1.07\n"
                                                         : "Bench Multimeter,2831E,SIM-0002,1.02\n";
    } else if (command == ":FETCh?\n") {
        if (Faulty() && setup_.fault == MeterFault::Garbage) {
            out += "?garbled?\n";
        } else {
            char text[64];
            // Example: 0.0123 prints as "+1.230000E-02"; each reading then rises by 0.0001.
            std::snprintf(text, sizeof text, "%+.6E\n", value_);
            out += text;
            value_ += 0.0001;
        }
    }
    return out;
}

std::string SimMeter::TemperatureReply() {
    // The garbage reply is 4 bytes, where a normal reply is 16.
    if (Faulty() && setup_.fault == MeterFault::Garbage) return std::string("\x02\x41\x01\x00", 4);  // short
    unsigned char r[16] = {0x02, 0x41, 0x00};
    // The magnitude is sent in hundredths, big-endian in bytes 4 and 5, with overflow and sign
    // bits in byte 3. Example: 25.0 gives 2500, so r[4]=0x09, r[5]=0xC4 and flags 0. -700 gives
    // 70000, which sets 0x01 and leaves 4464 (0x11, 0x70), and 0x80 is added for the sign.
    const double hundredths = std::round(std::fabs(value_) * 100.0);
    long raw = static_cast<long>(hundredths);
    unsigned char flags = 0;
    if (raw >= 65536) {
        flags |= 0x01;
        raw -= 65536;
    }
    if (value_ < 0) flags |= 0x80;
    r[3] = flags;
    r[4] = static_cast<unsigned char>((raw >> 8) & 0xFF);
    r[5] = static_cast<unsigned char>(raw & 0xFF);
    // Bytes 6 to 14 stay zero from the initialiser.
    r[15] = 0x03;
    value_ += 0.01;
    return std::string(reinterpret_cast<const char*>(r), sizeof r);
}

std::string SimMeter::Answer(const std::string& command) {
    switch (setup_.kind) {
        case MeterKind::Pressure:
            return PressureReply();
        case MeterKind::Multimeter:
        case MeterKind::Multimeter5491B:
            return MultimeterReply(command);
        case MeterKind::Temperature:
            return TemperatureReply();
    }
    // Reached only for a kind value outside the enum; Serve writes nothing for an empty reply.
    return {};
}

// Makes one read per call, so main's poll should report the master readable first. A failed or
// empty read leaves pending_ as it is and returns true. Complete commands are then taken from
// pending_ one at a time, and a partial command waits for the next call.
bool SimMeter::Serve() {
    char buffer[512];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) return true;
    pending_.append(buffer, static_cast<std::size_t>(n));
    for (;;) {
        std::string command;
        if (setup_.kind == MeterKind::Pressure) {
            const std::size_t nul = pending_.find('\0');
            if (nul == std::string::npos) break;
            command = pending_.substr(0, nul + 1);
            pending_.erase(0, nul + 1);
            // A chunk without the command text is consumed and skipped without counting toward
            // answered_.
            if (command.find(kPressureCommand) == std::string::npos) continue;
        } else if (setup_.kind == MeterKind::Temperature) {
            const std::size_t at = pending_.find(std::string(reinterpret_cast<const char*>(kTempCommand), 2));
            // If the two-byte start is absent, everything buffered is discarded. If it is present
            // but the full 8 bytes have not arrived, pending_ is kept for the rest. Bytes ahead of
            // a found start are discarded along with the command.
            if (at == std::string::npos || pending_.size() < at + sizeof kTempCommand) {
                if (at == std::string::npos) pending_.clear();
                break;
            }
            command = pending_.substr(at, sizeof kTempCommand);
            pending_.erase(0, at + sizeof kTempCommand);
        } else {
            const std::size_t lf = pending_.find('\n');
            if (lf == std::string::npos) break;
            command = pending_.substr(0, lf + 1);
            pending_.erase(0, lf + 1);
        }
        // This check runs before answered_ is counted, so with @N the meter answers N commands and
        // closes on the next one. main then sees MasterFd() return -1 and stops polling this
        // meter.
        if (Faulty() && setup_.fault == MeterFault::Vanish) {
            ::close(master_);
            master_ = -1;
            ::close(slaveKeep_);
            slaveKeep_ = -1;
            return false;
        }
        const bool silent = Faulty() && setup_.fault == MeterFault::Silent;
        const std::string reply = silent ? std::string() : Answer(command);
        // Silent commands still count, so the fault threshold counts every command received,
        // answered or not.
        ++answered_;
        // On a failed write, the commands still in pending_ wait for the next call, and the meter
        // is not treated as gone.
        if (!reply.empty() && !WriteAll(master_, reply)) return true;
    }
    return true;
}
