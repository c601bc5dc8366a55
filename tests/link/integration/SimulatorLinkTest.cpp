// The link driver against the logger simulator: over loopback TCP, over a pseudo-terminal as the
// serial line, and through the command line's read command.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <thread>

#include "link/SerialDevice.h"
#include "link/TcpDevice.h"
#include "link/TidemarkDriver.h"
#include "platform/ScriptedUiHost.h"
#include "support/LinkPeers.h"
#include "support/Poll.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

// Collects headers and records until a number of records or the end.
class Collector : public IDataHandler {
public:
    // want is the record count at which Wait returns; passing SIZE_MAX means Wait returns only
    // once OnStopped has been called.
    explicit Collector(std::size_t want) : want_(want) {}
    // Each callback copies what it is handed under m_, because the driver calls it from its own
    // thread while the test reads the same vectors. kinds gains one letter per callback ('h'
    // header, 'd' record, 'c' comment), so a test can check how they interleave.
    void OnData(const Data* d) override {
        std::lock_guard l(m_);
        records.push_back(*d);
        kinds += 'd';
        cv_.notify_all();
    }
    // No notify here: a header alone never satisfies Wait's condition.
    void OnHeader(JobHeader* h) override {
        std::lock_guard l(m_);
        headers.push_back(*h);
        kinds += 'h';
    }
    void OnComment(const std::string& t) override {
        std::lock_guard l(m_);
        comments.push_back(t);
        kinds += 'c';
    }
    // stopped goes from -1 to 1 when the driver ended by itself and to 0 when it was ended by
    // Stop; either value releases Wait.
    void OnStopped(bool byItself) override {
        std::lock_guard l(m_);
        stopped = byItself ? 1 : 0;
        cv_.notify_all();
    }
    void OnError(const std::string& t) override {
        std::lock_guard l(m_);
        errors.push_back(t);
    }
    // True as soon as want records have arrived or the driver has stopped; false if neither
    // happens within the given seconds.
    bool Wait(int seconds = 20) {
        std::unique_lock l(m_);
        return cv_.wait_for(l, std::chrono::seconds(seconds),
                            [&] { return records.size() >= want_ || stopped >= 0; });
    }
    // The fields are public so that tests can inspect them. WaitForValue and the final check of
    // the zeroing test take m_ while the driver may still be delivering.
    std::mutex m_;
    std::condition_variable cv_;
    std::size_t want_;
    std::vector<Data> records;
    std::vector<JobHeader> headers;
    std::vector<std::string> comments;
    std::vector<std::string> errors;
    std::string kinds;
    // -1 means OnStopped has not been called yet.
    int stopped = -1;
};

