// Ctrl+C and SIGTERM stop helmscope-cli at once wherever it waits on a peer: a relay that drips
// its login answer, a configuration service that drips its greeting (also during record's clock
// step), a logger that says nothing. The command ends with its usual last output, not killed.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/ConfigPeers.h"
#include "support/LinkPeers.h"
#include "support/Poll.h"
#include "support/RunProgram.h"
#include "support/TcpTable.h"
#include "support/TempDir.h"
#include "support/ThreadState.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Whether the process has a handler for the signal (its SigCgt mask in /proc), i.e. whether it
// has come far enough to take the signal as a request to stop rather than die of it.
bool Catches(int pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

bool WaitCatches(int pid, int signal) {
    return test_support::WaitUntil([&] { return Catches(pid, signal); }, std::chrono::seconds(30));
}

// Waits until the program has got to the wait the test interrupts: a connect under way to the port
// (when one is given; the port's listener never completes it), or else every thread asleep (it
// waits on its peer).
bool WaitWaiting(int pid, int connectingTo = 0) {
    return test_support::WaitUntil(
        [&] {
            return connectingTo > 0
                       ? test_support::SocketsTo(connectingTo, test_support::TcpState::SynSent) > 0
                       : test_support::AllThreadsAsleep(pid);
        },
        std::chrono::seconds(30));
}

// Accepts connections for at most 30 s; after reading a first line (when asked to) it drips one
// byte every 100 ms and never ends a line, or keeps silent.
class SlowPeer {
public:
    enum class Kind { Silent, DripAfterLine, Drip };
    explicit SlowPeer(Kind kind) : kind_(kind), thread_([this] { Serve(); }) {}
    ~SlowPeer() {
        stop_ = true;
        thread_.join();
    }
    int Port() const { return listener_.Port(); }
    // Waits until a client is being kept waiting.
    bool WaitEngaged() const {
        return test_support::WaitUntil([&] { return engaged_.load(); }, std::chrono::seconds(30));
    }

private:
    void Serve() {
        const auto end = Clock::now() + std::chrono::seconds(30);
        std::vector<int> open;
        while (!stop_ && Clock::now() < end) {
            const int fd = listener_.Accept(50);
            if (fd >= 0) {
                if (kind_ == Kind::DripAfterLine) ReceiveUntil(fd, "\n");
                open.push_back(fd);
                engaged_ = true;
            }
            if (kind_ != Kind::Silent)
                for (int c : open) SendAllBytes(c, "x");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        for (int c : open) ::close(c);
    }

    Kind kind_;
    LoopbackListener listener_;
    std::atomic<bool> engaged_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

// A connect that the logger never completes: its listener's queue (backlog 0: one connection) is
// full, so loopback drops further connection requests and the connect waits for its 10 s time-out.
TEST(CommandLineInterrupt, StopsWhileRecordConnects) {
    LoopbackListener full(0);
    std::vector<int> queued{ConnectLoopback(full.Port())};
    TempDir home;
    ProgramProcess program(
        HELMSCOPE_CLI,
        {"record", "--source", "tcp://127.0.0.1:" + std::to_string(full.Port()), "--home", home.str()});
    ASSERT_TRUE(WaitCatches(program.Pid(), SIGINT)) << "the signal is never caught";
    ASSERT_TRUE(WaitWaiting(program.Pid(), full.Port())) << "no connect under way";
    ASSERT_TRUE(program.Signal(SIGINT));
    ProgramResult r;
    ASSERT_TRUE(program.Wait(5000, r)) << "still running 5 s after the signal";
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\"byItself\":false"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.out.find("\"connected\""), std::string::npos) << r.out;
    for (int fd : queued)
        if (fd >= 0) ::close(fd);
}

TEST(CommandLineInterrupt, StopsAtOnceWhereverItWaits) {
    struct Case {
        const char* name;
        SlowPeer::Kind kind;
        int signal;
        int status;
        const char* says;  // in the output
    };
    const Case cases[] = {
        {"read, relay login", SlowPeer::Kind::DripAfterLine, SIGINT, 0, "\"byItself\":false"},
        {"read, silent logger", SlowPeer::Kind::Silent, SIGTERM, 0, "\"byItself\":false"},
        {"utility test", SlowPeer::Kind::Drip, SIGINT, 1, "The operation was interrupted"},
        {"utility firmware", SlowPeer::Kind::Drip, SIGTERM, 1, "The operation was interrupted"},
        {"record, clock step", SlowPeer::Kind::Drip, SIGINT, 0, "The operation was interrupted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlowPeer peer(c.kind);
        SlowPeer logger(SlowPeer::Kind::Silent);  // record's data source
        TempDir home;
        const std::string name = c.name;
        const std::string port = std::to_string(peer.Port());
        std::vector<std::string> args;
        if (name == "read, relay login") {
            args = {"read",        "--source", "tcp://127.0.0.1:" + port, "--mode", "relay",
                    "--relay-box", "7/SN-1",   "--relay-password",        "pw"};
        } else if (name == "read, silent logger") {
            args = {"read", "--source", "tcp://127.0.0.1:" + port};
        } else if (name.rfind("utility", 0) == 0) {
            // Deadlines far beyond the wait below: only the signal can end the command in time.
            args = {"utility",   "--host", "127.0.0.1",  "--port", port,
                    "--timeout", "60",     "--deadline", "60",     name.substr(8)};
        } else {
            args = {"record",         "--source", "tcp://127.0.0.1:" + std::to_string(logger.Port()),
                    "--utility-port", port,       "--home",
                    home.str()};
        }
        ProgramProcess program(HELMSCOPE_CLI, args);
        ASSERT_TRUE(peer.WaitEngaged());
        ASSERT_TRUE(WaitWaiting(program.Pid()));
        ASSERT_TRUE(program.Signal(c.signal));
        // Well inside every deadline of the exchanges (10 s login, 60 s utility): a generous bound
        // for a loaded machine that still tells a stop from a wait for the peer.
        ProgramResult r;
        ASSERT_TRUE(program.Wait(5000, r)) << "still running 5 s after the signal";
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out << r.err;
    }
}

// wits encode reads a source as read does: Ctrl+C or SIGTERM ends it cleanly (exit status 0, the
// frames so far flushed) whether it connects, waits on a silent logger or on a silent serial line.
TEST(CommandLineInterrupt, WitsEncodeStopsWhereverItWaits) {
    TempDir dir;
    WriteFileBytes(dir.File("m.csv"), "0,105,2,W,Date\n0,106,2,W,Time\n1,121,2,W,Pressure\n");
    struct Case {
        const char* name;
        int signal;
    };
    for (const Case& c :
         {Case{"connecting", SIGINT}, Case{"silent logger", SIGTERM}, Case{"silent serial line", SIGINT}}) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        // A listener whose queue of one is full never completes a connect (10 s time-out).
        LoopbackListener full(0);
        const int queued = ConnectLoopback(full.Port());
        SlowPeer silent(SlowPeer::Kind::Silent);
        PtyPair pty;
        const std::string source = name == "connecting" ? "tcp://127.0.0.1:" + std::to_string(full.Port())
                                   : name == "silent logger"
                                       ? "tcp://127.0.0.1:" + std::to_string(silent.Port())
                                       : "serial:" + pty.SlavePath();
        ProgramProcess program(HELMSCOPE_CLI,
                               {"wits", "encode", "--mapping", dir.File("m.csv"), "--source", source});
        ASSERT_TRUE(WaitCatches(program.Pid(), c.signal)) << "the signal is never caught";
        if (name == "silent logger") {
            ASSERT_TRUE(silent.WaitEngaged());
        }
        ASSERT_TRUE(WaitWaiting(program.Pid(), name == "connecting" ? full.Port() : 0));
        ASSERT_TRUE(program.Signal(c.signal));
        ProgramResult r;
        ASSERT_TRUE(program.Wait(5000, r)) << "still running 5 s after the signal";
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out, "");
        if (queued >= 0) ::close(queued);
    }
}

namespace {

// Whether bytes arrive on the master side of a pseudo-terminal within 30 s (the program has sent
// its command and now waits for an answer that never comes).
bool WaitForBytes(int master) {
    return test_support::WaitUntil(
        [&] {
            pollfd p{master, POLLIN, 0};
            char buffer[256];
            return ::poll(&p, 1, 50) > 0 && ::read(master, buffer, sizeof buffer) > 0;
        },
        std::chrono::seconds(30), [] {});  // the poll itself waits between two looks
}

}  // namespace

// The logger's SD card, the cloud's directory and a bench meter: Ctrl+C or SIGTERM ends each at
// once with its own failure output (exit status 1), while it connects or waits for an answer.
TEST(CommandLineInterrupt, OneShotCommandsStopWhereverTheyWait) {
    struct Case {
        const char* name;
        int signal;
        const char* says;  // in the output
    };
    const Case cases[] = {
        {"logger-files, connecting", SIGINT, "\"interrupted\":true"},
        {"logger-files, dripping greeting", SIGTERM, "\"interrupted\":true"},
        {"cloud, connecting", SIGTERM, "The operation was interrupted"},
        {"cloud, silent directory", SIGINT, "The operation was interrupted"},
        {"meter, silent serial line", SIGINT, "\"error\":\"The operation was interrupted\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        // A listener whose queue of one is full never completes a connect.
        LoopbackListener full(0);
        const int queued = ConnectLoopback(full.Port());
        SlowPeer peer(name == "cloud, silent directory" ? SlowPeer::Kind::Silent : SlowPeer::Kind::Drip);
        PtyPair pty;
        const std::string fullPort = std::to_string(full.Port());
        const std::string peerPort = std::to_string(peer.Port());
        std::vector<std::string> args;
        if (name == "logger-files, connecting")
            args = {"logger-files", "--host", "127.0.0.1", "--port", fullPort, "list"};
        else if (name == "logger-files, dripping greeting")
            args = {"logger-files", "--host", "127.0.0.1", "--port", peerPort, "list"};
        else if (name == "cloud, connecting")
            args = {"cloud", "companies", "--directory", "http://127.0.0.1:" + fullPort + "/"};
        else if (name == "cloud, silent directory")
            args = {"cloud", "companies", "--directory", "http://127.0.0.1:" + peerPort + "/"};
        else
            args = {"meter", "pressure", "--port", pty.SlavePath()};
        ProgramProcess program(HELMSCOPE_CLI, args);
        ASSERT_TRUE(WaitCatches(program.Pid(), c.signal)) << "the signal is never caught";
        if (name.find("connecting") != std::string::npos) {
            // Well inside the connect's own time-out.
            ASSERT_TRUE(WaitWaiting(program.Pid(), full.Port()));
        } else if (name.rfind("meter", 0) == 0) {
            // The meter's command arrived: it now waits up to a second for the answer.
            ASSERT_TRUE(WaitForBytes(pty.Master()));
        } else {
            ASSERT_TRUE(peer.WaitEngaged());
            ASSERT_TRUE(WaitWaiting(program.Pid()));
        }
        ASSERT_TRUE(program.Signal(c.signal));
        ProgramResult r;
        ASSERT_TRUE(program.Wait(5000, r)) << "still running 5 s after the signal";
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out << r.err;
        if (queued >= 0) ::close(queued);
    }
}

namespace {

// Bytes of a download have reached the folder, in the temporary file beside the target (a name
// of its own that starts with a dot).
bool DownloadUnderWay(const std::string& folder) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.path().filename().string().rfind('.', 0) == 0 && e.is_regular_file(ec) && e.file_size(ec) > 0)
            return true;
    return false;
}

}  // namespace

