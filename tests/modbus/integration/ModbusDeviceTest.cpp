// The Modbus master against a real RTU slave (libmodbus's slave side) on a pseudo-terminal, alone
// and merged with the logger simulator, through the logger-link driver as the document uses it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>

#include "link/TidemarkDriver.h"
#include "modbus/ModbusDevice.h"
#include "support/LinkPeers.h"
#include "support/ModbusSlavePeer.h"
#include "support/Poll.h"
#include "support/ThreadState.h"

using namespace modbus;
using Mode = ModbusSlavePeer::Mode;

namespace {

// Only the port and the fields are set; every other setting keeps its default.
ModbusSettings Settings(const std::string& port, std::vector<ModbusField> fields) {
    ModbusSettings s;
    s.comport = port;
    s.fields = std::move(fields);
    return s;
}

// Flow (float, 40001), Temp (float, 40003), Count (integer, 40010); an unacquired row between.
std::vector<ModbusField> ThreeFields() {
    // Registers 40001, 40003 and 40010 are addresses 0, 2 and 9; Spare at 40005 is not acquired.
    return {{"Flow", "bpm", 40001, 0, true},
            {"Spare", "n/a", 40005, 0, false},
            {"Temp", "degC", 40003, 0, true},
            {"Count", "n", 40010, 1, true}};
}

// Reads from the device until a line feed ends a line that is not a header line, or a failure.
int ReadLine(CModbusDevice& d, std::string& out) {
    // Returns the device's result unchanged when it is below 1 (the tests see -1 for a failure and
    // -2 after Cancel), and returns 1 once the collected text ends in a line feed. Text from
    // several reads is joined.
    out.clear();
    char buf[4096];  // a whole header in one read
    for (;;) {
        const int n = d.Read(buf, sizeof buf);
        if (n < 1) return n;
        out.append(buf, static_cast<std::size_t>(n));
        if (out.back() == '\n') return 1;
    }
}

// Skips the first two words, the date and the time, and collects numbers until one fails to parse.
std::vector<double> Values(const std::string& line) {
    std::istringstream in(line);
    std::string date, time;
    in >> date >> time;
    std::vector<double> v;
    double x;
    while (in >> x) v.push_back(x);
    return v;
}

// Collects what the driver delivers.
class Collector : public IDataHandler {
public:
    // Each callback stores its argument under m and wakes the threads waiting in WaitFor; records
    // keeps copies of the delivered data.
    void OnData(const Data* d) override {
        std::lock_guard l(m);
        records.push_back(*d);
        cv.notify_all();
    }
    void OnHeader(JobHeader* h) override {
        std::lock_guard l(m);
        header = *h;
        cv.notify_all();
    }
    void OnComment(const std::string&) override {}
    // stopped gets a value only when a stop is reported, and that value is byItself.
    void OnStopped(bool byItself) override {
        std::lock_guard l(m);
        stopped = byItself;
        cv.notify_all();
    }
    // OnError only stores the text and wakes no one, so the tests read error after their waits
    // have ended.
    void OnError(const std::string& text) override {
        std::lock_guard l(m);
        error = text;
    }
    // Waits up to the given number of seconds for done, which is checked under the lock each time
    // a callback notifies.
    bool WaitFor(std::function<bool()> done, int seconds) {
        std::unique_lock l(m);
        return cv.wait_for(l, std::chrono::seconds(seconds), done);
    }
    std::mutex m;
    std::condition_variable cv;
    std::optional<JobHeader> header;
    std::vector<Data> records;
    std::optional<bool> stopped;
    std::string error;
};

}  // namespace