// Sets TZ to UTC for the whole process and calls tzset so that local-time conversions match the
// epoch constants the tests compare against, whatever zone the host is in.
struct UtcZone {
    UtcZone() {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

// Runs a driver on a TCP connection to the simulator until `want` records or the end.
void RunTcp(LoggerSimProcess& sim, Collector& c, int mode = CTidemarkDriver::kLoggerMode) {
    // A failed ASSERT returns from RunTcp only; the calling test goes on and fails at its own
    // checks.
    ASSERT_TRUE(sim.Started());
    auto device = std::make_unique<CTcpDevice>(TcpOptions("127.0.0.1", sim.Port()));
    device->SetReceiveTimeout(10000);
    platform::ErrorRecord out;
    ASSERT_TRUE(device->Open(out)) << out.message;
    // The driver takes ownership of the device; device is empty after the move.
    CTidemarkDriver driver(&c, std::move(device), mode);
    ASSERT_TRUE(driver.Start());
    EXPECT_TRUE(c.Wait());
    // WaitDelivered is called only when the driver ended by itself, before Stop.
    if (c.stopped >= 0) driver.WaitDelivered(5000);
    driver.Stop();
}

TEST(SimulatorLink, EveryJobTypeOverTcp) {
    UtcZone utc;
    struct Case {
        const char* job;
        int jobType;
        std::vector<std::string> names;
        const char* dial;
    } cases[] = {
        {"cementing", 0, {"Pressure", "Rate", "Density", "Volume", "TotalVolume", "WHP"}, "Pressure"},
        {"slickline", 1, {"Depth", "Speed", "Tension"}, "Tension"},
        {"pumping", 2, {"Pressure", "TotalRate", "TotalVolume", "Density", "WHP"}, "Pressure"},
        {"coiled", 3, {"Depth", "Speed", "Weight", "CirPressure", "WHP", "Rate"}, "Weight"},
        {"acid", 4, {"Pressure", "Rate", "Volume", "TotalVolume", "Temperature"}, "Pressure"},
    };
    for (const auto& k : cases) {
        // 200 records at period 2 from start 1709640000, with the job type taken from the case.
        LoggerSimProcess sim({"--job", k.job, "--period", "2", "--records", "200", "--start", "1709640000"});
        Collector c(SIZE_MAX);  // until the simulator closes the connection
        RunTcp(sim, c);
        ASSERT_EQ(c.headers.size(), 1u) << k.job;
        const JobHeader& h = c.headers[0];
        EXPECT_EQ(h.jobType, k.jobType) << k.job;
        ASSERT_EQ(h.varCount, static_cast<int>(k.names.size())) << k.job;
        for (std::size_t i = 0; i < k.names.size(); ++i) EXPECT_EQ(h.names[i], k.names[i]) << k.job;
        EXPECT_EQ(h.dialName, k.dial);
        EXPECT_EQ(h.serialNumber, "SN-2041");
        ASSERT_EQ(c.records.size(), 200u) << k.job;
        for (std::size_t i = 0; i < c.records.size(); ++i) {
            const Data& d = c.records[i];
            ASSERT_EQ(d.count, h.varCount);
            // The period is divided by 1000, so with integer division every one of these 200
            // records carries the start second: for i = 199, 199 * 2 / 1000 = 0.
            EXPECT_EQ(d.time, 1709640000 + static_cast<std::int64_t>(i) * 2 / 1000);
            for (int v = 0; v < d.count; ++v) EXPECT_TRUE(std::isfinite(d.values[v]));
        }
        // The job moves: the first column is not flat.
        EXPECT_NE(c.records.front().values[0], c.records.back().values[0]) << k.job;
        // Ending the stream by closing the connection is reported through OnError exactly once,
        // with this text.
        EXPECT_EQ(c.errors, std::vector<std::string>{"The connection was closed by the remote end."});
        // The simulator process has to exit with status 0.
        EXPECT_EQ(sim.Terminate(), 0);
    }
}

TEST(SimulatorLink, CommentsJumpAndRepeatedHeader) {
    UtcZone utc;
    LoggerSimProcess sim({"--period", "5", "--records", "12", "--start", "1709640000", "--comment-every", "5",
                          "--time-jump-at", "6", "--repeat-header-at", "9"});
    Collector c(12);
    RunTcp(sim, c);
    // Comments come after the 5th and the 10th record and the header is sent again after the 9th;
    // the repeated header reaches OnHeader a second time.
    EXPECT_EQ(c.kinds, "hdddddcddddhdcdd");
    ASSERT_EQ(c.records.size(), 12u);
    // Record 6 ran two days ahead; it comes back between its neighbours.
    EXPECT_EQ(c.records[6].time, 1709640000);
    EXPECT_EQ(c.records[6].fraction, 2);
    EXPECT_EQ(c.comments[0], "Operator note after record 5");
}

// No records are expected, so Collector(1) is released only by the driver stopping. The refusal
// text has to reach both OnError and the UI host's Show.
TEST(SimulatorLink, OldFirmwareIsRefused) {
    LoggerSimProcess sim({"--old-firmware", "--period", "5"});
    Collector c(1);
    platform::ScriptedUiHost ui;
    auto device = std::make_unique<CTcpDevice>(TcpOptions("127.0.0.1", sim.Port()));
    platform::ErrorRecord out;
    ASSERT_TRUE(device->Open(out));
    CTidemarkDriver driver(&c, std::move(device), CTidemarkDriver::kLoggerMode, &ui);
    ASSERT_TRUE(driver.Start());
    // Because no record arrives, a true result here means the driver stopped by itself.
    ASSERT_TRUE(c.Wait());
    driver.Stop();
    const std::string text = "Firmware version should be at least 8.6v, currently it is 8.5z";
    EXPECT_EQ(c.errors, std::vector<std::string>{text});
    EXPECT_EQ(ui.Texts(platform::ScriptedUiHost::Entry::Kind::Show), std::vector<std::string>{text});
    EXPECT_TRUE(c.records.empty());
}

TEST(SimulatorLink, SerialLineOnAPseudoTerminal) {
    UtcZone utc;
    // A logger sampling slower than the line's read time-out leaves reads with nothing in them
    // between its lines; the link must wait for the next line, not end.
    struct Case {
        const char* period;
        std::size_t want;
    } cases[] = {{"20", 30}, {"1600", 3}};
    for (const auto& k : cases) {
        // --no-tcp leaves the pseudo-terminal whose path SerialPath returns as the only link.
        LoggerSimProcess sim({"--serial", "--no-tcp", "--period", k.period, "--start", "1709640000"});
        ASSERT_FALSE(sim.SerialPath().empty());
        auto device = std::make_unique<CSerialDevice>(SerialOptions(sim.SerialPath(), 19200));
        platform::ErrorRecord out;
        ASSERT_TRUE(device->Open(out)) << out.message;
        Collector c(k.want);
        CTidemarkDriver driver(&c, std::move(device), CTidemarkDriver::kLoggerMode);
        ASSERT_TRUE(driver.Start());
        // Wait's 20 second limit bounds both cases, so the 1600 period still has to deliver 3
        // records within it.
        EXPECT_TRUE(c.Wait());
        driver.Stop();
        ASSERT_EQ(c.headers.size(), 1u) << k.period;
        EXPECT_EQ(c.headers[0].names[0], "Pressure");
        ASSERT_GE(c.records.size(), k.want) << k.period;
        // Six values per record: the default job has the same six columns as the cementing case
        // above, with Pressure first.
        for (std::size_t i = 0; i < c.records.size(); ++i) EXPECT_EQ(c.records[i].count, 6);
        EXPECT_TRUE(c.errors.empty()) << k.period;
        // The driver was ended by Stop, so stopped must be 0; an empty read on the serial line
        // must not have ended it by itself.
        EXPECT_EQ(c.stopped, 0) << k.period;  // ended by Stop, not by itself
        EXPECT_EQ(sim.Terminate(), 0);
    }
}

// Each output line is parsed as a separate JSON document; nlohmann::json::parse throws on any line
// that is not JSON, which fails the test.
std::vector<nlohmann::json> JsonLines(const std::string& out) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

// One command on a fresh connection to the simulator's configuration service; its reply.
std::string ConfigCommand(int port, const std::string& command) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // htons puts the port in network byte order, as sockaddr_in requires.
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        ReceiveUntil(fd, "\r\n");  // the greeting
        if (SendAllBytes(fd, command)) reply = ReceiveUntil(fd, "Done\r\n");
    }
    ::close(fd);
    return reply;
}