// A download stopped half-way is not left under the file's own name, where it would pass for the
// whole file: it is kept as NAME.partial, a true prefix of the card's file, and an earlier copy
// under the file's name stays as it was.
TEST(CommandLineInterrupt, LoggerFilesDownloadStoppedHalfWayIsLeftAsPartial) {
    TempDir dir;
    const std::string card = dir.File("card");
    fs::create_directories(card);
    fs::create_directories(dir.File("out"));
    std::string job(256 * 1024, '\0');
    for (std::size_t i = 0; i < job.size(); ++i) job[i] = static_cast<char>(i * 7 + i / 251);
    WriteFileBytes(card + "/JOB0042.CSV", job);
    // 16 KiB a second: the whole file would take 16 s.
    FtpServer ftp(card, 16 * 1024);
    if (ftp.Port() <= 0) GTEST_SKIP() << ftp.SkipReason();
    ConfigSim sim(dir.File("sim"), {"--controller", "newer"});
    ASSERT_GT(sim.Port(), 0);
    const std::string local = dir.File("out/JOB0042.CSV");
    WriteFileBytes(local, "the good copy");
    ProgramProcess program(
        HELMSCOPE_CLI,
        {"logger-files", "--host", "127.0.0.1", "--port", std::to_string(sim.Port()), "--ftp-port",
         std::to_string(ftp.Port()), "get", "JOB0042.CSV", "--to", dir.File("out"), "--yes"});
    // Bytes have arrived: the transfer is under way.
    ASSERT_TRUE(
        test_support::WaitUntil([&] { return DownloadUnderWay(dir.File("out")); }, std::chrono::seconds(30)))
        << "the download never started";
    ASSERT_TRUE(program.Signal(SIGINT));
    ProgramResult r;
    ASSERT_TRUE(program.Wait(5000, r)) << "still running 5 s after the signal";
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const auto out = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_TRUE(out.is_object()) << r.out;
    EXPECT_EQ(out["ok"], false);
    EXPECT_EQ(out["interrupted"], true);
    EXPECT_EQ(out["partial"], local + ".partial");
    EXPECT_EQ(ReadFileBytes(local), "the good copy");
    const std::string partial = ReadFileBytes(local + ".partial");
    EXPECT_GT(partial.size(), 0u);
    EXPECT_LT(partial.size(), job.size());
    EXPECT_EQ(partial, job.substr(0, partial.size()));
}

