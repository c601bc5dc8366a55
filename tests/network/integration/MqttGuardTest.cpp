// A hostile MQTT broker on loopback that answers the login and then announces a packet of
// 268,435,455 bytes: neither the viewer's source nor the recorder's publisher allocates it; both
// end the connection with a message that says why.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "network/MqttDevice.h"
#include "network/MqttGuard.h"
#include "support/LinkPeers.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

// Answers every connection's CONNECT with a CONNACK and then the head of a PUBLISH of the largest
// length MQTT can state, of which it sends a few bytes and no more.
class HugePacketBroker {
public:
    HugePacketBroker() : thread_([this] { Serve(); }) {}
    ~HugePacketBroker() {
        stop_ = true;
        thread_.join();
    }
    int Port() const { return listener_.Port(); }

private:
    void Serve() {
        std::vector<int> open;
        while (!stop_) {
            const int fd = listener_.Accept(100);
            if (fd < 0) continue;
            pollfd p{fd, POLLIN, 0};
            char buf[512];
            if (::poll(&p, 1, 5000) > 0 && ::recv(fd, buf, sizeof buf, 0) > 0)
                SendAllBytes(fd, std::string("\x20\x02\x00\x00", 4) + std::string("\x30\xff\xff\xff\x7f", 5) +
                                     std::string("\x00\x03"
                                                 "a/b",
                                                 5));
            open.push_back(fd);  // held open, silent, until the test ends
        }
        for (int fd : open) ::close(fd);
    }
    LoopbackListener listener_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The process's virtual size in KiB (VmSize): a 256 MB allocation shows there even untouched.
long long VirtualKiB() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmSize:", 0) == 0) return std::stoll(line.substr(7));
    return -1;
}

}  // namespace

TEST(MqttGuard, FollowsPacketsAndRefusesOneLongerThanItsBound) {
    struct Case {
        std::string bytes;
        bool refused;
        std::uint32_t length;
        std::uint64_t packets;
    };
    const Case cases[] = {
        {std::string("\x20\x02\x00\x00\xd0\x00", 6), false, 0, 2},              // CONNACK, PINGRESP
        {std::string("\x30\x80\x01", 3) + std::string(128, 'x'), false, 0, 1},  // a two-byte length
        {std::string("\x30\x81\x01", 3), true, 129, 0},                         // over a bound of 128
        {std::string("\x30\xff\xff\xff\x7f", 5), true, 268435455, 0},
        {std::string("\x30\xff\xff\xff\xff\x01", 6), true, 0, 0},  // five length bytes
    };
    for (const Case& c : cases) {
        network::MqttFrameScanner s(128);
        // Byte by byte, as a slow broker might deliver it.
        bool ok = true;
        for (char b : c.bytes) ok = s.Feed(std::string_view(&b, 1)) && ok;
        EXPECT_EQ(s.Refused(), c.refused) << c.bytes.size();
        EXPECT_EQ(ok, !c.refused);
        EXPECT_EQ(s.RefusedLength(), c.length);
        EXPECT_EQ(s.Packets(), c.packets);
    }
}

TEST(MqttGuard, TheViewersSourceEndsAtAHugePacketWithoutAllocatingIt) {
    HugePacketBroker broker;
    auto source = network::ParseMqttSource("mqtt://127.0.0.1:" + std::to_string(broker.Port()) + "/a/b");
    ASSERT_TRUE(source);
    network::MqttDevice device{network::MqttOptions(*source)};
    platform::ErrorRecord opened;
    const long long before = VirtualKiB();
    // The packet comes right behind the login's answer: the source ends while it opens, or at its
    // first read.
    std::string error = opened.message;
    if (device.Open(opened)) {
        char buf[256];
        EXPECT_EQ(device.Read(buf, sizeof buf), -1);
        error = device.GetError().message;
    } else {
        error = opened.message;
    }
    EXPECT_NE(error.find("MQTT broker at 127.0.0.1:" + std::to_string(broker.Port())), std::string::npos)
        << error;
    EXPECT_NE(error.find("it sent a packet of 268435455 bytes, more than the 1048576 this program takes."),
              std::string::npos)
        << error;
    EXPECT_LT(VirtualKiB() - before, 128 * 1024) << "the packet's length was allocated";
    device.Close();
}

TEST(MqttGuard, TheRecordersPublisherEndsAtAHugePacketAndSaysWhy) {
    HugePacketBroker broker;
    LoggerSimProcess sim({"--period", "100"});
    ASSERT_TRUE(sim.Started());
    TempDir dir;
    const ProgramResult r =
        RunProgram(HELMSCOPE_CLI, {"record", "--source", "tcp://127.0.0.1:" + std::to_string(sim.Port()),
                                   "--home", dir.File("home"), "--seconds", "3", "--utility-port", "1",
                                   "--mqtt", "mqtt://127.0.0.1:" + std::to_string(broker.Port())});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("it sent a packet of 268435455 bytes, more than the 1048576 this program takes"),
              std::string::npos)
        << r.out;
}
