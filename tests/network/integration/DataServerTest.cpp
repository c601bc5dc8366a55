// The data server against real viewers on 127.0.0.1: mid-job joins, several viewers, comments sent
// back to the logger simulator's configuration service, the password, a viewer that stops reading,
// and a second Helmscope viewing the first through the command line.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "network/ConnectionServer.h"
#include "network/DataServer.h"
#include "network/LoginGuard.h"
#include "network/ServerTexts.h"
#include "support/ConfigPeers.h"
#include "support/LinkPeers.h"
#include "support/Poll.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

using namespace network;

namespace {

// A blocking viewer with its own line buffer.
class Viewer {
public:
    // Connects at once to the loopback port, optionally with a given receive buffer size;
    // connected_ records whether a descriptor came back, so tests can assert before reading.
    explicit Viewer(int port, int receiveBuffer = 0)
        : fd_(ConnectLoopback(port, receiveBuffer)), connected_(fd_ >= 0) {}
    ~Viewer() { Close(); }
    // Setting fd_ to -1 makes Close idempotent, so the destructor after an explicit Close never
    // closes a descriptor number that has been reused.
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    bool Connected() const { return connected_; }
    void Send(const std::string& text) { SendAllBytes(fd_, text); }
    // The next line with its CR LF, or "" when none came in time or the server closed.
    std::string Line(int timeoutMs = 5000) {
        // The deadline is fixed once, so all the Fill calls of one Line share the single timeout.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            // A line already buffered is returned without reading; bytes after it stay for the
            // next call, since one read can bring several lines.
            const std::size_t lf = buffer_.find('\n');
            if (lf != std::string::npos) {
                std::string line = buffer_.substr(0, lf + 1);
                buffer_.erase(0, lf + 1);
                return line;
            }
            // The time left is worked out again on each pass, so a slow trickle of bytes still
            // ends at the deadline.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                    .count();
            // Fill fails on a poll timeout or at end of stream; either way the result is "", and a
            // partial line stays buffered.
            if (left <= 0 || !Fill(static_cast<int>(left))) return {};
        }
    }
    // Whether the server closed the connection within timeoutMs (what arrives before is kept).
    bool ClosedByServer(int timeoutMs = 5000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            // Polls in 100 ms slices and keeps whatever arrives in buffer_ for later Line calls;
            // it returns true only once a read has ended the stream, not on a quiet poll.
            if (!Fill(100) && eof_) return true;
        }
        return false;
    }

private:
    // Waits up to timeoutMs, then makes one read of at most 4096 bytes; a read returning 0 or an
    // error sets eof_, which stays set.
    bool Fill(int timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return false;
        char buf[4096];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0) {
            eof_ = true;
            return false;
        }
        buffer_.append(buf, static_cast<std::size_t>(n));
        return true;
    }
    int fd_ = -1;
    bool connected_ = false;
    bool eof_ = false;
    std::string buffer_;
};

// Two variables with units and a serial number; the same header is both relayed and passed to
// FormatServerHeader for the expected text, so the two sides agree.
JobHeader Header() {
    JobHeader h;
    h.varCount = 2;
    h.names[0] = "Pressure";
    h.names[1] = "Rate";
    h.units[0] = "psi";
    h.units[1] = "bpm";
    h.serialNumber = "SN-1";
    return h;
}

// Only the seconds and the first value vary, so they tell records apart; Record(2, 200) is
// expected as "03/14/25 08:00:02 200.0000 1.0000 ".
Data Record(int second, double pressure) {
    Data d;
    d.tm.year = 125;
    d.tm.mon = 2;
    d.tm.mday = 14;
    d.tm.hour = 8;
    d.tm.sec = second;
    d.count = 2;
    d.values[0] = pressure;
    d.values[1] = 1;
    return d;
}

// Notices as the status bar counts them.
struct Notices {
    std::mutex m;
    std::vector<bool> seen;
    ConnectionServer::Notice Handler() {
        return [this](int, bool connected) {
            std::lock_guard l(m);
            seen.push_back(connected);
        };
    }
    // Returns a copy made under the lock, so callers can compare it while notices keep coming.
    std::vector<bool> Seen() {
        std::lock_guard l(m);
        return seen;
    }
};

using test_support::WaitUntil;

}  // namespace