TEST(ModbusDevice, HeaderThenOneDecodedLinePerPollFromARealSlave) {
    ModbusSlavePeer slave;
    ASSERT_TRUE(slave.Started());
    CModbusDevice device(Settings(slave.SlavePath(), ThreeFields()));
    platform::ErrorRecord error;
    ASSERT_TRUE(device.Open(error)) << error.message;
    // All fields lie between addresses 0 and 9, so one request covers them.
    ASSERT_EQ(device.Requests().size(), 1u);

    std::string header;
    char buf[4096];
    // The whole header arrives in the first read.
    const int n = device.Read(buf, sizeof buf);
    ASSERT_GT(n, 0);
    header.assign(buf, static_cast<std::size_t>(n));
    EXPECT_NE(header.find("# VariableList -1 -1 -1 \n"), std::string::npos) << header;
    EXPECT_NE(header.find("# UnitList bpm degC n \n"), std::string::npos) << header;
    EXPECT_NE(header.find("#Flow Temp Count \n"), std::string::npos) << header;
    EXPECT_NE(header.find("# DialVariable Flow "), std::string::npos) << header;

    for (int i = 0; i < 2; ++i) {
        std::string line;
        ASSERT_EQ(ReadLine(device, line), 1) << device.GetError().message;
        // The two characters at offsets 17 and 18 of each line are spaces.
        EXPECT_EQ(line.substr(17, 2), "  ") << line;
        const std::vector<double> v = Values(line);
        ASSERT_EQ(v.size(), 3u) << line;
        // All three come from one reply, so they belong to the same second of the slave.
        const int second = static_cast<int>(v[0] - 10.5);
        EXPECT_EQ(v[0], ModbusSlavePeer::FloatAt0(second)) << line;
        EXPECT_EQ(v[1], ModbusSlavePeer::FloatAt2(second)) << line;
        EXPECT_EQ(v[2], ModbusSlavePeer::IntAt9(second)) << line;
    }
    const auto requests = slave.Requests();
    ASSERT_GE(requests.size(), 2u);
    // Slave 1, function 3, starting address 0, 10 registers (addresses 0 to 9), then the CRC.
    EXPECT_EQ(requests[0], (std::vector<unsigned char>{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD}));
    device.Close();
}

TEST(ModbusDevice, OnlyIntegerFieldsAndASecondRequestBeyondTheGap) {
    ModbusSlavePeer slave(5);
    // Addresses 9 and 199 are split across two requests.
    ModbusSettings s = Settings(slave.SlavePath(), {{"A", "", 40010, 1, true}, {"B", "", 40200, 1, true}});
    s.slaveId = 5;
    CModbusDevice five(s);
    platform::ErrorRecord error;
    ASSERT_TRUE(five.Open(error)) << error.message;
    ASSERT_EQ(five.Requests().size(), 2u);
    std::string line;
    // The first line is the header.
    ASSERT_EQ(ReadLine(five, line), 1);
    ASSERT_EQ(ReadLine(five, line), 1) << five.GetError().message;
    const std::vector<double> v = Values(line);
    ASSERT_EQ(v.size(), 2u) << line;
    // Address 199 holds 199 + n, address 9 holds -100 + n: both whole numbers from the same slave.
    EXPECT_EQ(v[0] + 100, v[1] - 199) << line;
    // Integer fields are printed without a decimal point.
    EXPECT_EQ(line.find('.'), std::string::npos) << line;
    // Requests carry the configured slave ID 5 as their first byte.
    EXPECT_EQ(slave.Requests().front()[0], 5);
}

