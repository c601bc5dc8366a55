/*
 * Exercises the three byte sources behind CDevice against real endpoints: a file in a temporary
 * directory, a loopback TCP listener or a port that refuses, and a pseudo-terminal in place of a
 * serial line. Each test opens a device, reads and writes through the shared CDevice calls, and
 * checks the return codes the tests rely on: a byte count, 0 at the end of data, -1 for a failure
 * kept in GetError, and -2 for a pause or a cancel. Two tests block a reader thread inside Read
 * and check that Cancel wakes it within three seconds.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "link/FileDevice.h"
#include "link/SerialDevice.h"
#include "link/TcpDevice.h"
#include "platform/SystemError.h"
#include "support/LinkPeers.h"
#include "support/Poll.h"
#include "support/TempDir.h"
#include "support/ThreadState.h"

namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    return a;
}

TEST(FileDevice, ReadsPausesAndEnds) {
    TempDir dir;
    WriteFileBytes(dir.File("a.txt"), "0123456789");
    // The rate 60 is handed to the options only to be read back unchanged from GetOptions below.
    CFileDevice dev(FileOptions(dir.File("a.txt"), 60));
    EXPECT_EQ(dev.GetState(), CDevice::kClosed);
    platform::ErrorRecord out;
    ASSERT_TRUE(dev.Open(out));
    EXPECT_EQ(dev.GetOptions().rate, 60);
    char buf[16];
    ASSERT_EQ(dev.Read(buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "0123");

    ASSERT_TRUE(dev.Pause());
    // While paused, each Read answers -2 and leaves the error record unset; three calls show the
    // answer holds rather than happening once.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(dev.Read(buf, 4), -2);
    EXPECT_FALSE(dev.GetError().failed);
    ASSERT_TRUE(dev.Resume());
    ASSERT_EQ(dev.Read(buf, 16), 6);  // the position did not move while paused
    EXPECT_EQ(std::string(buf, 6), "456789");
    // Reading the last six bytes does not yet set EndOfData; only the next Read, the one that
    // returns 0, does.
    EXPECT_FALSE(dev.EndOfData());
    EXPECT_EQ(dev.Read(buf, 16), 0);
    EXPECT_TRUE(dev.EndOfData());
    EXPECT_EQ(dev.BytesRead(), 10u);
    EXPECT_TRUE(dev.IsFileSource());
    EXPECT_FALSE(dev.PrepareWait());
    dev.Close();
    EXPECT_EQ(dev.GetState(), CDevice::kClosed);
    // After Close, Read and Write each return -1, with code 6 and a message naming the refused
    // operation in the error record.
    EXPECT_EQ(dev.Read(buf, 1), -1);
    EXPECT_EQ(dev.GetError().code, 6);
    EXPECT_EQ(dev.GetError().message, "Sorry! Unable to read as handle not opened");
    EXPECT_EQ(dev.Write(buf, 1), -1);
    EXPECT_EQ(dev.GetError().message, "Sorry! Unable to write as handle not opened");
}

TEST(FileDevice, MissingFileFails) {
    TempDir dir;
    CFileDevice dev(FileOptions(dir.File("none.csv"), 60));
    platform::ErrorRecord out;
    EXPECT_FALSE(dev.Open(out));
    EXPECT_TRUE(out.failed);
    // A missing file reports the system's ENOENT and its standard text, not a message of the
    // device's own.
    EXPECT_EQ(out.code, ENOENT);
    EXPECT_EQ(out.message, platform::SystemErrorText(ENOENT));
}

TEST(TcpDevice, ReadsWritesAndSeesThePeerClose) {
    LoopbackListener listener;
    CTcpDevice dev(TcpOptions("127.0.0.1", listener.Port()));
    platform::ErrorRecord out;
    ASSERT_TRUE(dev.Open(out)) << out.message;
    EXPECT_TRUE(dev.IsConnected());
    // Open has already connected before Accept runs: the handshake completes into the listener's
    // backlog, so the test can accept afterwards.
    const int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(SendAllBytes(peer, "hello"));
    char buf[16];
    ASSERT_EQ(dev.Read(buf, sizeof buf), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    ASSERT_EQ(dev.Write("GC x\r\n", 6), 6);
    EXPECT_EQ(ReceiveUntil(peer, "\n"), "GC x\r\n");
    ::close(peer);
    // When the peer closes, Read returns 0 and sets EndOfData, yet the error record is marked
    // failed.
    EXPECT_EQ(dev.Read(buf, sizeof buf), 0);
    EXPECT_TRUE(dev.EndOfData());
    EXPECT_TRUE(dev.GetError().failed);
    dev.Close();
    dev.Close();  // twice is harmless
    EXPECT_EQ(dev.Read(buf, 1), -1);
}

TEST(TcpDevice, RefusedAndUnresolvable) {
    RefusingPort refusing;
    CTcpDevice dev(TcpOptions("127.0.0.1", refusing.Port()));
    platform::ErrorRecord out;
    EXPECT_FALSE(dev.Open(out));
    EXPECT_EQ(out.code, ECONNREFUSED);
    EXPECT_EQ(out.message, platform::SystemErrorText(ECONNREFUSED));

    // An empty host fails in the resolver itself, without asking a name server.
    CTcpDevice bad(TcpOptions("", 5000));
    platform::ErrorRecord badOut;
    EXPECT_FALSE(bad.Open(badOut));
    // rfind from position 0 checks that the message starts with the prefix; the resolver's details
    // after it vary by system.
    EXPECT_EQ(badOut.message.rfind("Error occurred while Address could not be resolved. Error details: ", 0),
              0u)
        << badOut.message;
}

TEST(TcpDevice, SecondAddressAfterARefusal) {
    RefusingPort refusing;
    LoopbackListener listener;
    CTcpDevice dev(TcpOptions("127.0.0.1", listener.Port()));
    // Drives the connect step by hand: a socket whose connect was refused is not reused, so
    // CreateSocket runs again before the next address.
    ASSERT_TRUE(dev.CreateSocket());
    EXPECT_FALSE(dev.ConnectTo(Loopback(refusing.Port())));
    EXPECT_EQ(dev.GetError().code, ECONNREFUSED);
    ASSERT_TRUE(dev.CreateSocket());
    EXPECT_TRUE(dev.ConnectTo(Loopback(listener.Port())));
    EXPECT_TRUE(dev.IsConnected());
    EXPECT_EQ(dev.GetError().code, ECONNREFUSED);  // a later success does not clear the record
}

TEST(TcpDevice, SilentPeerTimesOutAndCancelWakesAtOnce) {
    // The listener never accepts: the connection completes in its backlog and stays silent.
    LoopbackListener listener;
    CTcpDevice dev(TcpOptions("127.0.0.1", listener.Port()));
    platform::ErrorRecord out;
    ASSERT_TRUE(dev.Open(out));
    // With a 200 ms receive time-out and a peer that never sends, Read returns -1 with code 0 and
    // a fixed message, so a time-out is told from a system error by its text, not its code.
    dev.SetReceiveTimeout(200);
    char buf[8];
    EXPECT_EQ(dev.Read(buf, sizeof buf), -1);
    EXPECT_EQ(dev.GetError().code, 0);
    EXPECT_EQ(dev.GetError().message, "A timeout occurred waiting to receive data.");

    // kInfinite removes the time-out, so only Cancel can end the next Read.
    dev.SetReceiveTimeout(CTcpDevice::kInfinite);
    int result = 0;
    test_support::ThreadWatch readerState;
    std::thread reader([&] {
        readerState.Mark();
        result = dev.Read(buf, sizeof buf);
    });
    // Polls until readerState reports the thread asleep, so Cancel reaches a Read that is already
    // blocked instead of racing its start.
    ASSERT_TRUE(test_support::WaitUntil([&] { return readerState.Asleep(); }));  // blocked in Read
    const auto t0 = Clock::now();
    // Cancel(1) makes the blocked Read return -2; the code is kept for CancelCode and each later
    // Read also returns -2 without blocking.
    dev.Cancel(1);
    reader.join();
    EXPECT_EQ(result, -2);
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(3));
    EXPECT_EQ(dev.CancelCode(), 1);
    EXPECT_EQ(dev.Read(buf, sizeof buf), -2);
}

TEST(TcpDevice, ConnectTimeoutMessages) {
    // A listener with a full backlog lets the next handshake go unanswered.
    LoopbackListener listener(0);
    std::vector<std::unique_ptr<CTcpDevice>> fillers;
    bool timedOut = false;
    // Up to eight devices connect and stay open in fillers so their connections keep the backlog
    // full; the loop ends at the first Open that times out after 300 ms.
    for (int i = 0; i < 8 && !timedOut; ++i) {
        auto dev = std::make_unique<CTcpDevice>(TcpOptions("127.0.0.1", listener.Port()));
        dev->SetConnectTimeout(300);
        platform::ErrorRecord out;
        if (!dev->Open(out)) {
            // A connect time-out gives code 1 and a message naming the IP followed by advice;
            // SetQuietTimeoutMessage(true) keeps only the first sentence.
            ASSERT_EQ(out.code, 1) << out.message;
            EXPECT_EQ(out.message,
                      "Timeout occurred while connecting to IP: 127.0.0.1\r\n\r\nYou can change "
                      "Stravik address using the Stravik Hardware menu.");
            timedOut = true;
            CTcpDevice quiet(TcpOptions("127.0.0.1", listener.Port()));
            quiet.SetConnectTimeout(300);
            quiet.SetQuietTimeoutMessage(true);
            platform::ErrorRecord quietOut;
            ASSERT_FALSE(quiet.Open(quietOut));
            EXPECT_EQ(quietOut.message, "Timeout occurred while connecting to IP: 127.0.0.1");
        }
        fillers.push_back(std::move(dev));
    }
    // Where every handshake is answered no time-out can be provoked, so the test is skipped rather
    // than failed.
    if (!timedOut) GTEST_SKIP() << "this kernel answers every handshake on loopback";
}

TEST(SerialDevice, MissingPortFails) {
    // A port name that exists nowhere fails with ENOENT inside a message naming the port, and the
    // device stays closed.
    CSerialDevice dev(SerialOptions("ttyHelmscopeNone9", 19200));
    platform::ErrorRecord out;
    EXPECT_FALSE(dev.Open(out));
    EXPECT_EQ(out.message, "Error occurred while opening COM port ttyHelmscopeNone9. Error details: " +
                               platform::SystemErrorText(ENOENT));
    EXPECT_EQ(dev.GetState(), CDevice::kClosed);
}

TEST(SerialDevice, PseudoTerminalLine) {
    PtyPair pty;
    ASSERT_FALSE(pty.SlavePath().empty());
    CSerialDevice dev(SerialOptions(pty.SlavePath(), 57600));
    // 300 ms is the read time-out used below: a Read with nothing arriving within it returns 0.
    dev.SetReadTimeout(300);
    platform::ErrorRecord out;
    ASSERT_TRUE(dev.Open(out)) << out.message;
    // Describe joins the port path and the baud rate with a colon.
    EXPECT_EQ(dev.Options().Describe(), pty.SlavePath() + ":57600");

    ASSERT_TRUE(SendAllBytes(pty.Master(), "abc\r\n"));
    char buf[64];
    // The read returns once the line has been quiet for the interval after the bytes.
    ASSERT_EQ(dev.Read(buf, sizeof buf), 5);
    EXPECT_EQ(std::string(buf, 5), "abc\r\n");
    // Nothing arrives: the read ends after its time-out with 0 bytes.
    EXPECT_EQ(dev.Read(buf, sizeof buf), 0);
    EXPECT_TRUE(dev.EndOfData());
    EXPECT_FALSE(dev.GetError().failed);

    ASSERT_EQ(dev.Write("GC 1\r\n", 6), 6);
    EXPECT_EQ(ReceiveUntil(pty.Master(), "\n"), "GC 1\r\n");

    // The port is taken while open.
    CSerialDevice second(SerialOptions(pty.SlavePath(), 57600));
    platform::ErrorRecord secondOut;
    EXPECT_FALSE(second.Open(secondOut));
    EXPECT_NE(secondOut.message.find("opening COM port"), std::string::npos);

    // 10 s is far beyond the 3 s bound below, so a return within it can only come from Cancel.
    dev.SetReadTimeout(10000);
    int result = 0;
    test_support::ThreadWatch readerState;
    std::thread reader([&] {
        readerState.Mark();
        result = dev.Read(buf, sizeof buf);
    });
    ASSERT_TRUE(test_support::WaitUntil([&] { return readerState.Asleep(); }));  // blocked in Read
    const auto t0 = Clock::now();
    dev.Cancel(1);
    reader.join();
    EXPECT_EQ(result, -2);
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(3));
}

TEST(SerialDevice, UnsupportedBaudRate) {
    PtyPair pty;
    // 12345 is not a rate the line accepts, so Open fails with EINVAL from the settings step.
    CSerialDevice dev(SerialOptions(pty.SlavePath(), 12345));
    platform::ErrorRecord out;
    EXPECT_FALSE(dev.Open(out));
    EXPECT_EQ(out.message, "Error occurred while baud rate and other DCB settings. Error details: " +
                               platform::SystemErrorText(EINVAL));
}

}  // namespace
