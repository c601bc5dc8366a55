// The WITS0 outputs against real peers: a pseudo-terminal for the serial line, TCP clients on
// 127.0.0.1 for the network output, the logger simulator's job recorded by helmscope-cli.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/AppCore.h"
#include "document/TidemarkDoc.h"
#include "platform/ScriptedUiHost.h"
#include "support/ConfigPeers.h"
#include "support/LinkPeers.h"
#include "support/Poll.h"
#include "support/TempDir.h"
#include "wits/WitsFrame.h"
#include "wits/WitsOutputs.h"

using namespace wits;

namespace {

// Reads whatever arrives on fd and cuts it into frames.
class FrameReader {
public:
    // The reader only reads from fd; closing it is left to the caller.
    explicit FrameReader(int fd) : fd_(fd) {}
    // The next frame, or nothing when none came within timeoutMs.
    std::optional<std::string> Next(int timeoutMs = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            // The end marker is looked for only after a start marker, so "!!" lines with no frame
            // open are passed over. With no start, stop stays npos and more bytes are read.
            const std::size_t start = buffer_.find("&&\r\n");
            const std::size_t stop = start == std::string::npos ? start : buffer_.find("!!\r\n", start);
            if (stop != std::string::npos) {
                // The frame keeps both markers, and the erase drops it together with anything
                // before its start. For "xx&&\r\n0108 1\r\n!!\r\n", start is 2 and stop is 14, so
                // 16 bytes are returned and all 18 are removed.
                std::string frame = buffer_.substr(start, stop + 4 - start);
                buffer_.erase(0, stop + 4);
                return frame;
            }
            // The time left is measured on each pass, so several short reads still end within
            // timeoutMs of the call.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                    .count();
            if (left <= 0) return std::nullopt;
            pollfd p{fd_, POLLIN, 0};
            // A poll that times out or fails goes round again and then ends on the deadline check.
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            // A read of 0 means the peer closed. That, or a read error, ends the wait even if part
            // of a frame is buffered, which Pending then shows.
            if (n <= 0) return std::nullopt;
            buffer_.append(buf, static_cast<std::size_t>(n));
        }
    }
    const std::string& Pending() const { return buffer_; }

private:
    int fd_;
    std::string buffer_;
};

// Four W rows: date 0105, time 0106, pressure 0121 and depth 0108, in that order.
std::string WriteMapping(const TempDir& dir) {
    const std::string path = dir.File("out.csv");
    WriteFileBytes(path, "0,105,2,W,Date\n0,106,2,W,Time\n1,121,2,W,Pressure\n2,108,2,W,Depth\n");
    return path;
}

// Every line of a frame is an item line RRII + value between && and !!.
void ExpectWellFormed(const std::string& frame) {
    // The frame is put through the program's own splitter. It must find exactly one frame, with
    // date, time and the pressure item as its first three lines.
    WitsFrameSplitter splitter;
    std::vector<WitsFrameSplitter::Frame> frames;
    splitter.Feed(frame, frames);
    ASSERT_EQ(frames.size(), 1u) << frame;
    ASSERT_GE(frames[0].size(), 3u) << frame;
    EXPECT_EQ(DecodeWitsItemLine(frames[0][0]).kind, WitsItemLine::Kind::Date) << frame;
    EXPECT_EQ(DecodeWitsItemLine(frames[0][1]).kind, WitsItemLine::Kind::Time) << frame;
    EXPECT_EQ(frames[0][2].substr(0, 4), "0121") << frame;
}

struct Home {
    TempDir dir;
    platform::ScriptedUiHost ui{platform::MsgAnswer::Yes};
    std::unique_ptr<AppCore> app;
    Home() {
        const std::string home = dir.File("home");
        std::filesystem::create_directories(home);
        WriteFileBytes(home + "/Helmscope.config",
                       "<?xml version=\"1.0\"?>\r\n<Helmscope version=\"2\"><stravikDevice ip=\"127.0.0.1\" "
                       "port=\"5000\"/><tcpServer ip=\"127.0.0.1\" port=\"0\"/></Helmscope>\r\n");
        InstallRoots roots;
        roots.programFolder = dir.File("bin");
        roots.homeOverride = home;
        app = std::make_unique<AppCore>(ui, roots);
        app->Start();
    }
};

}  // namespace

