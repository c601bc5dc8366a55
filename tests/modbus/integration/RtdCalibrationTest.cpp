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
#include "support/AppHome.h"
#include "support/ConfigPeers.h"
#include "support/Poll.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace rtd = modbus::rtd;

namespace {

// The simulator with its request log.
class Board {
public:
    // Starts the simulator with the given arguments plus --log and the log path, then waits for
    // the output line starting with "rtd " and keeps what WaitForLine returns as the serial path.
    // log_ is declared before process_, so it is already constructed when WithLog reads it in this
    // initializer list. Reordering the members would hand WithLog an unconstructed string.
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
        // Only lines ended by a newline are taken, so a request still being written is not
        // returned half-done. Each line is upper-cased so prefix tests against upper-case hex
        // match however the log spells it.
        while ((nl = text.find('\n', start)) != std::string::npos) {
            std::string line = text.substr(start, nl - start);
            for (auto& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            out.push_back(line);
            start = nl + 1;
        }
        return out;
    }

private:
    // Takes the arguments by value and returns them with --log and the path appended.
    static std::vector<std::string> WithLog(std::vector<std::string> args, const std::string& log) {
        args.push_back("--log");
        args.push_back(log);
        return args;
    }
    std::string log_;
    ChildProcess process_;
    std::string path_;
};

// Opens a serial line to the simulator at the calibration baud rate and read timeout. A failed
// open is only an EXPECT failure, so the caller still gets the line back and goes on.
std::unique_ptr<CSerialDevice> OpenLine(const std::string& path) {
    auto line = std::make_unique<CSerialDevice>(SerialOptions(path, rtd::kBaudRate));
    line->SetReadTimeout(rtd::kReadTimeoutMs);
    platform::ErrorRecord e;
    EXPECT_TRUE(line->Open(e)) << e.message;
    return line;
}

// Builds kPressurePoints points, the i-th being {1234.5 + 2000 i, 990.25 i}; for example, i = 2
// gives {5234.5, 1980.5}. Tables read back are compared with this one using ==.
std::vector<rtd::Point> PressureTable() {
    std::vector<rtd::Point> t;
    for (int i = 0; i < rtd::kPressurePoints; ++i)
        t.push_back({1234.5f + 2000.0f * static_cast<float>(i), 990.25f * static_cast<float>(i)});
    return t;
}

// The access code to register 300 (CRC follows); the simulator masks the code in its log.
const std::string kLockWrite = "0110012C000102XXXX";

// Counts logged requests that begin with kLockWrite; rfind at position 0 acts as a prefix test.
// Because the code is masked in the log, opening and closing writes both match.
int LockWrites(const std::vector<std::string>& requests) {
    int n = 0;
    for (const auto& r : requests) n += r.rfind(kLockWrite, 0) == 0;
    return n;
}

// Writes the pressure table and then the temperature table with the default code. It checks that
// each write succeeds and relocks, that both tables read back equal, and that the lock register
// ends at 0.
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
        const rtd::WriteOutcome w = rtd::WriteTable(board, kind, table, rtd::kDefaultAccessCode);
        EXPECT_EQ(w.code, 0);
        EXPECT_EQ(w.locked, true);
    }
    std::vector<rtd::Point> p, t;
    // Both tables are read in full: 2 * kPointsFloats.
    ASSERT_EQ(board.ReadTables(p, t), 2 * rtd::kPointsFloats);
    EXPECT_EQ(p, pressure);
    EXPECT_EQ(t, temperature);
    std::vector<std::uint16_t> lock;
    ASSERT_EQ(board.ReadRegisters16(rtd::kLockRegister, 1, lock), 1);
    // A value of 0 in the lock register is the locked state that w.locked reported.
    EXPECT_EQ(lock[0], 0);
    // Each write opened and closed the block once.
    EXPECT_EQ(LockWrites(sim.Requests()), 4);
}