// A download killed half-way (no chance to clean up) leaves the earlier copy as it was.
TEST(CommandLineInterrupt, LoggerFilesDownloadKilledHalfWayKeepsTheEarlierCopy) {
    TempDir dir;
    const std::string card = dir.File("card");
    fs::create_directories(card);
    fs::create_directories(dir.File("out"));
    WriteFileBytes(card + "/JOB0042.CSV", std::string(256 * 1024, 'n'));
    FtpServer ftp(card, 16 * 1024);
    if (ftp.Port() <= 0) GTEST_SKIP() << ftp.SkipReason();
    ConfigSim sim(dir.File("sim"), {"--controller", "newer"});
    ASSERT_GT(sim.Port(), 0);
    const std::string local = dir.File("out/JOB0042.CSV");
    WriteFileBytes(local, "the good copy");
    ProgramProcess program(
        HELMSCOPE_CLI,
        {"logger-files", "--host", "127.0.0.1", "--port", std::to_string(sim.Port()), "--ftp-port",
         std::to_string(ftp.Port()), "get", "JOB0042.CSV", "--to", dir.File("out"), "--yes"});
    ASSERT_TRUE(
        test_support::WaitUntil([&] { return DownloadUnderWay(dir.File("out")); }, std::chrono::seconds(30)))
        << "the download never started";
    ASSERT_TRUE(program.Signal(SIGKILL));
    ProgramResult r;
    ASSERT_TRUE(program.Wait(5000, r));
    EXPECT_EQ(ReadFileBytes(local), "the good copy");
}