// The CLI records from the simulator for up to 30 seconds and writes its WITS0 frames to the slave
// side of the pseudo-terminal at 19200. This side reads them from the master.
TEST(WitsSerialOutput, TheRecordedJobArrivesAsFramesAtTheOtherEndOfTheLine) {
    TempDir dir;
    PtyPair pty;
    ASSERT_FALSE(pty.SlavePath().empty());
    LoggerSimProcess sim({"--period", "100"});
    ASSERT_TRUE(sim.Started());
    ChildProcess recorder(HELMSCOPE_CLI,
                          {"record", "--source", "tcp://127.0.0.1:" + std::to_string(sim.Port()), "--home",
                           dir.File("home"), "--seconds", "30", "--utility-port", "1", "--wits-serial",
                           pty.SlavePath() + "@19200", "--wits-mapping", WriteMapping(dir)});
    // The pane line is waited for first, so the output is running before any frame is awaited.
    const std::string pane = recorder.WaitForLine("{\"kind\":\"wits-output\"");
    EXPECT_NE(pane.find("\"text\":\"WITS0 Output\""), std::string::npos) << pane;
    FrameReader reader(pty.Master());
    for (int i = 0; i < 3; ++i) {
        const auto frame = reader.Next();
        ASSERT_TRUE(frame) << "frame " << i << ", got: " << reader.Pending();
        ExpectWellFormed(*frame);
    }
    // Terminate ends the recording before its 30 seconds are up.
    recorder.Terminate();
}

TEST(WitsSerialOutput, APortThatCannotBeOpenedIsReportedAndNothingRuns) {
    Home home;
    CTidemarkDoc doc(*home.app);
    CWitsOutputs outputs(doc, home.ui);
    std::vector<std::string> pane;
    outputs.SetPaneHandler([&](const std::string& text, bool) { pane.push_back(text); });
    // The path does not exist, so opening fails: one message box is shown and the pane handler is
    // never called.
    EXPECT_FALSE(outputs.StartSerialOutput(SerialOptions(home.dir.File("no-such-tty"), 9600)));
    EXPECT_FALSE(outputs.IsSerialOutputActive());
    EXPECT_EQ(home.ui.Texts(platform::ScriptedUiHost::Entry::Kind::Show).size(), 1u);
    EXPECT_TRUE(pane.empty());
    // Quiet: no message box.
    doc.SetQuiet(true);
    // Clearing the scripted UI makes the next check count only the second attempt.
    home.ui.Clear();
    EXPECT_FALSE(outputs.StartSerialOutput(SerialOptions(home.dir.File("no-such-tty"), 9600)));
    EXPECT_TRUE(home.ui.Texts(platform::ScriptedUiHost::Entry::Kind::Show).empty());
}

TEST(WitsNetworkOutput, TwoClientsReceiveIdenticalFramesOfTheRecordedJob) {
    TempDir dir;
    LoggerSimProcess sim({"--period", "100"});
    ASSERT_TRUE(sim.Started());
    ChildProcess recorder(HELMSCOPE_CLI,
                          {"record", "--source", "tcp://127.0.0.1:" + std::to_string(sim.Port()), "--home",
                           dir.File("home"), "--seconds", "30", "--utility-port", "1", "--wits-serve",
                           "127.0.0.1:0", "--wits-mapping", WriteMapping(dir)});
    const std::string serving = recorder.WaitForLine("{\"kind\":\"wits-serving\"");
    ASSERT_FALSE(serving.empty());
    // The prefix is put back in front of the returned text so that the whole line parses as JSON.
    const int port = nlohmann::json::parse("{\"kind\":\"wits-serving\"" + serving).at("port").get<int>();
    ASSERT_GT(port, 0);

    // Both clients connect before any frame is read, and each reader then takes six frames.
    const int a = ConnectLoopback(port), b = ConnectLoopback(port);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    FrameReader ra(a), rb(b);
    // Both connected before these frames were made; the first may have reached only one.
    std::vector<std::string> fa, fb;
    for (int i = 0; i < 6; ++i) {
        auto x = ra.Next(), y = rb.Next();
        ASSERT_TRUE(x && y) << i;
        ExpectWellFormed(*x);
        fa.push_back(*x);
        fb.push_back(*y);
    }
    // Align on the second frame of b and compare the rest.
    const auto at = std::find(fa.begin(), fa.end(), fb[1]);
    ASSERT_NE(at, fa.end());
    const auto offset = at - fa.begin();
    for (std::size_t i = 1; i + static_cast<std::size_t>(offset) < fa.size() && i < fb.size(); ++i)
        EXPECT_EQ(fa[i + static_cast<std::size_t>(offset) - 1], fb[i]);
    ::close(a);
    ::close(b);
    recorder.Terminate();
}