// Opens the block first with SetCalibrationLock, which returns the code it set. WriteTable then
// finds the block open and does not send the code again, so the log grows from one lock write to
// two rather than three.
TEST(RtdCalibration, AnOpenBlockIsNotSentTheCodeAgain) {
    TempDir dir;
    Board sim(dir);
    auto line = OpenLine(sim.Path());
    rtd::BoardClient board(*line, [](int) { return true; });
    ASSERT_EQ(board.SetCalibrationLock(rtd::kDefaultAccessCode, rtd::kDefaultAccessCode),
              rtd::kDefaultAccessCode);
    ASSERT_EQ(LockWrites(sim.Requests()), 1);
    EXPECT_EQ(rtd::WriteTable(board, rtd::TableKind::Pressure, PressureTable(), rtd::kDefaultAccessCode).code,
              0);
    // Only the closing write followed.
    EXPECT_EQ(LockWrites(sim.Requests()), 2);
}

// --flip-readback makes the simulator's readback differ from what was written. WriteTable then
// fails with code kByteCount, lists the differing point indices (only point 0 here) and still
// relocks the board.
TEST(RtdCalibration, FailedVerificationNamesThePointAndLeavesTheBoardLocked) {
    TempDir dir;
    Board sim(dir, {"--flip-readback"});
    auto line = OpenLine(sim.Path());
    rtd::BoardClient board(*line, [](int) { return true; });
    const rtd::WriteOutcome w =
        rtd::WriteTable(board, rtd::TableKind::Pressure, PressureTable(), rtd::kDefaultAccessCode);
    EXPECT_EQ(w.code, rtd::kByteCount);
    EXPECT_EQ(w.differing, std::vector<int>{0});
    EXPECT_EQ(w.locked, true);
    std::vector<std::uint16_t> lock;
    ASSERT_EQ(board.ReadRegisters16(rtd::kLockRegister, 1, lock), 1);
    EXPECT_EQ(lock[0], 0);
}

// Each case sets the board's code through --access-code, or leaves its default, and writes with
// c.code; the write happens only when the two agree. The simulator also takes decimal: 9029 is
// 0x2345 (2*4096 + 3*256 + 4*16 + 5). The first and last cases show that 0x1234 and the default
// are different codes.
TEST(RtdCalibration, TheBoardOpensOnlyToItsOwnCode) {
    struct Case {
        std::vector<std::string> boardArgs;
        std::uint16_t code;
        bool written;
    };
    const Case cases[] = {
        {{"--access-code", "0x1234"}, rtd::kDefaultAccessCode, false},
        {{"--access-code", "0x1234"}, 0x1234, true},
        {{"--access-code", "9029"}, 0x2345, true},
        {{}, 0x1234, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.boardArgs) + " " + std::to_string(c.code));
        // Each case gets a fresh directory and simulator, so its request log holds only its own
        // requests.
        TempDir dir;
        Board sim(dir, c.boardArgs);
        auto line = OpenLine(sim.Path());
        rtd::BoardClient board(*line, [](int) { return true; });
        std::vector<rtd::Point> before, unusedT;
        // Reads the table before the write so it can be compared after a refused write.
        ASSERT_GT(board.ReadTables(before, unusedT), 0);
        const rtd::WriteOutcome w = rtd::WriteTable(board, rtd::TableKind::Pressure, PressureTable(), c.code);
        std::vector<rtd::Point> after;
        ASSERT_GT(board.ReadTables(after, unusedT), 0);
        std::vector<std::uint16_t> lock;
        ASSERT_EQ(board.ReadRegisters16(rtd::kLockRegister, 1, lock), 1);
        EXPECT_EQ(lock[0], 0);
        if (c.written) {
            EXPECT_EQ(w.code, 0);
            EXPECT_EQ(after, PressureTable());
        } else {
            EXPECT_EQ(w.code, rtd::kNotUnlocked);
            // The refused unlock left the block as it was: locked.
            EXPECT_EQ(w.locked, true);
            EXPECT_EQ(after, before);
            for (const auto& r : sim.Requests())
                EXPECT_NE(r.rfind("0110012D", 0), 0u) << "the table was sent";
        }
    }
}

