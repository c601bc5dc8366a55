#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "link/SocketClient.h"
#include "platform/SystemError.h"
#include "support/LinkPeers.h"
#include "support/Poll.h"

namespace {

// Whether everything sent on the socket has been acknowledged by the other end, that is, waits in
// the other end's receive queue.
bool Acknowledged(int fd) {
    int unacknowledged = -1;
    return ::ioctl(fd, TIOCOUTQ, &unacknowledged) == 0 && unacknowledged == 0;
}

TEST(SocketClient, LinesExactReceivesAndClose) {
    LoopbackListener listener;
    CSocketClient client;
    client.Connect("127.0.0.1", listener.Port());
    EXPECT_THROW(client.Connect("127.0.0.1", listener.Port()), already_connected_exception);
    const int peer = listener.Accept();
    ASSERT_GE(peer, 0);

    client.Send("8\n");
    EXPECT_EQ(ReceiveUntil(peer, "\n"), "8\n");

    ASSERT_TRUE(SendAllBytes(peer, "Stravik-QZC: 1\r\nDone\r\n"));
    char line[64];
    EXPECT_EQ(client.ReadLine(line, sizeof line), 14);
    EXPECT_STREQ(line, "Stravik-QZC: 1");
    EXPECT_EQ(client.ReadLine(line, 3), 2);  // cut to the buffer
    EXPECT_STREQ(line, "Do");
    // Raw receives read the socket itself, not the line buffer.
    ASSERT_TRUE(SendAllBytes(peer, "abcdefXYZ"));
    char exact[6];
    client.Receive(exact, 6);
    EXPECT_EQ(std::string(exact, 6), "abcdef");

    client.SetCapture(true);
    char some[16];
    const std::size_t n = client.ReceiveSome(some, sizeof some);
    EXPECT_EQ(std::string(some, n), "XYZ");
    EXPECT_EQ(client.CaptureText(), "XYZ");

    ASSERT_TRUE(SendAllBytes(peer, "stale bytes"));
    ASSERT_TRUE(test_support::WaitUntil([&] { return Acknowledged(peer); }));  // waiting at the client
    client.Drain();
    client.SetTimeout(0, 200000);
    EXPECT_THROW(client.ReceiveSome(some, sizeof some), timeout_exception);

    ::close(peer);
    try {
        client.ReceiveSome(some, sizeof some);
        FAIL() << "a closed connection must raise";
    } catch (const timeout_exception&) {
        FAIL() << "not a time-out";
    } catch (const socket_exception& e) {
        EXPECT_EQ(e.code(), CSocketClient::kNotConnectedCode);
    }
    client.Close();
    EXPECT_FALSE(client.IsConnected());
}

// A peer that stops reading must not hold a send for ever: the wait for room ends at the time-out
// or when the cancel descriptor becomes readable.
TEST(SocketClient, SendIntoAPeerThatDoesNotReadEnds) {
    LoopbackListener listener;
    const std::string chunk(1 << 20, 'x');
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "timed out");
        CSocketClient client;
        client.Connect("127.0.0.1", listener.Port());
        const int peer = listener.Accept();
        ASSERT_GE(peer, 0);
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        if (cancel) {
            client.SetCancelFd(pipeFds[0]);
            ASSERT_EQ(::write(pipeFds[1], "x", 1), 1);
        } else {
            client.SetTimeout(0, 200000);
        }
        bool ended = false;
        try {
            for (int i = 0; i < 256; ++i) client.Send(chunk.data(), chunk.size());
        } catch (const cancelled_exception&) {
            ended = cancel;
        } catch (const timeout_exception&) {
            ended = !cancel;
        }
        EXPECT_TRUE(ended);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        ::close(peer);
    }
}

TEST(SocketClient, ConnectFailuresAndMessages) {
    RefusingPort refusing;
    CSocketClient client;
    try {
        client.Connect("127.0.0.1", refusing.Port());
        FAIL() << "refused";
    } catch (const connect_exception& e) {
        EXPECT_EQ(e.code(), ECONNREFUSED);
        EXPECT_EQ(std::string(e.what()), platform::SystemErrorText(ECONNREFUSED));
    }
    EXPECT_FALSE(client.IsConnected());
    EXPECT_THROW(client.Connect("not an address", 1), connect_exception);

    EXPECT_STREQ(timeout_exception().what(), "A timeout occurred while waiting for an operation to complete");
    EXPECT_STREQ(already_connected_exception().what(), "Socket handle is already connected");
    EXPECT_STREQ(password_exception("Password is incorrect").what(), "Password is incorrect");
    const protocol_exception p("Header did not have the correct index set");
    EXPECT_STREQ(p.what(), "Header did not have the correct index set");
}

TEST(SocketClient, OverlongLineIsDroppedWholeAndCounted) {
    LoopbackListener listener;
    CSocketClient client;
    client.Connect("127.0.0.1", listener.Port());
    const int peer = listener.Accept();
    ASSERT_TRUE(SendAllBytes(peer, std::string(5000, 'q') + "tail\nok\n"));
    char line[2048];
    // No part of a line longer than the buffer passes for a reply line, not even its tail.
    EXPECT_EQ(client.ReadLine(line, sizeof line), 2);
    EXPECT_STREQ(line, "ok");
    EXPECT_EQ(client.DroppedLines(), 1);
    ::close(peer);
}

TEST(SocketClient, LinesEndAtLfCrLfOrALoneCr) {
    LoopbackListener listener;
    CSocketClient client;
    client.SetTimeout(5);
    client.Connect("127.0.0.1", listener.Port());
    const int peer = listener.Accept();
    // "E\r" ends a line at once; the LF that comes later belongs to it and starts no empty line.
    ASSERT_TRUE(SendAllBytes(peer, "A\rB\r\nC\n\r\nD\rE\r"));
    char line[64];
    std::vector<std::string> lines;
    for (int i = 0; i < 6; ++i) {
        client.ReadLine(line, sizeof line);
        lines.emplace_back(line);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"A", "B", "C", "", "D", "E"}));
    ASSERT_TRUE(SendAllBytes(peer, "\nDone\r\n"));
    client.ReadLine(line, sizeof line);
    EXPECT_STREQ(line, "Done");
    EXPECT_EQ(client.DroppedLines(), 0);
    ::close(peer);
}

}  // namespace