// The index of the first record from `from` on whose column holds a value in [low, high].
std::optional<std::size_t> WaitForValue(Collector& c, std::size_t from, int column, double low, double high) {
    std::optional<std::size_t> found;
    // The records are scanned under the collector's lock because the driver thread appends to them
    // meanwhile. The result is an index into the whole vector, not an offset from `from`, and it
    // is empty if no match appears within 10 seconds.
    test_support::WaitUntil(
        [&] {
            std::lock_guard l(c.m_);
            for (std::size_t i = from; i < c.records.size(); ++i) {
                const double v = c.records[i].values[static_cast<std::size_t>(column)];
                if (v >= low && v <= high) {
                    found = i;
                    return true;
                }
            }
            return false;
        },
        std::chrono::seconds(10));
    return found;
}

TEST(ReadCommand, LiveJobFromTheSimulator) {
    // The start is given here as a date and time string rather than as epoch seconds.
    LoggerSimProcess sim({"--period", "10", "--comment-every", "3", "--start", "2024-03-05 12:00:00"});
    const auto r =
        RunProgram(HELMSCOPE_CLI,
                   {"read", "--source", "tcp://127.0.0.1:" + std::to_string(sim.Port()), "--records", "5"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = JsonLines(r.out);
    std::string kinds;
    // Each line is reduced to the first letter of its kind; the expected string is the header,
    // five records with a comment after the third, and the final stopped line.
    for (const auto& j : lines) kinds += j["kind"].get<std::string>()[0];
    EXPECT_EQ(kinds, "hdddcdds");
    EXPECT_EQ(lines[0]["names"][0], "Pressure");
    EXPECT_EQ(lines[0]["sourceSeen"], true);
    EXPECT_EQ(lines[1]["values"].size(), 6u);
    EXPECT_EQ(lines[4]["text"], "Operator note after record 3");
    // Reaching the --records limit ends the read from the program's side, so byItself is false.
    EXPECT_EQ(lines.back()["byItself"], false);
    // rfind at position 0 is a prefix test: stdout must begin directly with a JSON line whose
    // first key is "kind".
    EXPECT_EQ(r.out.rfind("{\"kind\":", 0), 0u);
}

// The right password gives exit status 0 and four lines (header, two records, stopped). A wrong
// password or a 403 or 404 relay answer gives exit status 1 and a single error line; each long
// message is built from adjacent string literals.
TEST(ReadCommand, RelayLoginAnswers) {
    struct Case {
        std::vector<std::string> simArgs;
        const char* password;
        const char* error;
    } cases[] = {
        {{"--relay-password", "pw"}, "pw", nullptr},
        {{"--relay-password", "pw"}, "wrong", "Password is incorrect"},
        {{"--relay-answer", "403"},
         "pw",
         "Stravik is not connected to the cloud. Please use Stravik Utilities to configure the cloud IP on "
         "the "
         "Stravik"},
        {{"--relay-answer", "404"},
         "pw",
         "Stravik is not registered on the cloud. Please use Stravik Utilities to configure the cloud IP on "
         "the "
         "Stravik"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.simArgs;
        // The period is added after each case's own simulator arguments.
        args.insert(args.end(), {"--period", "10"});
        LoggerSimProcess sim(args);
        const auto r =
            RunProgram(HELMSCOPE_CLI, {"read", "--source", "tcp://127.0.0.1:" + std::to_string(sim.Port()),
                                       "--mode", "relay", "--relay-box", "7/SN-2041", "--relay-password",
                                       c.password, "--records", "2"});
        const auto lines = JsonLines(r.out);
        ASSERT_FALSE(lines.empty()) << r.err;
        if (!c.error) {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(lines.size(), 4u);
            EXPECT_EQ(lines[0]["kind"], "header");
        } else {
            EXPECT_EQ(r.status, 1);
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0]["kind"], "error");
            EXPECT_EQ(lines[0]["text"], c.error);
        }
    }
}

// Each failing source must exit with status 1 and an error line. Only the old-firmware case, which
// connects before being refused, also prints a stopped line with byItself true and writes the
// message to stderr.
TEST(ReadCommand, FailuresEndWithTheirMessage) {
    RefusingPort refusing;
    LoopbackListener silent;  // accepts into its backlog, never sends
    LoggerSimProcess old({"--old-firmware", "--period", "10"});
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        std::string error;
        bool stoppedLine;
    } cases[] = {
        {{"--source", "tcp://127.0.0.1:" + std::to_string(refusing.Port())}, "Connection refused", false},
        {{"--source", "serial:ttyHelmscopeNone9"},
         "Error occurred while opening COM port ttyHelmscopeNone9. Error details: No such file or directory",
         false},
        {{"--source", "file:" + dir.File("missing.csv")}, "No such file or directory", false},
        {{"--source", "tcp://127.0.0.1:" + std::to_string(old.Port())},
         "Firmware version should be at least 8.6v, currently it is 8.5z",
         true},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"read"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = RunProgram(HELMSCOPE_CLI, args);
        // c.args[1] is the source value, which labels the failing case.
        EXPECT_EQ(r.status, 1) << c.args[1];
        const auto lines = JsonLines(r.out);
        ASSERT_EQ(lines.size(), c.stoppedLine ? 2u : 1u) << r.out;
        EXPECT_EQ(lines[0]["kind"], "error");
        EXPECT_EQ(lines[0]["text"], c.error);
        if (c.stoppedLine) {
            EXPECT_EQ(lines[1]["byItself"], true);
            EXPECT_NE(r.err.find(c.error), std::string::npos);  // the message box text
        }
    }
    // A source with an unknown scheme is a usage error, exit status 2, which is kept apart from
    // the status 1 of failed reads.
    const auto usage = RunProgram(HELMSCOPE_CLI, {"read", "--source", "ftp://x"});
    EXPECT_EQ(usage.status, 2);
}

