// Each meter against an instrument played by the test on the other side of a pseudo-terminal: the
// exact command bytes, the decoding of the replies and every error text.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "calibration/Meter.h"
#include "link/SimpleLogFile.h"
#include "support/LinkPeers.h"
#include "support/TempDir.h"

using namespace calibration;
using namespace std::string_literals;

namespace {

// Plays an instrument: cuts the program's commands by the framing rule and answers each one.
class Instrument {
public:
    using Framer = std::function<std::size_t(const std::string&)>;  // length of a complete command, or 0
    using Answer = std::function<std::string(const std::string&)>;

    // The thread is started in the initializer list, which is safe to read from only because
    // thread_ is declared last: fd_, framer_, answer_, the mutex and the buffers are all built
    // before Run starts reading them.
    Instrument(int fd, Framer framer, Answer answer)
        : fd_(fd), framer_(std::move(framer)), answer_(std::move(answer)), thread_([this] { Run(); }) {}
    // stop_ is checked by Run on each pass, and each poll waits at most 20 ms, so the join returns
    // shortly after the flag is set.
    ~Instrument() {
        stop_ = true;
        thread_.join();
    }
    // Returns a copy taken under the lock, because the instrument thread keeps appending to
    // received_ while the test reads.
    std::string Received() {
        std::lock_guard lock(m_);
        return received_;
    }

private:
    // pending holds bytes not yet cut into a whole command, while received_ keeps every byte ever
    // read so tests can compare exact command bytes.
    void Run() {
        std::string pending;
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The short timeout is what lets the loop see stop_; a timeout or a poll error just
            // goes round again.
            if (::poll(&p, 1, 20) <= 0) continue;
            char buf[256];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            // A failed read or end of file is ignored, and the loop keeps polling until the
            // destructor stops it.
            if (n <= 0) continue;
            pending.append(buf, static_cast<std::size_t>(n));
            {
                std::lock_guard lock(m_);
                received_.append(buf, static_cast<std::size_t>(n));
            }
            // One read may hold several commands or part of one, so frames are cut off one at a
            // time until the framer returns 0. For example, ByLineFeed on "*IDN?\n:FUNC" cuts 6
            // bytes and leaves ":FUNC" waiting for its line feed.
            while (std::size_t len = framer_(pending)) {
                const std::string command = pending.substr(0, len);
                pending.erase(0, len);
                const std::string reply = answer_(command);
                // An empty answer writes nothing, which is how a silent instrument is played.
                if (!reply.empty()) [[maybe_unused]]
                    auto w = ::write(fd_, reply.data(), reply.size());
            }
        }
    }
    int fd_;
    Framer framer_;
    Answer answer_;
    // Guards received_ only; pending is touched by the instrument thread alone.
    std::mutex m_;
    std::string received_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Length up to and including the first NUL: "255:R:MRMD:\0" gives 12, and with no NUL it gives 0.
std::size_t ByNul(const std::string& s) {
    const auto at = s.find('\0');
    return at == std::string::npos ? 0 : at + 1;
}
// Length through the first line feed: ":FETCh?\n" gives 8.
std::size_t ByLineFeed(const std::string& s) {
    const auto at = s.find('\n');
    return at == std::string::npos ? 0 : at + 1;
}
// Fixed eight-byte commands, the size of kTempCmd.
std::size_t ByEight(const std::string& s) {
    return s.size() >= 8 ? 8 : 0;
}

// Builds a 16-byte reply: 0x02 and 0x41 first, then the three given bytes at offsets 3 to 5, and
// 0x03 in the last byte; every other byte is zero.
std::string TempReply(unsigned char flags, unsigned char hi, unsigned char lo) {
    std::string r(16, '\0');
    r[0] = 0x02;
    r[1] = 0x41;
    r[3] = static_cast<char>(flags);
    r[4] = static_cast<char>(hi);
    r[5] = static_cast<char>(lo);
    r[15] = 0x03;
    return r;
}

// A case expects success exactly when value is set; otherwise error must match GetError() word for
// word.
struct ReadCase {
    const char* name;
    const char* kind;
    std::string reply;  // what the instrument sends for each command (echo included)
    std::optional<double> value;
    std::string error;    // expected error text when no value
    std::string command;  // the exact bytes the meter must send
};

// Lets gtest print a failing parameter by its name rather than by its raw reply bytes.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class MeterRead : public ::testing::TestWithParam<ReadCase> {};

// The framer is chosen by kind: pressure cuts at NUL, voltage at line feed, and any other kind,
// here temp, in eight-byte blocks. The instrument gives the same reply to every command.
TEST_P(MeterRead, DecodesTheReplyOrFailsWithItsText) {
    const ReadCase& c = GetParam();
    PtyPair pty;
    ASSERT_FALSE(pty.SlavePath().empty());
    const std::string kind = c.kind;
    Instrument::Framer framer = kind == "pressure"  ? Instrument::Framer(ByNul)
                                : kind == "voltage" ? Instrument::Framer(ByLineFeed)
                                                    : Instrument::Framer(ByEight);
    // Locals die in reverse order, so the meter is destroyed before the log it writes to and
    // before the instrument thread stops.
    Instrument instrument(pty.Master(), framer, [&](const std::string&) { return c.reply; });
    TempDir dir;
    CSimpleLogFile log(dir.str());
    std::unique_ptr<CMeter> meter = MakeMeter(kind, pty.SlavePath(), &log);
    platform::ErrorRecord e;
    ASSERT_TRUE(meter->Open(e)) << e.message;
    // A value that no case expects, so a read that reports success without writing would not pass
    // by accident.
    double value = -1;
    const bool ok = meter->ReadData(value);
    if (c.value) {
        ASSERT_TRUE(ok) << meter->GetError().message;
        EXPECT_NEAR(value, *c.value, 1e-9);
    } else {
        EXPECT_FALSE(ok);
        EXPECT_EQ(meter->GetError().message, c.error);
    }
    // Only the first command's length is compared, so the check is about the bytes of the first
    // command sent.
    EXPECT_EQ(instrument.Received().substr(0, c.command.size()), c.command);
}

// The s suffix keeps the trailing and embedded NULs, which a plain character literal would cut
// off.
const std::string kPressureCmd = "255:R:MRMD:\0"s;
const std::string kFetch = ":FETCh?\n";
const std::string kTempCmd = "\x02\x41\0\0\0\0\0\x03"s;

// Voltage replies start with the echoed command, and the expected values are the replies times
// 1000: +1.230000E-02 becomes 12.3 and 0.0042 becomes 4.2. A reply without the echo fails.
// Pressure replies without a NUL, even 300 bytes long, fail with the delimiter text.
INSTANTIATE_TEST_SUITE_P(
    Replies, MeterRead,
    ::testing::Values(
        ReadCase{"PressureInPsi", "pressure", "255:A:MRMD:1234.5:PSI\0"s, 1234.5, "", kPressureCmd},
        ReadCase{"PressureInBarRefused", "pressure", "255:A:MRMD:1234.5:BAR\0"s, std::nullopt,
                 "Please make sure pressure unit has been correctly set to PSI. Incorrect response received: "
                 "255:A:MRMD:1234.5:BAR",
                 kPressureCmd},
        ReadCase{"PressureWithoutTag", "pressure", "255:A:XXXX:1234.5:PSI\0"s, std::nullopt,
                 "Invalid response received for ReadData: 255:A:XXXX:1234.5:PSI", kPressureCmd},
        ReadCase{"PressureNotANumber", "pressure", "255:A:MRMD:12x4:PSI\0"s, std::nullopt,
                 "Invalid response received for ReadData: 255:A:MRMD:12x4:PSI", kPressureCmd},
        ReadCase{"PressureWithoutUnit", "pressure", "255:A:MRMD:1234.5\0"s, std::nullopt,
                 "Invalid response received for ReadData: 255:A:MRMD:1234.5", kPressureCmd},
        ReadCase{"PressureWithoutEndByte", "pressure", "255:A:MRMD:1234.5:PSI", std::nullopt,
                 "Could not find response delimiter for command: 255:R:MRMD:", kPressureCmd},
        ReadCase{"PressureEndlessReply", "pressure", std::string(300, 'x'), std::nullopt,
                 "Could not find response delimiter for command: 255:R:MRMD:", kPressureCmd},
        ReadCase{"PressureSilent", "pressure", "", std::nullopt,
                 "Could not find response delimiter for command: 255:R:MRMD:", kPressureCmd},
        ReadCase{"CurrentInMilliamperes", "voltage", kFetch + "+1.230000E-02\n", 12.3, "", kFetch},
        ReadCase{"CurrentWithBlanks", "voltage", kFetch + "  0.0042\r\n", 4.2, "", kFetch},
        ReadCase{"CurrentNotANumber", "voltage", kFetch + "?garbled?\n", std::nullopt,
                 "Invalid response received from voltage meter: ?garbled?\n", kFetch},
        ReadCase{"CurrentWithoutEcho", "voltage", "+1.230000E-02\n", std::nullopt,
                 "Could not find response delimiter for command: :FETCh?", kFetch},
        ReadCase{"TemperatureNegativeAbove65536", "temp", TempReply(0x81, 0x01, 0x2C), -658.36, "", kTempCmd},
        ReadCase{"TemperaturePlain", "temp", TempReply(0x00, 0x09, 0xC4), 25.0, "", kTempCmd},
        ReadCase{"TemperatureShort", "temp", TempReply(0, 0, 0).substr(0, 5), std::nullopt,
                 "Temperature Meter: Did not receive response for command. Total bytes received: 5",
                 kTempCmd}),
    [](const auto& info) { return std::string(info.param.name); });

// ok is the expected result of Initialize; error is checked only when ok is false.
struct InitCase {
    const char* name;
    const char* kind;
    std::string identity;
    bool ok;
    std::string expectSent;  // a command the meter must have sent (voltage set-up)
    std::string error;
};

void PrintTo(const InitCase& c, std::ostream* os) {
    *os << c.name;
}

class MeterInit : public ::testing::TestWithParam<InitCase> {};

// The pressure gauge answers every command with the identity. The multimeter echoes each command
// and adds the identity only after "*IDN?\n".
TEST_P(MeterInit, IdentifiesAndSetsUpTheInstrument) {
    const InitCase& c = GetParam();
    PtyPair pty;
    const std::string kind = c.kind;
    Instrument instrument(pty.Master(),
                          kind == "pressure" ? Instrument::Framer(ByNul) : Instrument::Framer(ByLineFeed),
                          [&](const std::string& command) {
                              // The multimeter echoes every command, the answer in the same write.
                              if (kind == "pressure") return c.identity;
                              return command == "*IDN?\n" ? command + c.identity : command;
                          });
    // No log is passed here, so these meters run without one.
    std::unique_ptr<CMeter> meter = MakeMeter(kind, pty.SlavePath(), nullptr);
    platform::ErrorRecord e;
    ASSERT_TRUE(meter->Open(e)) << e.message;
    EXPECT_EQ(meter->Initialize(), c.ok) << meter->GetError().message;
    if (!c.ok) {
        EXPECT_EQ(meter->GetError().message, c.error);
    }
    if (!c.expectSent.empty()) {
        EXPECT_NE(instrument.Received().find(c.expectSent), std::string::npos);
    }
    // On success the voltage meter's whole output is fixed in order: the identity query, the range
    // chosen from the reply, then function and display set-up.
    if (kind == "voltage" && c.ok) {
        const std::string sent = instrument.Received();
        EXPECT_EQ(sent, "*IDN?\n" + c.expectSent + ":FUNC CURR:DC\n:DISPlay:ENABle ON\n");
    }
}

// In these cases Initialize accepts a gauge answering in BAR or with 255:F:, even though ReadData
// refuses BAR. Only a reply like HELLO fails, and the multimeter's error text keeps the echoed
// query.
INSTANTIATE_TEST_SUITE_P(
    Identities, MeterInit,
    ::testing::Values(InitCase{"Multimeter5491BGetsTheSmallRange", "voltage",
                               "B+K Precision,5491B Multimeter,1,1\n", true, ":current:dc:range 0.05\n", ""},
                      InitCase{"OtherMultimeterGetsTheLargeRange", "voltage", "Bench Multimeter,2831E,1,1\n",
                               true, ":current:dc:range 0.1\n", ""},
                      InitCase{"NotAMultimeter", "voltage", "Oscilloscope,1\n", false, "",
                               "Invalid response received from voltage meter: *IDN?\nOscilloscope,1\n"},
                      InitCase{"GaugeInPsi", "pressure", "255:A:MRMD:0.0:PSI\0"s, true, "", ""},
                      InitCase{"GaugeInBar", "pressure", "255:A:MRMD:0.0:BAR\0"s, true, "", ""},
                      InitCase{"GaugeFault", "pressure", "255:F:\0"s, true, "", ""},
                      InitCase{"NotAGauge", "pressure", "HELLO\0"s, false, "",
                               "Invalid response received from pressure meter: HELLO"}),
    [](const auto& info) { return std::string(info.param.name); });

// The 300 bytes never contain a NUL. The log must still show the sent command, the full-buffer
// message and a timeout line that reports 127 bytes, not 300.
TEST(MeterLog, EndlessReplyIsCutAtTheBufferAndLogged) {
    PtyPair pty;
    Instrument instrument(pty.Master(), ByNul, [](const std::string&) { return std::string(300, 'y'); });
    TempDir dir;
    CSimpleLogFile log(dir.str());
    CPressureMeter meter(pty.SlavePath(), &log);
    platform::ErrorRecord e;
    ASSERT_TRUE(meter.Open(e));
    double v = 0;
    EXPECT_FALSE(meter.ReadData(v));
    const std::string text = ReadFileBytes(log.Path());
    EXPECT_NE(text.find("[TX] 255:R:MRMD:"), std::string::npos) << text;
    EXPECT_NE(text.find("No more space in buffer"), std::string::npos) << text;
    EXPECT_NE(text.find("~~~~TIMEOUT~~~~ (ReadResponse). Total bytes received till now: 127"),
              std::string::npos)
        << text;
}

// Destroying the PtyPair closes both ends it holds, while the meter keeps its own open port; only
// a non-empty error text is required.
TEST(MeterLine, UnpluggedInstrumentFailsWithTheLinesText) {
    auto pty = std::make_unique<PtyPair>();
    CVoltageMeter meter(pty->SlavePath(), nullptr);
    platform::ErrorRecord e;
    ASSERT_TRUE(meter.Open(e));
    pty.reset();  // both ends of the instrument's side go away
    double v = 0;
    EXPECT_FALSE(meter.ReadData(v));
    EXPECT_FALSE(meter.GetError().message.empty());
}

// A path inside a fresh temp directory that was never created, so Open must fail and fill in the
// record it is given.
TEST(MeterOpen, MissingPortGivesTheOpenText) {
    TempDir dir;
    CTempMeter meter(dir.File("no-such-tty"), nullptr);
    platform::ErrorRecord e;
    EXPECT_FALSE(meter.Open(e));
    EXPECT_NE(e.message.find("Error occurred while opening COM port"), std::string::npos) << e.message;
}

}  // namespace