TEST(ModbusDevice, EveryUnansweredPollEndsTheReadWithTheTimeoutText) {
    const struct {
        const char* what;
        Mode mode;
    } cases[] = {{"silent slave", Mode::Silent},
                 {"exception reply", Mode::Exception},
                 {"another slave's ID", Mode::WrongSlave},
                 {"bad CRC", Mode::BadCrc}};
    for (const auto& c : cases) {
        // Each mode is a different way the second poll goes unanswered, and every mode ends the
        // read with the same text and code 0.
        ModbusSlavePeer slave(1, c.mode, 1);  // the first poll is answered, the second not
        CModbusDevice device(Settings(slave.SlavePath(), ThreeFields()));
        platform::ErrorRecord error;
        ASSERT_TRUE(device.Open(error)) << error.message;
        std::string line;
        ASSERT_EQ(ReadLine(device, line), 1) << c.what;  // header
        ASSERT_EQ(ReadLine(device, line), 1) << c.what << ": " << device.GetError().message;
        EXPECT_EQ(Values(line).size(), 3u) << c.what;
        EXPECT_EQ(ReadLine(device, line), -1) << c.what;
        const platform::ErrorRecord e = device.GetError();
        EXPECT_TRUE(e.failed) << c.what;
        EXPECT_EQ(e.code, 0) << c.what;
        EXPECT_EQ(e.message, "Timeout occurred while waiting for data") << c.what;
        // The line is still usable: a slave that answers again is read again.
        slave.SetMode(Mode::Normal);
        // Switching the slave back to Normal makes the next read succeed on the same open device.
        EXPECT_EQ(ReadLine(device, line), 1) << c.what << ": " << device.GetError().message;
    }
}

TEST(ModbusDevice, APortThatCannotBeOpenedFailsWithItsOwnText) {
    CModbusDevice device(Settings("/nonexistent/ttyMODBUS", ThreeFields()));
    platform::ErrorRecord error;
    EXPECT_FALSE(device.Open(error));
    // rfind from position 0 checks that the message starts with this text; the system's reason
    // follows it.
    EXPECT_EQ(error.message.rfind(
                  "Error occurred while opening COM port /nonexistent/ttyMODBUS. Error details: ", 0),
              0u)
        << error.message;
}

TEST(ModbusDevice, ThroughTheDriverASlaveThatFallsSilentEndsTheAcquisition) {
    // Two polls are answered, then the slave falls silent.
    ModbusSlavePeer slave(1, Mode::Silent, 2);
    Collector got;
    CTidemarkDriver driver(&got, std::make_unique<CModbusDevice>(Settings(slave.SlavePath(), ThreeFields())),
                           CTidemarkDriver::kLoggerMode);
    platform::ErrorRecord error;
    ASSERT_TRUE(driver.Device()->Open(error)) << error.message;
    ASSERT_TRUE(driver.Start());
    // The driver stops on its own after the timeout; Stop then ends it from the test side.
    ASSERT_TRUE(got.WaitFor([&] { return got.stopped.has_value(); }, 10));
    driver.Stop();
    ASSERT_TRUE(got.header);
    EXPECT_EQ(got.header->varCount, 3);
    EXPECT_EQ(got.header->names[2].str(), "Count");
    EXPECT_EQ(got.records.size(), 2u);
    // The driver passes the device's timeout text to OnError and reports the stop with byItself
    // set.
    EXPECT_EQ(got.error, "Timeout occurred while waiting for data");
    EXPECT_TRUE(*got.stopped);
}