// For each count of answered requests, WriteTable must return a nonzero code and leave locked as
// nullopt.
TEST(RtdCalibration, ABoardThatStopsAnsweringNeverReportsSuccess) {
    // Answers the lock read, the unlock and its check, then nothing: the table write gets no reply.
    for (int answered : {3, 4, 5}) {
        TempDir dir;
        Board sim(dir, {"--silent-after", std::to_string(answered)});
        auto line = OpenLine(sim.Path());
        rtd::BoardClient board(*line, [](int) { return true; });
        const rtd::WriteOutcome w = rtd::WriteTable(board, rtd::TableKind::Temperature,
                                                    {{1, 10}, {2, 20}, {3, 30}}, rtd::kDefaultAccessCode);
        EXPECT_NE(w.code, 0) << answered;
        // Whether the block ended locked is not known: it is never reported either way.
        EXPECT_EQ(w.locked, std::nullopt) << answered;
    }
}

// The dialog's side of the worker, recorded.
class Listener : public rtd::IRtdListener {
public:
    // Each callback becomes a string event appended under m_. WaitFor counts matching events, and
    // the latest live values and read pressure table are kept for inspection.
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
    // Only the pressure table is kept; the temperature table is ignored.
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
        // Polls for up to 30 seconds and returns WaitUntil's result, which callers ASSERT on.
        return test_support::WaitUntil(
            [&] {
                std::lock_guard lock(m_);
                // Counts every matching event since the listener was made, so WaitFor("live", 4)
                // means four in all, not four new ones.
                return std::count(events_.begin(), events_.end(), e) >= n;
            },
            std::chrono::seconds(30));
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
    // Guards events_, live_ and pressure_; every accessor and callback takes it.
    std::mutex m_;
    std::vector<std::string> events_;
    rtd::BoardClient::Live live_;
    std::vector<rtd::Point> pressure_;
};

// Starts the worker with live reading, then asks for a pressure write and a table read. It waits
// for each result and for live events to continue afterwards. Stop must return true, and no
// message may have been shown.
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
    worker.RequestWrite(rtd::TableKind::Pressure, PressureTable(), rtd::kDefaultAccessCode);
    ASSERT_TRUE(listener.WaitFor("written pressure"));
    worker.RequestReadPoints();
    ASSERT_TRUE(listener.WaitFor("read"));
    EXPECT_EQ(listener.Pressure(), PressureTable());
    // Live reading resumes after the tasks.
    ASSERT_TRUE(listener.WaitFor("live", 4));
    EXPECT_TRUE(worker.Stop());
    // The UI host has no entries, so a run without errors showed no message.
    EXPECT_TRUE(ui.Entries().empty());
}

// --live-exception makes every live read fail with a Modbus exception, and the host answers Ok to
// each message. After two failed ticks, at least two messages must have been shown, the first with
// this text.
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
    const auto shown = ui.Texts(platform::ScriptedUiHost::Entry::Kind::Show);
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[0],
              "An error occurred while reading modbus register #: 115. Detail: A failure has occurred in the "
              "modbus slave device, please power cycle the device.");
}