TEST(DataServer, AViewerJoiningMidJobGetsTheHeaderAndLatestLineThenEveryLine) {
    Notices notices;  // outlives the server, whose stop still reports the viewers leaving
    DataServer server("1.0.0", nullptr);
    // Port 0 lets the system choose the port; Port() reads the chosen one back.
    ASSERT_FALSE(server.Start("127.0.0.1", 0, "", notices.Handler()).failed);
    // The header and two records go out before any viewer exists, so they test what a late joiner
    // is sent.
    server.RelayHeader(Header());
    server.RelayRecord(Record(1, 100));
    server.RelayRecord(Record(2, 200));

    Viewer a(server.Port());
    ASSERT_TRUE(a.Connected());
    const std::string header = FormatServerHeader(Header(), false, "1.0.0");
    std::string got;
    // The expected header spans nine lines, so nine Line calls rebuild it for a whole-text
    // comparison.
    for (int i = 0; i < 9; ++i) got += a.Line();
    EXPECT_EQ(got, header);
    // Record 2 arrives and record 1 does not: a joiner gets only the latest line after the header.
    EXPECT_EQ(a.Line(), "03/14/25 08:00:02 200.0000 1.0000 \r\n");

    Viewer b(server.Port());
    // Waiting until b is registered puts its header and latest line ahead of record 3; the ten
    // lines skipped are the nine header lines and record 2.
    ASSERT_TRUE(WaitUntil([&] { return server.ClientCount() == 2; }));
    for (int i = 0; i < 10; ++i) b.Line();
    server.RelayRecord(Record(3, 300));
    server.RelayComment("Plug bumped");
    // Both viewers get the record, then the comment with a "##" prefix, in the order they were
    // relayed.
    for (Viewer* v : {&a, &b}) {
        EXPECT_EQ(v->Line(), "03/14/25 08:00:03 300.0000 1.0000 \r\n");
        EXPECT_EQ(v->Line(), "##Plug bumped\r\n");
    }
    // One leaving disturbs nothing for the other; the count follows.
    a.Close();
    ASSERT_TRUE(WaitUntil([&] { return server.ClientCount() == 1; }));
    server.RelayRecord(Record(4, 400));
    EXPECT_EQ(b.Line(), "03/14/25 08:00:04 400.0000 1.0000 \r\n");
    // Two joins, then a's leave; b has not left yet, so there is no second false.
    EXPECT_EQ(notices.Seen(), (std::vector<bool>{true, true, false}));

    // A long header goes whole (the old 4,096-byte cut split a header line in two).
    JobHeader wide = Header();
    // Thirty-two names of 40 characters each make a header text over 1000 bytes, and it still has
    // to arrive as the same nine lines.
    wide.varCount = 32;
    for (int i = 0; i < 32; ++i)
        wide.names[static_cast<std::size_t>(i)] = std::string(40, static_cast<char>('A' + i % 26));
    server.RelayHeader(wide);
    const std::string wideText = FormatServerHeader(wide, false, "1.0.0");
    ASSERT_GT(wideText.size(), 1000u);
    std::string received;
    for (int i = 0; i < 9; ++i) received += b.Line();
    EXPECT_EQ(received, wideText);
}

