// Ctrl+C and SIGTERM stop helmscope-cli at once wherever it waits on a peer: a relay that drips
// its login answer, a configuration service that drips its greeting (also during record's clock
// step), a logger that says nothing. The command ends with its usual last output, not killed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/LinkPeers.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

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
        const auto end = Clock::now() + std::chrono::seconds(30);
        while (!engaged_ && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return engaged_;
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
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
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
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(program.Signal(c.signal));
        // Well inside every deadline of the exchanges (10 s login, 60 s utility): a generous bound
        // for a loaded machine that still tells a stop from a wait for the peer.
        ProgramResult r;
        ASSERT_TRUE(program.Wait(5000, r)) << "still running 5 s after the signal";
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out << r.err;
    }
}

namespace {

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
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < end) {
        if (Catches(pid, signal)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace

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
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(program.Signal(c.signal));
        ProgramResult r;
        ASSERT_TRUE(program.Wait(5000, r)) << "still running 5 s after the signal";
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out, "");
        if (queued >= 0) ::close(queued);
    }
}