TEST(ReadCommand, DataFilesAndRecordLimit) {
    TempDir dir;
    // The two '#' lines come before the column row; the Date and Time columns give no names, which
    // leaves Pressure as the only variable.
    WriteFileBytes(dir.File("job.CSV"),
                   "#,JobType,Acid\r\n#,UnitList,psi\r\nDate,Time,Pressure\r\n"
                   "03/05/2024,12:00:00,1\r\n03/05/2024,12:00:01,2\r\n03/05/2024,12:00:02,3\r\n");
    const auto all = RunProgram(HELMSCOPE_CLI, {"read", "--source", "file:" + dir.File("job.CSV")});
    ASSERT_EQ(all.status, 0) << all.err;
    auto lines = JsonLines(all.out);
    // Three rows give the header, three records and the stopped line: five lines.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0]["names"], nlohmann::json({"Pressure"}));
    EXPECT_EQ(lines[3]["values"][0], 3.0);
    EXPECT_EQ(lines[4], nlohmann::json({{"kind", "stopped"}, {"byItself", true}}));

    const auto two =
        RunProgram(HELMSCOPE_CLI, {"read", "--source", "file:" + dir.File("job.CSV"), "--records", "2"});
    lines = JsonLines(two.out);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2]["values"][0], 2.0);
}

}  // namespace