TEST(DataServer, ViewersJoiningWhileRecordsStreamGetEachLineOnceInOrder) {
    // The last line a joining viewer gets first and the lines sent to it afterwards meet without a
    // gap or a repeat, whether or not a viewer was there when the record came.
    DataServer server("1.0.0", nullptr);
    ASSERT_FALSE(server.Start("127.0.0.1", 0, "").failed);
    server.RelayHeader(Header());
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    // Relays records as fast as it can, with a 1 ms pause every 16, so viewers join while the
    // stream is running.
    std::thread source([&] {
        for (int i = 1; !stop; ++i) {
            // The value i goes up by one for each record, while i % 60 keeps the seconds field a
            // valid 0 to 59.
            Data d = Record(i % 60, i);
            server.RelayRecord(d);
            sent = i;
            if (i % 16 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int round = 0; round < 3; ++round) {
        // Each round joins later in the stream: after more than 2000, 4000 and then 6000 records
        // sent.
        ASSERT_TRUE(WaitUntil([&] { return sent.load() > (round + 1) * 2000; }));
        Viewer v(server.Port());
        ASSERT_TRUE(v.Connected());
        for (int i = 0; i < 9; ++i) ASSERT_FALSE(v.Line().empty());  // the header
        int previous = -1;
        for (int n = 0; n < 500; ++n) {
            const std::string line = v.Line();
            ASSERT_FALSE(line.empty());
            // Offset 18 skips the 17-character date and time plus a space; atoi reads the whole
            // part, so "2345.0000" gives 2345.
            const int value = std::atoi(line.c_str() + 18);  // "MM/DD/YY HH:MM:SS " then the value
            if (previous >= 0) {
                // Any gap or repeat between the joiner's first line and the live lines breaks the
                // +1 step.
                ASSERT_EQ(value, previous + 1) << line;
            }
            previous = value;
        }
    }
    // The source thread uses the server, so it is stopped and joined before the server goes out of
    // scope.
    stop = true;
    source.join();
}

TEST(DataServer, SecondServerOnThePortReportsAddressInUse) {
    DataServer first("1.0.0", nullptr);
    ASSERT_FALSE(first.Start("127.0.0.1", 0, "").failed);
    DataServer second("1.0.0", nullptr);
    // Binding a port already held by the first server fails with a record that IsAddressInUse
    // recognises, and the server is not left running.
    const platform::ErrorRecord e = second.Start("127.0.0.1", first.Port(), "");
    EXPECT_TRUE(IsAddressInUse(e)) << e.code << " " << e.message;
    EXPECT_FALSE(second.IsRunning());
    DataServer bad("1.0.0", nullptr);
    // An address that cannot be parsed also fails Start.
    EXPECT_TRUE(bad.Start("not-an-address", 0, "").failed);
}

TEST(DataServer, CommentsFromAViewerReachTheLoggerAndOnlyThatViewerGetsTheReply) {
    TempDir dir;
    // The configuration simulator records the texts it receives; the tests read them back through
    // Texts.
    ConfigSim sim(dir.str(), {"--controller", "older"});
    ASSERT_GT(sim.Port(), 0) << "the simulator did not start";
    RefusingPort refusing;
    struct Case {
        std::optional<utility::LoggerEndpoint> logger;
        const char* reply;
    };
    // Cases: the real simulator with a third endpoint field of 15, a port that refuses with 5, and
    // no logger at all; each expects its own reply prefix.
    for (const Case& c : {Case{utility::LoggerEndpoint{"127.0.0.1", sim.Port(), 15}, "## DCC OK_QK "},
                          Case{utility::LoggerEndpoint{"127.0.0.1", refusing.Port(), 5}, "## DCC ERROR "},
                          Case{std::nullopt, "## DCC ERROR No logger is connected"}}) {
        // The forwarder gets the logger's endpoint through this callback; the third case returns
        // none.
        CommentForwarder forwarder([&] { return c.logger; });
        DataServer server("1.0.0", &forwarder);
        ASSERT_FALSE(server.Start("127.0.0.1", 0, "").failed);
        Viewer sender(server.Port()), other(server.Port());
        ASSERT_TRUE(WaitUntil([&] { return server.ClientCount() == 2; }));
        sender.Send("## Plug bumped\r\n");
        // The long timeout leaves room for the forwarder's exchange with the logger before the
        // reply comes.
        const std::string reply = sender.Line(20000);
        EXPECT_EQ(reply.rfind(c.reply, 0), 0u) << reply;
        EXPECT_EQ(other.Line(300), "");  // the reply is the sender's alone
    }
    // Only the first case reaches the simulator, so exactly one GC text is expected, and it
    // carries the comment.
    const auto texts = sim.Texts({"GC"});
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("Plug bumped"), std::string::npos) << texts[0];
}

TEST(ConnectionServer, APasswordIsAskedBeforeAnythingIsSent) {
    ServerOptions o;
    o.bindAddress = "127.0.0.1";
    o.password = "s3cret";
    // A short login timeout makes the silent viewer's close quick to observe.
    o.loginTimeoutMs = 400;
    Notices notices;
    ConnectionServer server(o, {}, notices.Handler());
    ASSERT_FALSE(server.Start().failed);
    // A header broadcast before anyone logs in must reach only viewers admitted later.
    server.BroadcastHeader("#  Tidemark Job Data\r\n");

    Viewer silent(server.Port());  // never logs in: told why, then closed after the time-out
    Viewer wrong(server.Port());
    wrong.Send("password:guess\r\n");
    // A wrong password is answered with err401 and the connection is then closed.
    EXPECT_EQ(wrong.Line(), "err401 wrong password\r\n");
    EXPECT_TRUE(wrong.ClosedByServer());
    // 2000 ms is well past the 400 ms login timeout.
    EXPECT_EQ(silent.Line(2000), "err401 password required\r\n");
    EXPECT_TRUE(silent.ClosedByServer());
    // A viewer that has no password, or sends something else first, is told at once.
    for (const char* first : {"password:\r\n", "hello\n", "## a comment\r\n"}) {
        Viewer none(server.Port());
        none.Send(first);
        EXPECT_EQ(none.Line(), "err401 password required\r\n") << first;
        EXPECT_TRUE(none.ClosedByServer());
    }

    Viewer right(server.Port());
    // After ok the stored header follows, so nothing was sent before the login.
    right.Send("password:s3cret\n");
    EXPECT_EQ(right.Line(), "ok\r\n");
    EXPECT_EQ(right.Line(), "#  Tidemark Job Data\r\n");
    EXPECT_EQ(server.ClientCount(), 1);
    EXPECT_EQ(notices.Seen(), std::vector<bool>{true});  // only an admitted viewer counts
}

TEST(ConnectionServer, AViewerThatStopsReadingIsDroppedWhileAnotherGetsEveryLine) {
    ServerOptions o;
    o.bindAddress = "127.0.0.1";
    // Caps the bytes queued for one viewer at 256 KiB.
    o.maxBacklogBytes = 256 * 1024;
    ConnectionServer server(o, {}, {});
    ASSERT_FALSE(server.Start().failed);
    // The stalled viewer has a 4096-byte receive buffer and is never read, so its queue fills.
    Viewer stalled(server.Port(), 4096);
    Viewer reader(server.Port());
    ASSERT_TRUE(WaitUntil([&] { return server.ClientCount() == 2; }));

    // About 9 MB, beyond what the kernel's socket buffers and the backlog hold, at a pace (some
    // MB/s) that a reading viewer keeps up with.
    const int lines = 150000;
    std::thread producer([&] {
        for (int i = 0; i < lines; ++i) {
            // A 1 ms pause every 100 lines sets the pace.
            if (i % 100 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            char line[80];
            std::snprintf(line, sizeof line, "03/14/25 08:00:00 %d.0000 1.0000 2.0000 3.0000 \r\n", i);
            server.BroadcastLine(line);
        }
    });
    int received = 0;
    bool inOrder = true;
    for (; received < lines; ++received) {
        const std::string l = reader.Line(10000);
        if (l.empty()) break;
        // Each line carries its index as the value, so it must equal the count received so far.
        inOrder = inOrder && std::atoi(l.c_str() + 18) == received;
    }
    producer.join();
    EXPECT_EQ(received, lines);
    EXPECT_TRUE(inOrder);
    // Exactly one drop: the stalled viewer; the reading viewer is never dropped.
    EXPECT_EQ(server.DroppedViewers(), 1u);
    EXPECT_TRUE(WaitUntil([&] { return server.ClientCount() == 1; }));
}

TEST(DataServer, ASecondHelmscopeViewsTheRecordedJobThroughTheCommandLine) {
    TempDir dir;
    LoggerSimProcess sim({"--period", "50"});
    ASSERT_TRUE(sim.Started());
    // The recorder serves on a port the system chooses, protected by the password pw, and prints
    // JSON announcements.
    ChildProcess recorder(
        HELMSCOPE_CLI,
        {"record", "--source", "tcp://127.0.0.1:" + std::to_string(sim.Port()), "--home", dir.File("home"),
         "--seconds", "30", "--serve", "127.0.0.1:0", "--serve-password", "pw", "--utility-port", "1"});
    const std::string serving = recorder.WaitForLine("{\"kind\":\"serving\"");
    ASSERT_FALSE(serving.empty()) << "the recorder did not serve";
    // WaitForLine returns the text after the prefix, so the prefix is put back before parsing.
    const nlohmann::json j = nlohmann::json::parse("{\"kind\":\"serving\"" + serving);
    const int port = j.at("port").get<int>();
    ASSERT_GT(port, 0);
    // A second, alternate port is announced along with the main one.
    EXPECT_GT(j.at("alternatePort").get<int>(), 0);

    ChildProcess viewer(HELMSCOPE_CLI, {"read", "--source", "tcp://127.0.0.1:" + std::to_string(port),
                                        "--mode", "viewer", "--password", "pw", "--records", "5"});
    const std::string header = viewer.WaitForLine("{\"kind\":\"header\"", 20000);
    ASSERT_FALSE(header.empty());
    EXPECT_NE(header.find("Pressure"), std::string::npos) << header;
    int data = 0;
    while (data < 5 && !viewer.WaitForLine("{\"kind\":\"data\"", 20000).empty()) ++data;
    EXPECT_EQ(data, 5);

    ChildProcess refused(HELMSCOPE_CLI, {"read", "--source", "tcp://127.0.0.1:" + std::to_string(port),
                                         "--mode", "viewer", "--password", "nope", "--records", "1"});
    const std::string error = refused.WaitForLine("{\"kind\":\"error\"", 20000);
    EXPECT_NE(error.find("refused the password"), std::string::npos) << error;
    // The recorder reports the failed login with the viewer's address.
    const std::string failed = recorder.WaitForLine("{\"kind\":\"loginFailed\"", 20000);
    ASSERT_FALSE(failed.empty());
    const nlohmann::json f = nlohmann::json::parse("{\"kind\":\"loginFailed\"" + failed);
    // The report names the viewer's address and the serving port.
    EXPECT_EQ(f.at("peer"), "127.0.0.1");
    EXPECT_EQ(f.at("port"), port);
    // One failure: the first from that address.
    EXPECT_EQ(f.at("failures"), 1);
    EXPECT_EQ(failed.find("nope"), std::string::npos) << "the guess itself is not repeated";

    // A viewer without a password is told so at once, in words that name the password.
    ChildProcess none(HELMSCOPE_CLI, {"read", "--source", "tcp://127.0.0.1:" + std::to_string(port), "--mode",
                                      "viewer", "--records", "1"});
    const std::string asked = none.WaitForLine("{\"kind\":\"error\"", 20000);
    EXPECT_NE(asked.find("asks for the password of its data server"), std::string::npos) << asked;
    recorder.Terminate();
}

TEST(DataServer, DataOptionsChangeOnlyThePasswordOrRestartAndCanTurnTheAlternateChannelOff) {
    DataServer primary("1.0.0", nullptr), alternate("1.0.0", nullptr);
    // Linking the alternate lets the primary's ApplySettings start or stop it.
    primary.SetAlternate(&alternate);
    ASSERT_FALSE(primary.Start("127.0.0.1", 0, "").failed);
    ASSERT_FALSE(alternate.Start("127.0.0.1", 0, "").failed);
    const int port = primary.Port();
    // The fields are address, port, alternate channel and password.
    DataServerSettings before{"127.0.0.1", port, alternate.Port(), ""};

    // Same address and port: the running server keeps its port and asks the new password.
    DataServerSettings now = before;
    now.password = "pw";
    // ApplySettings compares the old settings with the new to choose between a password change and
    // a restart.
    primary.ApplySettings(before, now);
    EXPECT_EQ(primary.Port(), port);
    Viewer v(port);
    v.Send("password:pw\r\n");
    EXPECT_EQ(v.Line(), "ok\r\n");

    // Another port: a restart there; an alternate channel of 0 is turned off.
    before = now;
    // Port 0 differs from the chosen port, so the server restarts on a new system port.
    now.port = 0;
    now.alternateChannel = 0;
    primary.ApplySettings(before, now);
    EXPECT_TRUE(primary.IsRunning());
    EXPECT_NE(primary.Port(), port);
    EXPECT_FALSE(alternate.IsRunning());
}

TEST(ConnectionServer, EveryViewerServedLeavesWithTheServer) {
    // A count kept from the notices (the status bar's "Client: N") returns to 0 whenever a server
    // stops or restarts with viewers connected.
    struct Count {
        std::mutex m;
        int n = 0;
        ConnectionServer::Notice Handler() {
            return [this](int, bool connected) {
                std::lock_guard l(m);
                n += connected ? 1 : -1;
            };
        }
        int Now() {
            std::lock_guard l(m);
            return n;
        }
    };
    // Shutdown ends a plain ConnectionServer; the other three end a DataServer.
    enum class Ends { Shutdown, Stop, Restart, NewPort };
    for (Ends how : {Ends::Shutdown, Ends::Stop, Ends::Restart, Ends::NewPort}) {
        SCOPED_TRACE(static_cast<int>(how));
        Count count;
        DataServer data("1.0.0", nullptr);
        ServerOptions o;
        o.bindAddress = "127.0.0.1";
        // Built in every round, but started only for Shutdown; unstarted, it has no viewers to
        // report.
        ConnectionServer plain(o, {}, count.Handler());
        int port = 0;
        if (how == Ends::Shutdown) {
            ASSERT_FALSE(plain.Start().failed);
            port = plain.Port();
        } else {
            ASSERT_FALSE(data.Start("127.0.0.1", 0, "", count.Handler()).failed);
            port = data.Port();
        }
        Viewer a(port), b(port);
        // Both joins have to be counted before the server ends, or a return to 0 would prove
        // nothing.
        ASSERT_TRUE(WaitUntil([&] { return count.Now() == 2; }));
        switch (how) {
            case Ends::Shutdown:
                plain.Shutdown();
                break;
            case Ends::Stop:
                data.Stop();
                break;
            case Ends::Restart:
                data.Restart("127.0.0.1", port, "");
                break;
            case Ends::NewPort:
                // The new port 0 forces a restart, and an alternate channel of 0 turns the
                // alternate off.
                data.ApplySettings({"127.0.0.1", port, 0, ""}, {"127.0.0.1", 0, 0, ""});
                break;
        }
        // Each viewer's leave has to be reported for the count to return to 0.
        EXPECT_TRUE(WaitUntil([&] { return count.Now() == 0; })) << count.Now();
        EXPECT_TRUE(a.ClosedByServer());
        EXPECT_TRUE(b.ClosedByServer());
        if (how == Ends::Restart || how == Ends::NewPort) {
            // The restarted server counts its own viewers from there.
            Viewer c(data.Port());
            EXPECT_TRUE(WaitUntil([&] { return count.Now() == 1; }));
        }
    }
}

TEST(ConnectionServer, ViewersAndWaitingLoginsAreCapped) {
    {
        ServerOptions o;
        o.bindAddress = "127.0.0.1";
        // Two viewers at most; a third is answered and closed, not queued.
        o.maxViewers = 2;
        ConnectionServer server(o, {}, {});
        ASSERT_FALSE(server.Start().failed);
        server.BroadcastHeader("#  Tidemark Job Data\r\n");
        auto a = std::make_unique<Viewer>(server.Port());
        Viewer b(server.Port());
        EXPECT_EQ(a->Line(), "#  Tidemark Job Data\r\n");
        EXPECT_EQ(b.Line(), "#  Tidemark Job Data\r\n");
        Viewer third(server.Port());
        EXPECT_EQ(third.Line(), "err503 too many viewers\r\n");
        EXPECT_TRUE(third.ClosedByServer());
        EXPECT_EQ(server.ClientCount(), 2);
        // RefusedConnections counts the turned-away connection, which never became a viewer.
        EXPECT_EQ(server.RefusedConnections(), 1u);
        // A place that frees up is taken again.
        a.reset();
        ASSERT_TRUE(WaitUntil([&] { return server.ClientCount() == 1; }));
        Viewer fourth(server.Port());
        EXPECT_EQ(fourth.Line(), "#  Tidemark Job Data\r\n");
    }
    {
        ServerOptions o;
        o.bindAddress = "127.0.0.1";
        o.password = "pw";
        // Two connections may wait for a login at once, with one viewer place.
        o.maxPendingLogins = 2;
        o.maxViewers = 1;
        ConnectionServer server(o, {}, {});
        ASSERT_FALSE(server.Start().failed);
        Viewer idle1(server.Port()), idle2(server.Port());
        // Connected but not yet logged in, both count as pending.
        ASSERT_TRUE(WaitUntil([&] { return server.PendingLogins() == 2; }));
        Viewer late(server.Port());
        EXPECT_EQ(late.Line(), "err503 too many logins waiting\r\n");
        EXPECT_TRUE(late.ClosedByServer());
        // Logins that came in take the viewers' places until those are full.
        idle1.Send("password:pw\r\n");
        EXPECT_EQ(idle1.Line(), "ok\r\n");
        idle2.Send("password:pw\r\n");
        // A correct password is refused once the viewer places are full.
        EXPECT_EQ(idle2.Line(), "err503 too many viewers\r\n");
        EXPECT_EQ(server.ClientCount(), 1);
    }
}

TEST(ConnectionServer, GuessedPasswordsAreComparedEverSlowerAndEachFailureIsReported) {
    ServerOptions o;
    o.bindAddress = "127.0.0.1";
    o.password = "right";
    // Delays start at 20 ms and grow to at most 400 ms; a guess that would wait more than 200 ms
    // is refused at once.
    LoginGuard::Rules rules;
    rules.firstDelay = std::chrono::milliseconds(20);
    rules.maxDelay = std::chrono::milliseconds(400);
    rules.maxWait = std::chrono::milliseconds(200);
    o.guard = std::make_shared<LoginGuard>(rules);
    ConnectionServer server(o, {}, {});
    std::mutex m;
    std::vector<std::pair<std::string, int>> reported;
    // Called for each compared failure with the server's port, the peer's address and that
    // address's failures in a row.
    server.SetLoginFailureHandler([&](int port, const std::string& peer, int failures) {
        EXPECT_EQ(port, server.Port());
        std::lock_guard l(m);
        reported.emplace_back(peer, failures);
    });
    ASSERT_FALSE(server.Start().failed);

    // A guessing loop as fast as the answers come.
    int compared = 0, refused = 0;
    // Each guess uses a new connection, so only the guard's memory of the address slows it.
    for (int i = 0; i < 60; ++i) {
        Viewer guess(server.Port());
        guess.Send("password:guess" + std::to_string(i) + "\r\n");
        const std::string answer = guess.Line(10000);
        // A compared guess gets err401; a guess refused because of the address's wait gets an
        // err429 reply.
        if (answer == "err401 wrong password\r\n")
            ++compared;
        else if (answer.rfind("err429 ", 0) == 0)
            ++refused;
        else
            ADD_FAILURE() << answer;
    }
    EXPECT_GT(compared, 0);
    // Growing delays push most of the 60 guesses into refusals.
    EXPECT_LE(compared, 15) << "the delays did not slow the guesses";
    EXPECT_EQ(compared + refused, 60);
    // Only compared guesses count as failures; refusals do not.
    EXPECT_EQ(server.LoginFailures(), static_cast<std::uint64_t>(compared));
    {
        std::lock_guard l(m);
        ASSERT_EQ(reported.size(), static_cast<std::size_t>(compared));
        for (std::size_t k = 0; k < reported.size(); ++k) {
            EXPECT_EQ(reported[k].first, "127.0.0.1");
            EXPECT_EQ(reported[k].second, static_cast<int>(k) + 1);  // that address's failures in a row
        }
    }
    // The right password gets in once the address's wait is over, and clears it.
    EXPECT_TRUE(WaitUntil(
        [&] {
            Viewer right(server.Port());
            right.Send("password:right\r\n");
            return right.Line(5000) == "ok\r\n";
        },
        std::chrono::seconds(10)));
    // A successful login clears the address from the guard.
    EXPECT_EQ(o.guard->Addresses(), 0u);
}

TEST(ConnectionServer, ShortOfDescriptorsAConnectionIsRefusedAndAcceptingPauses) {
    // A reserve as large as the whole limit: every connection would eat into it.
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    ServerOptions o;
    o.bindAddress = "127.0.0.1";
    // The cap of 2^20 keeps the cast to int in range when the limit is huge.
    o.reserveDescriptors = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
    ConnectionServer server(o, {}, {});
    ASSERT_FALSE(server.Start().failed);
    Viewer v(server.Port());
    // The connection is still accepted, so it can be told why before it is closed.
    EXPECT_EQ(v.Line(), "err503 too many viewers\r\n");
    EXPECT_TRUE(v.ClosedByServer());
    EXPECT_EQ(server.ClientCount(), 0);
    EXPECT_GE(server.RefusedConnections(), 1u);
}

TEST(ConnectionServer, AFailingAcceptIsRetriedAfterAPauseNotAtOnce) {
    ServerOptions o;
    o.bindAddress = "127.0.0.1";
    // No reserve, so accept fails only when descriptors truly run out.
    o.reserveDescriptors = 0;
    ConnectionServer server(o, {}, {});
    ASSERT_FALSE(server.Start().failed);
    // Every descriptor taken: the pending connection cannot be accepted.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // The client socket is made before the limit drops, so it exists once none are left.
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    rlimit tight = saved;
    tight.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<int> filler;
    // Opens /dev/null until open fails, taking every descriptor under the lowered limit.
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) filler.push_back(fd);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<std::uint16_t>(server.Port()));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The kernel completes the connection in the backlog even though the server cannot accept it.
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    // The window in which an accept retried at once would fail thousands of times.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // The count is read before descriptors are freed, so it covers only the starved window.
    const std::uint64_t failures = server.AcceptFailures();
    for (int fd : filler) ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_GE(failures, 1u);
    // At most 20 failures in 1.5 s means the server pauses between retries.
    EXPECT_LE(failures, 20u);
    // With descriptors free again the waiting viewer is served.
    EXPECT_TRUE(WaitUntil([&] { return server.ClientCount() == 1; }));
    ::close(client);
}

TEST(DataServer, AFloodOfIdleConnectionsNeitherStopsTheRecordingNorItsViewer) {
    TempDir dir;
    // A job that crosses midnight a few seconds in, recorded under a small descriptor limit that
    // the recorder cannot raise.
    LoggerSimProcess sim({"--period", "200", "--start", "2026-04-07 23:59:57"});
    ASSERT_TRUE(sim.Started());
    // The shell lowers the descriptor limit to 200 and then execs the program, which it receives
    // as $0, with the remaining arguments.
    ChildProcess recorder(
        "/bin/sh", {"-c", "ulimit -n 200 && exec \"$0\" \"$@\"", HELMSCOPE_CLI, "record", "--source",
                    "tcp://127.0.0.1:" + std::to_string(sim.Port()), "--home", dir.File("home"), "--seconds",
                    "8", "--serve", "127.0.0.1:0", "--utility-port", "1"});
    const std::string serving = recorder.WaitForLine("{\"kind\":\"serving\"");
    ASSERT_FALSE(serving.empty()) << "the recorder did not serve";
    const nlohmann::json j = nlohmann::json::parse("{\"kind\":\"serving\"" + serving);
    const int port = j.at("port").get<int>(), alternate = j.at("alternatePort").get<int>();

    Viewer real(port);
    // The real viewer is receiving before the flood starts.
    ASSERT_FALSE(real.Line(10000).empty());
    // Idle connections far beyond the caps and the descriptors left, on both ports.
    std::vector<int> flood;
    // 600 non-blocking connects, alternating between the two ports; their results are ignored
    // because a non-blocking connect is usually still in progress.
    for (int i = 0; i < 600; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(static_cast<std::uint16_t>(i % 2 ? port : alternate));
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
        flood.push_back(fd);
    }
    // The viewer that was there goes on getting the job, past midnight.
    bool nextDay = false;
    // Reads until a line dated the day after the start, or until a 10 s wait gives nothing.
    for (std::string line; !nextDay && !(line = real.Line(10000)).empty();)
        nextDay = line.rfind("04/08/26 ", 0) == 0;
    EXPECT_TRUE(nextDay) << "the viewer stopped getting lines";

    // The recording went on into the new day's files and ends well.
    std::vector<std::string> files, errors;
    bool stopped = false;
    // The first callback sees each announcement line; the second says when to stop reading.
    recorder.ReadAnnouncements(
        [&](const std::string& line) {
            if (line.find("\"kind\":\"files\"") != std::string::npos) files.push_back(line);
            if (line.find("\"kind\":\"error\"") != std::string::npos) errors.push_back(line);
            // Set on each line, so it is true only when the stopped line was the last read.
            stopped = line.find("\"kind\":\"stopped\"") != std::string::npos;
        },
        [&] { return stopped; });
    EXPECT_TRUE(stopped);
    for (int fd : flood) ::close(fd);
    EXPECT_EQ(recorder.Terminate(), 0);
    EXPECT_TRUE(errors.empty()) << errors.front();
    bool newDay = false;
    // Looks for the new day's date as it appears in a file name.
    for (const auto& f : files) newDay = newDay || f.find("04082026") != std::string::npos;
    EXPECT_TRUE(newDay) << "no file for the new day";
}

TEST(DataServer, PasswordsComeFromAFileOrTheEnvironmentInsteadOfTheCommandLine) {
    TempDir dir;
    // Only the first line is used, with its CR LF removed, so it matches the viewer's file, which
    // ends in LF alone.
    WriteFileBytes(dir.File("serve.pw"), "from a file\r\nignored second line\n");
    WriteFileBytes(dir.File("viewer.pw"), "from a file\n");
    LoggerSimProcess sim({"--period", "50"});
    ASSERT_TRUE(sim.Started());
    ChildProcess recorder(HELMSCOPE_CLI,
                          {"record", "--source", "tcp://127.0.0.1:" + std::to_string(sim.Port()), "--home",
                           dir.File("home"), "--seconds", "30", "--serve", "127.0.0.1:0",
                           "--serve-password-file", dir.File("serve.pw"), "--utility-port", "1"});
    const std::string serving = recorder.WaitForLine("{\"kind\":\"serving\"");
    ASSERT_FALSE(serving.empty());
    const std::string source =
        "tcp://127.0.0.1:" +
        std::to_string(nlohmann::json::parse("{\"kind\":\"serving\"" + serving).at("port").get<int>());
    // The viewer's password from a file, then from the environment.
    {
        ChildProcess viewer(HELMSCOPE_CLI, {"read", "--source", source, "--mode", "viewer", "--password-file",
                                            dir.File("viewer.pw"), "--records", "1"});
        EXPECT_FALSE(viewer.WaitForLine("{\"kind\":\"data\"", 20000).empty());
    }
    ::setenv("HELMSCOPE_PASSWORD", "from a file", 1);
    {
        ChildProcess viewer(HELMSCOPE_CLI,
                            {"read", "--source", source, "--mode", "viewer", "--records", "1"});
        EXPECT_FALSE(viewer.WaitForLine("{\"kind\":\"data\"", 20000).empty());
    }
    ::unsetenv("HELMSCOPE_PASSWORD");
    recorder.Terminate();

    // Both forms at once, or a file that cannot be read, are usage errors that name the option.
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    for (const Case& c :
         {Case{{"read", "--source", source, "--mode", "viewer", "--password", "x", "--password-file",
                dir.File("viewer.pw")},
               "--password and --password-file exclude each other"},
          Case{{"read", "--source", source, "--mode", "viewer", "--password-file", dir.File("missing")},
               "reading the password file"},
          Case{{"record", "--source", source, "--serve-password-file", dir.str()},
               "is not a regular file"}}) {
        // Each case must exit with status 2 and name the problem on standard error.
        const ProgramResult r = RunProgram(HELMSCOPE_CLI, c.args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // The help of both commands must mention a password-file option taking FILE.
    for (const char* command : {"read", "record"}) {
        const ProgramResult help = RunProgram(HELMSCOPE_CLI, {command, "--help"});
        EXPECT_NE(help.out.find("-file FILE"), std::string::npos) << command;
    }
}