TEST(ModbusDevice, MergedWithTheSimulatorsJobOneRecordASecondWithBothSetsOfColumns) {
    ModbusSlavePeer slave;
    LoggerSimProcess sim({});
    ASSERT_TRUE(sim.Started());
    ModbusSettings s = Settings(slave.SlavePath(), ThreeFields());
    // With stravik set, the device also connects to ip and port, which here is the logger
    // simulator.
    s.stravik = true;
    s.ip = "127.0.0.1";
    s.port = sim.Port();
    Collector got;
    CTidemarkDriver driver(&got, std::make_unique<CModbusDevice>(s), CTidemarkDriver::kLoggerMode);
    platform::ErrorRecord error;
    ASSERT_TRUE(driver.Device()->Open(error)) << error.message;
    ASSERT_TRUE(driver.Start());
    // Waits for three records or a stop, whichever comes first, for up to 15 seconds.
    ASSERT_TRUE(got.WaitFor([&] { return got.records.size() >= 3 || got.stopped; }, 15)) << got.error;
    driver.Stop();
    ASSERT_TRUE(got.header);
    const JobHeader& h = *got.header;
    ASSERT_GT(h.varCount, 3);
    EXPECT_EQ(h.names[0].str(), "Flow");
    EXPECT_EQ(h.names[3].str(), "Pressure") << "the simulator's first variable follows the Modbus fields";
    // The Modbus fields come first with -1 in the variable list; the simulator's variables follow
    // them, starting at 0.
    EXPECT_EQ(h.variableList[0], -1);
    EXPECT_EQ(h.variableList[3], 0);
    ASSERT_GE(got.records.size(), 3u) << got.error;
    for (std::size_t i = 0; i < got.records.size(); ++i) {
        const Data& d = got.records[i];
        EXPECT_EQ(d.count, h.varCount);
        // values[0] still gives the slave's second, against which values[1] is checked.
        const int second = static_cast<int>(d.values[0] - 10.5);
        EXPECT_EQ(d.values[1], ModbusSlavePeer::FloatAt2(second));
        if (i > 0) {
            EXPECT_GT(d.time, got.records[i - 1].time) << "one record per poll, one poll a second";
        }
    }
}

TEST(ModbusDevice, MergedWithALoggerThatSendsNoHeaderTheAcquisitionDoesNotStart) {
    ModbusSlavePeer slave;
    // A logger that accepts the link but sends no header.
    LoopbackListener silentLogger;
    ModbusSettings s = Settings(slave.SlavePath(), ThreeFields());
    s.stravik = true;
    s.ip = "127.0.0.1";
    s.port = silentLogger.Port();
    CModbusDevice device(s);
    platform::ErrorRecord error;
    ASSERT_TRUE(device.Open(error)) << error.message;
    std::string line;
    EXPECT_EQ(ReadLine(device, line), -1);
    // The read fails after the fixed five-second wait, with error code 0.
    EXPECT_EQ(device.GetError().message, "Waited 5 seconds but could not get header from Stravik");
    EXPECT_EQ(device.GetError().code, 0);
}

TEST(ModbusDevice, CancelEndsAWaitingReadAtOnce) {
    ModbusSlavePeer slave;
    CModbusDevice device(Settings(slave.SlavePath(), ThreeFields()));
    platform::ErrorRecord error;
    ASSERT_TRUE(device.Open(error));
    std::string line;
    ASSERT_EQ(ReadLine(device, line), 1);
    // Marks the test thread so the canceller can see when that thread sleeps inside ReadLine.
    test_support::ThreadWatch self;
    self.Mark();
    std::thread canceller([&] {
        test_support::WaitUntil([&] { return self.Asleep(); });  // waiting in ReadLine
        device.Cancel(1);
    });
    // Cancel makes the waiting read return -2 at once, and it is not recorded as a failure.
    EXPECT_EQ(ReadLine(device, line), -2);
    // Joined before the error is checked, so Cancel has returned by then.
    canceller.join();
    EXPECT_FALSE(device.GetError().failed);
}

TEST(ModbusDevice, MergedWithALoggerThatRefusesTheLinksErrorEndsTheAcquisition) {
    ModbusSlavePeer slave;
    RefusingPort refusing;
    ModbusSettings s = Settings(slave.SlavePath(), ThreeFields());
    s.stravik = true;
    s.ip = "127.0.0.1";
    s.port = refusing.Port();
    CModbusDevice device(s);
    platform::ErrorRecord error;
    ASSERT_TRUE(device.Open(error)) << error.message;
    std::string line;
    EXPECT_EQ(ReadLine(device, line), -1);
    EXPECT_TRUE(device.GetError().failed);
    EXPECT_FALSE(device.GetError().message.empty());
    // The refusal fails the read with its own message, not with the header-timeout text.
    EXPECT_NE(device.GetError().message, "Waited 5 seconds but could not get header from Stravik");
}