TEST(SimulatorLink, ZeroingAndSetValueChangeTheLiveValuesAndBothLinksAreLogged) {
    UtcZone utc;
    TempDir dir;
    const std::string log = dir.File("commands.jsonl");
    LoggerSimProcess sim({"--config", "--period", "20", "--command-log", log});
    ASSERT_TRUE(sim.Started());
    auto device = std::make_unique<CTcpDevice>(TcpOptions("127.0.0.1", sim.Port()));
    platform::ErrorRecord out;
    ASSERT_TRUE(device->Open(out)) << out.message;
    Collector c(SIZE_MAX);
    CTidemarkDriver driver(&c, std::move(device), CTidemarkDriver::kLoggerMode);
    ASSERT_TRUE(driver.Start());
    // Column 4 of the record values and logger number 4 in the GS and GY commands name the same
    // quantity.
    constexpr int kTotalVolume = 4;  // the cementing job's column and logger number

    // The live stream exists once records arrive; a request made before it started is not its own.
    ASSERT_TRUE(WaitForValue(c, 0, kTotalVolume, -1e12, 1e12)) << "no record arrived";
    // A set value shows from the next records on; zeroing then restarts the total from 0.
    ASSERT_NE(ConfigCommand(sim.ConfigPort(), "GS 4 100.0000\r\n"), "");
    // The search starts at 0, so any record already showing a value in [100, 101] counts.
    const auto set = WaitForValue(c, 0, kTotalVolume, 100, 101);
    ASSERT_TRUE(set) << "the set value never reached the live link";
    ASSERT_NE(ConfigCommand(sim.ConfigPort(), "GY 4 \r\n"), "");
    // The search for the zeroed value starts at the set record, so a value below 0.5 seen before
    // the set cannot match.
    const auto zeroed = WaitForValue(c, *set, kTotalVolume, 0, 0.5);
    ASSERT_TRUE(zeroed) << "the zeroing never reached the live link";
    // For example, if the zeroed value appears at index 7, the next wait needs a record from index
    // 27 on that still reads between 0 and 0.5, which gives the monotonic check below at least 20
    // records after zeroing.
    const std::size_t later = *zeroed + 20;
    ASSERT_TRUE(WaitForValue(c, later, kTotalVolume, 0, 0.5));

    // A comment written on the live link is logged beside the configuration commands.
    driver.AddPendingOutput("GC 03/15/24 10:11:12,Plug bumped\r\n");
    const bool commentLogged =
        test_support::WaitUntil([&] { return ReadFileBytes(log).find("Plug bumped") != std::string::npos; });
    driver.Stop();
    {
        std::lock_guard l(c.m_);
        // Still counting from 0, never falling back.
        for (std::size_t i = *zeroed + 1; i < c.records.size(); ++i)
            EXPECT_GE(c.records[i].values[kTotalVolume], c.records[i - 1].values[kTotalVolume]) << i;
    }
    EXPECT_TRUE(commentLogged);
    std::vector<std::string> seen;
    // Each log entry becomes its service plus its "text", falling back to "line" and then to "".
    // The expected order is the two configuration commands followed by the live comment.
    for (const auto& j : JsonLines(ReadFileBytes(log)))
        seen.push_back(j.value("service", "") + " " + j.value("text", j.value("line", "")));
    const std::vector<std::string> expected = {"config GS 4 100.0000\r\n", "config GY 4 \r\n",
                                               "live GC 03/15/24 10:11:12,Plug bumped\r\n"};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(sim.Terminate(), 0);
}