// Each pass starts the output, checks it with one client and stops it. The second pass therefore
// also shows that the same object starts again after a stop.
TEST(WitsNetworkOutput, ClientsGetNothingOnConnectAndCommentsAreForwardedOnlyWithoutAPassword) {
    Home home;
    CTidemarkDoc doc(*home.app);
    // The forwarder is given no logger endpoint.
    network::CommentForwarder forwarder([] { return std::optional<utility::LoggerEndpoint>(); });
    CWitsOutputs outputs(doc, home.ui, &forwarder);
    outputs.SetNetworkPort(0);
    std::string pane;
    outputs.SetPaneHandler([&](const std::string& text, bool) { pane = text; });
    for (const bool accept : {true, false}) {
        ASSERT_TRUE(outputs.StartNetworkOutput("127.0.0.1", accept)) << outputs.NetworkError().message;
        const int port = outputs.ListeningPort();
        // While the output listens, the pane shows "WITS0: " followed by the port. After the stop
        // it is empty.
        EXPECT_EQ(pane, "WITS0: " + std::to_string(port));
        const int c = ConnectLoopback(port);
        ASSERT_GE(c, 0);
        // Nothing on connect: no header, no login question.
        EXPECT_EQ(ReceiveUntil(c, "\n", 300), "");
        SendAllBytes(c, "##hello\r\n");
        // A reply is waited for 5 s when one is expected, and only 500 ms when none should come.
        const std::string reply = ReceiveUntil(c, "\n", accept ? 5000 : 500);
        if (accept)
            EXPECT_EQ(reply.rfind("## DCC ERROR", 0), 0u) << reply;
        else
            EXPECT_EQ(reply, "")
                << "a comment on the WITS0 port is ignored when the data server asks a password";
        ::close(c);
        outputs.StopNetworkOutput();
        EXPECT_FALSE(outputs.IsNetworkOutputActive());
        EXPECT_EQ(pane, "");
    }
}

TEST(WitsNetworkOutput, RecordsWithoutClientsAreDroppedAndALaterClientGetsOnlyNewOnes) {
    Home home;
    CTidemarkDoc doc(*home.app);
    CWitsOutputs outputs(doc, home.ui);
    WitsLinkSettings s;
    // This one field is written as item 0108, as the expected frame shows.
    s.fields = {{"Var 1", "", 1, 8, 1, true}};
    outputs.SetSettings(s);
    outputs.SetNetworkPort(0);
    ASSERT_TRUE(outputs.StartNetworkOutput("127.0.0.1", false));
    WitsOutputServer* server = outputs.Server();
    Data d;
    d.count = 1;
    d.values[0] = 1;
    // A thousand records are queued while no client is connected.
    for (int i = 0; i < 1000; ++i) server->Queue(d);
    // Drained without a client (the feeding thread keeps up or drops the oldest at the bound). The
    // server shows no queue length to wait on, so this gives the feeding thread a while; what the
    // test checks is that nothing is sent in it and that the new client gets none of it after.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(server->FramesSent(), 0u);
    const int c = ConnectLoopback(outputs.ListeningPort());
    ASSERT_GE(c, 0);
    // The next record is queued only once the server counts the client, so it is meant for that
    // client. Its first frame must then be this record, with value 2 written as 2.00, and none of
    // the value-1 records.
    test_support::WaitUntil([&] { return server->ClientCount() > 0; });
    d.values[0] = 2;
    server->Queue(d);
    FrameReader r(c);
    const auto frame = r.Next(5000);
    ASSERT_TRUE(frame);
    EXPECT_EQ(*frame, "&&\r\n01082.00\r\n!!\r\n");
    ::close(c);
}

// The first output takes a free port. The second is set to that same port on the same address, so
// its start fails.
TEST(WitsNetworkOutput, APortInUseGivesTheServerMessage) {
    Home home;
    CTidemarkDoc doc(*home.app);
    CWitsOutputs first(doc, home.ui), second(doc, home.ui);
    first.SetNetworkPort(0);
    ASSERT_TRUE(first.StartNetworkOutput("127.0.0.1", false));
    second.SetNetworkPort(first.ListeningPort());
    EXPECT_FALSE(second.StartNetworkOutput("127.0.0.1", false));
    EXPECT_TRUE(second.NetworkError().failed);
    // rfind at position 0 checks only the start of the message, since the text after "Error
    // details: " is not fixed here.
    EXPECT_EQ(second.NetworkError().message.rfind(
                  "WITS server could not be started using IP: 127.0.0.1, Port: " +
                      std::to_string(first.ListeningPort()) + ".\r\n\r\nError details: ",
                  0),
              0u)
        << second.NetworkError().message;
    EXPECT_FALSE(second.IsNetworkOutputActive());
}
