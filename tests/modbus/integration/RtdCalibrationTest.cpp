// The board calibration against the board simulator (a libmodbus RTU slave on a pseudo-terminal):
// reading the tables, writing with verification behind the lock, and boards that misbehave.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "link/SerialDevice.h"
#include "modbus/RtdCalibration.h"
#include "platform/ScriptedUiHost.h"
#include "support/ConfigPeers.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace rtd = modbus::rtd;

namespace {

// The simulator with its request log.
class Board {
public:
    explicit Board(const TempDir& dir, std::vector<std::string> args = {})
        : log_(dir.File("requests.log")), process_(HELMSCOPE_RTD_SIM, WithLog(args, log_)) {
        path_ = process_.WaitForLine("rtd ");
    }
    const std::string& Path() const { return path_; }
    // Every request as upper-case hex, in order.
    std::vector<std::string> Requests() const {
        std::vector<std::string> out;
        std::string text = ReadFileBytes(log_);
        std::size_t start = 0, nl;
        while ((nl = text.find('\n', start)) != std::string::npos) {
            std::string line = text.substr(start, nl - start);
            for (auto& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            out.push_back(line);
            start = nl + 1;
        }
        return out;
    }

private:
    static std::vector<std::string> WithLog(std::vector<std::string> args, const std::string& log) {
        args.push_back("--log");
        args.push_back(log);
        return args;
    }
    std::string log_;
    ChildProcess process_;
    std::string path_;
};

std::unique_ptr<CSerialDevice> OpenLine(const std::string& path) {
    auto line = std::make_unique<CSerialDevice>(SerialOptions(path, rtd::kBaudRate));
    line->SetReadTimeout(rtd::kReadTimeoutMs);
    platform::ErrorRecord e;
    EXPECT_TRUE(line->Open(e)) << e.message;
    return line;
}

std::vector<rtd::Point> PressureTable() {
    std::vector<rtd::Point> t;
    for (int i = 0; i < rtd::kPressurePoints; ++i)
        t.push_back({1234.5f + 2000.0f * static_cast<float>(i), 990.25f * static_cast<float>(i)});
    return t;
}

const std::string kLockWrite = "0110012C0001025AC3";  // the unlock code to register 300 (CRC follows)

int LockWrites(const std::vector<std::string>& requests) {
    int n = 0;
    for (const auto& r : requests) n += r.rfind(kLockWrite, 0) == 0;
    return n;
}

TEST(RtdCalibration, WritesVerifiesAndLocksAgain) {
    TempDir dir;
    Board sim(dir);
    ASSERT_FALSE(sim.Path().empty());
    auto line = OpenLine(sim.Path());
    rtd::BoardClient board(*line, [](int) { return true; });

    const std::vector<rtd::Point> pressure = PressureTable();
    const std::vector<rtd::Point> temperature = {{100.5f, -40.0f}, {20000.25f, 150.5f}, {41000.0f, 302.0f}};
    for (auto [kind, table] : {std::pair{rtd::TableKind::Pressure, pressure},
                               std::pair{rtd::TableKind::Temperature, temperature}}) {
        const rtd::WriteOutcome w = rtd::WriteTable(board, kind, table);
        EXPECT_EQ(w.code, 0);
        EXPECT_TRUE(w.locked);
    }
    std::vector<rtd::Point> p, t;
    ASSERT_EQ(board.ReadTables(p, t), 2 * rtd::kPointsFloats);
    EXPECT_EQ(p, pressure);
    EXPECT_EQ(t, temperature);
    std::vector<std::uint16_t> lock;
    ASSERT_EQ(board.ReadRegisters16(rtd::kLockRegister, 1, lock), 1);
    EXPECT_EQ(lock[0], 0);
    // Each write opened and closed the block once.
    EXPECT_EQ(LockWrites(sim.Requests()), 4);
}

TEST(RtdCalibration, AnOpenBlockIsNotSentTheCodeAgain) {
    TempDir dir;
    Board sim(dir);
    auto line = OpenLine(sim.Path());
    rtd::BoardClient board(*line, [](int) { return true; });
    ASSERT_EQ(board.SetCalibrationLock(rtd::kUnlockCode), rtd::kUnlockCode);
    ASSERT_EQ(LockWrites(sim.Requests()), 1);
    EXPECT_EQ(rtd::WriteTable(board, rtd::TableKind::Pressure, PressureTable()).code, 0);
    // Only the closing write followed.
    EXPECT_EQ(LockWrites(sim.Requests()), 2);
}

TEST(RtdCalibration, FailedVerificationNamesThePointAndLeavesTheBoardLocked) {
    TempDir dir;
    Board sim(dir, {"--flip-readback"});
    auto line = OpenLine(sim.Path());
    rtd::BoardClient board(*line, [](int) { return true; });
    const rtd::WriteOutcome w = rtd::WriteTable(board, rtd::TableKind::Pressure, PressureTable());
    EXPECT_EQ(w.code, rtd::kByteCount);
    EXPECT_EQ(w.differing, std::vector<int>{0});
    EXPECT_TRUE(w.locked);
    std::vector<std::uint16_t> lock;
    ASSERT_EQ(board.ReadRegisters16(rtd::kLockRegister, 1, lock), 1);
    EXPECT_EQ(lock[0], 0);
}

TEST(RtdCalibration, BoardWithAnotherCodeStaysLockedAndUnwritten) {
    TempDir dir;
    Board sim(dir, {"--code", "0x1234"});
    auto line = OpenLine(sim.Path());
    rtd::BoardClient board(*line, [](int) { return true; });
    std::vector<rtd::Point> before, unusedT;
    ASSERT_GT(board.ReadTables(before, unusedT), 0);
    const rtd::WriteOutcome w = rtd::WriteTable(board, rtd::TableKind::Pressure, PressureTable());
    EXPECT_EQ(w.code, rtd::kNotUnlocked);
    std::vector<rtd::Point> after;
    ASSERT_GT(board.ReadTables(after, unusedT), 0);
    EXPECT_EQ(after, before);
    for (const auto& r : sim.Requests()) EXPECT_NE(r.rfind("0110012D", 0), 0u) << "the table was sent";
}

TEST(RtdCalibration, ABoardThatStopsAnsweringNeverReportsSuccess) {
    // Answers the lock read, the unlock and its check, then nothing: the table write gets no reply.
    for (int answered : {3, 4, 5}) {
        TempDir dir;
        Board sim(dir, {"--silent-after", std::to_string(answered)});
        auto line = OpenLine(sim.Path());
        rtd::BoardClient board(*line, [](int) { return true; });
        const rtd::WriteOutcome w =
            rtd::WriteTable(board, rtd::TableKind::Temperature, {{1, 10}, {2, 20}, {3, 30}});
        EXPECT_NE(w.code, 0) << answered;
        EXPECT_FALSE(w.locked) << answered;
    }
}

// The dialog's side of the worker, recorded.
class Listener : public rtd::IRtdListener {
public:
    void OnTaskFailed(int kind, int code, const std::vector<int>& differing) override {
        Add("failed " + std::to_string(kind) + " " + std::to_string(code) + " " +
            std::to_string(differing.size()));
    }
    void OnLiveValues(const rtd::BoardClient::Live& live) override {
        std::lock_guard lock(m_);
        live_ = live;
        events_.push_back("live");
    }
    void OnLiveFailed() override { Add("live failed"); }
    void OnPointsRead(const std::vector<rtd::Point>& p, const std::vector<rtd::Point>&) override {
        std::lock_guard lock(m_);
        pressure_ = p;
        events_.push_back("read");
    }
    void OnTableWritten(rtd::TableKind kind) override {
        Add(kind == rtd::TableKind::Pressure ? "written pressure" : "written temperature");
    }
    // Waits until an event equal to e has come (at least n times).
    bool WaitFor(const std::string& e, int n = 1) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            {
                std::lock_guard lock(m_);
                if (std::count(events_.begin(), events_.end(), e) >= n) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    rtd::BoardClient::Live Live() {
        std::lock_guard lock(m_);
        return live_;
    }
    std::vector<rtd::Point> Pressure() {
        std::lock_guard lock(m_);
        return pressure_;
    }

private:
    void Add(const std::string& e) {
        std::lock_guard lock(m_);
        events_.push_back(e);
    }
    std::mutex m_;
    std::vector<std::string> events_;
    rtd::BoardClient::Live live_;
    std::vector<rtd::Point> pressure_;
};

TEST(RtdCalibration, WorkerReadsLiveValuesReadsAndWritesTables) {
    TempDir dir;
    Board sim(dir);
    auto line = OpenLine(sim.Path());
    platform::ScriptedUiHost ui;
    Listener listener;
    rtd::RtdCalibrationWorker worker(*line, ui, listener, 200);
    worker.Start();
    ASSERT_TRUE(listener.WaitFor("live", 2));
    // The simulated board's pressure ADC swings around 16000 and reads 5000 psi near it.
    EXPECT_NEAR(listener.Live().pressureAdc, 16000, 600);
    EXPECT_NEAR(listener.Live().psi, 5000, 200);
    worker.RequestWrite(rtd::TableKind::Pressure, PressureTable());
    ASSERT_TRUE(listener.WaitFor("written pressure"));
    worker.RequestReadPoints();
    ASSERT_TRUE(listener.WaitFor("read"));
    EXPECT_EQ(listener.Pressure(), PressureTable());
    // Live reading resumes after the tasks.
    ASSERT_TRUE(listener.WaitFor("live", 4));
    EXPECT_TRUE(worker.Stop());
    EXPECT_TRUE(ui.Entries().empty());
}

TEST(RtdCalibration, LiveExceptionIsShownOnEveryTick) {
    TempDir dir;
    Board sim(dir, {"--live-exception"});
    auto line = OpenLine(sim.Path());
    platform::ScriptedUiHost ui(platform::MsgAnswer::Ok);
    Listener listener;
    rtd::RtdCalibrationWorker worker(*line, ui, listener, 200);
    worker.Start();
    ASSERT_TRUE(listener.WaitFor("live failed", 2));
    EXPECT_TRUE(worker.Stop());
    const auto asked = ui.Texts(platform::ScriptedUiHost::Entry::Kind::Ask);
    ASSERT_GE(asked.size(), 2u);
    EXPECT_EQ(asked[0],
              "An error occurred while reading modbus register #: 115. Detail: A failure has occurred in the "
              "modbus slave device, please power cycle the device.");
}

TEST(RtdCalibration, CommandLineChecksTheAccessCodeBeforeTouchingTheBoard) {
    TempDir dir;
    Board sim(dir);
    WriteFileBytes(dir.File("t.json"), "[[1,10],[2,20],[3,30]]");
    ProgramResult r = RunProgram(HELMSCOPE_CLI, {"rtd", "--port", sim.Path(), "write", "temperature",
                                                 dir.File("t.json"), "--code", "1234"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(nlohmann::json::parse(r.out)["message"],
              "The password entered 4D2 is not correct. Please reenter the password");
    EXPECT_TRUE(sim.Requests().empty());

    r = RunProgram(HELMSCOPE_CLI, {"rtd", "--port", sim.Path(), "write", "temperature", dir.File("t.json"),
                                   "--code", std::to_string(rtd::kUnlockCode)});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    r = RunProgram(HELMSCOPE_CLI, {"rtd", "--port", sim.Path(), "read"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out)["temperature"], nlohmann::json::parse("[[1,10],[2,20],[3,30]]"));
}

}  // namespace