// The program checks --code against the code it expects before it sends anything. 1234 is read as
// decimal, and the refusal shows it in hex as 4D2 (4*256 + 13*16 + 2), while the request log stays
// empty. The default code is then accepted and the written table reads back.
TEST(RtdCalibration, CommandLineChecksTheAccessCodeBeforeTouchingTheBoard) {
    TempDir dir;
    Board sim(dir);
    test_support::AppHome home;
    WriteFileBytes(dir.File("t.json"), "[[1,10],[2,20],[3,30]]");
    ProgramResult r =
        RunProgram(HELMSCOPE_CLI, {"rtd", "--port", sim.Path(), "write", "temperature", dir.File("t.json"),
                                   "--code", "1234", "--home", home.Home()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(nlohmann::json::parse(r.out)["message"],
              "The password entered 4D2 is not correct. Please reenter the password");
    EXPECT_TRUE(sim.Requests().empty());

    // Without a setting the default code is the board's.
    r = RunProgram(HELMSCOPE_CLI, {"rtd", "--port", sim.Path(), "write", "temperature", dir.File("t.json"),
                                   "--code", std::to_string(rtd::kDefaultAccessCode), "--home", home.Home()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // read is run without --home.
    r = RunProgram(HELMSCOPE_CLI, {"rtd", "--port", sim.Path(), "read"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out)["temperature"], nlohmann::json::parse("[[1,10],[2,20],[3,30]]"));
}

// Each case sets the board's code, the configuration's rtdBoard element and the options. It checks
// the exit status, the JSON message, whether any request reached the board, and that the code
// appears nowhere in the output.
TEST(RtdCalibration, CommandLineTakesTheConfiguredAccessCode) {
    // The board and the program agree on 0x7E21 (the configuration's or --access-code's).
    const std::string refusedDefault =
        "The password entered 5AC3 is not correct. Please reenter the password";
    const std::string notUnlocked = "Modbus calibration block could not be unlocked for writing.";
    struct Case {
        std::vector<std::string> boardArgs;
        std::string configBody;
        std::vector<std::string> options;
        int status;
        std::string message;
        bool boardTouched;
    };
    const std::string configured = "<rtdBoard accessCode=\"0x7E21\"/>";
    // In order, the cases are: agreeing codes, with lower-case hex accepted; a code the program
    // refuses against the configured one, so the board is untouched; the code set by --access-code
    // and given in decimal; no configured code, so 0x5AC3 passes the program but not the board;
    // and a board left at its default that refuses the configured code.
    const Case cases[] = {
        {{"--access-code", "0x7E21"},
         configured,
         {"--code", "0x7e21"},
         0,
         "Data points have been saved successfully.",
         true},
        {{"--access-code", "0x7E21"}, configured, {"--code", "0x5AC3"}, 1, refusedDefault, false},
        {{"--access-code", "0x7E21"},
         "",
         {"--code", "32289", "--access-code", "0x7E21"},
         0,
         "Data points have been saved successfully.",
         true},
        {{"--access-code", "0x7E21"}, "", {"--code", "0x5AC3"}, 1, notUnlocked, true},
        {{}, configured, {"--code", "0x7E21"}, 1, notUnlocked, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configBody + " " + ::testing::PrintToString(c.options));
        TempDir dir;
        Board sim(dir, c.boardArgs);
        // kLoopbackLogger comes first, and the case's rtdBoard element, if any, is appended to it.
        test_support::AppHome home(std::string(test_support::AppHome::kLoopbackLogger) + c.configBody);
        WriteFileBytes(dir.File("t.json"), "[[1,10],[2,20],[3,30]]");
        std::vector<std::string> args = {"rtd",         "--port",           sim.Path(), "write",
                                         "temperature", dir.File("t.json"), "--home",   home.Home()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProgramResult r = RunProgram(HELMSCOPE_CLI, args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        // Parsing without exceptions yields a discarded value on bad output, so the object check
        // fails cleanly instead of throwing.
        const auto out = nlohmann::json::parse(r.out, nullptr, false);
        ASSERT_TRUE(out.is_object()) << r.out;
        EXPECT_EQ(out["message"], c.message);
        EXPECT_EQ(!sim.Requests().empty(), c.boardTouched);
        // A board that was written, or refused the unlock, ends locked and says so.
        if (c.boardTouched) {
            // value() gives null when locked is missing, which does not equal true.
            EXPECT_EQ(out.value("locked", nlohmann::json()), true) << r.out;
        }
        // The agreed code is a secret: it appears in no output.
        for (const char* secret : {"7E21", "7e21", "32289"}) {
            EXPECT_EQ(r.out.find(secret), std::string::npos);
            EXPECT_EQ(r.err.find(secret), std::string::npos);
        }
    }
    // A code outside 16 bits is bad usage and is not repeated.
    const ProgramResult r =
        RunProgram(HELMSCOPE_CLI, {"rtd", "--port", "/dev/null", "read", "--access-code", "0x15AC3"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.find("15AC3"), std::string::npos) << r.err;
}

}  // namespace
