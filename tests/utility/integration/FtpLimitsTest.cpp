// The newer logger's FTP server misbehaving, played by a small FTP server on loopback: an endless
// or dripping listing, a huge announced size, more bytes than announced. Every request ends
// within its bounds and the local folder keeps nothing it should not.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/LinkPeers.h"
#include "support/TempDir.h"
#include "utility/LoggerFtp.h"

namespace {

using Clock = std::chrono::steady_clock;

// Passive-mode FTP with one client at a time. The listing (NLST) and the file (RETR) are what the
// test chooses: `endless` repeats the chunk for up to 20 s, `dripMs` paces it; SIZE answers
// `announced` (nothing: SIZE is not supported).
struct FtpBehaviour {
    std::string chunk;
    bool endless = false;
    int dripMs = 0;
    std::string announced = "10";
};

class FtpPeer {
public:
    explicit FtpPeer(FtpBehaviour b) : b_(std::move(b)), thread_([this] { Serve(); }) {}
    ~FtpPeer() {
        stop_ = true;
        thread_.join();
    }
    int Port() const { return control_.Port(); }

private:
    // One command line, or "" when the client went or the test is ending.
    std::string Command(int fd, std::string& pending) {
        for (;;) {
            const std::size_t end = pending.find("\r\n");
            if (end != std::string::npos) {
                std::string line = pending.substr(0, end);
                pending.erase(0, end + 2);
                return line;
            }
            pollfd p{fd, POLLIN, 0};
            if (stop_ || ::poll(&p, 1, 100) < 0) return "";
            if (!(p.revents & POLLIN)) continue;
            char buf[512];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) return "";
            pending.append(buf, static_cast<std::size_t>(n));
        }
    }

    // Sends the chunk once, or again and again for up to 20 s while the client takes it.
    void SendData(int data) {
        const auto end = Clock::now() + std::chrono::seconds(20);
        do {
            if (!SendAllBytes(data, b_.chunk)) break;
            if (b_.dripMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(b_.dripMs));
        } while (b_.endless && !stop_ && Clock::now() < end);
        ::close(data);
    }

    void Serve() {
        while (!stop_) {
            const int fd = control_.Accept(100);
            if (fd < 0) continue;
            SendAllBytes(fd, "220 card ready\r\n");
            std::string pending;
            std::unique_ptr<LoopbackListener> passive;
            for (;;) {
                const std::string line = Command(fd, pending);
                if (line.empty()) break;
                const std::string verb = line.substr(0, line.find(' '));
                if (verb == "USER") {
                    SendAllBytes(fd, "331 any password\r\n");
                } else if (verb == "PASS") {
                    SendAllBytes(fd, "230 logged in\r\n");
                } else if (verb == "PWD") {
                    SendAllBytes(fd, "257 \"/\"\r\n");
                } else if (verb == "EPSV") {
                    passive = std::make_unique<LoopbackListener>();
                    SendAllBytes(fd, "229 Entering Extended Passive Mode (|||" +
                                         std::to_string(passive->Port()) + "|)\r\n");
                } else if (verb == "SIZE") {
                    SendAllBytes(fd, b_.announced.empty() ? "502 SIZE not implemented\r\n"
                                                          : "213 " + b_.announced + "\r\n");
                } else if ((verb == "NLST" || verb == "LIST" || verb == "RETR") && passive) {
                    const int data = passive->Accept(5000);
                    SendAllBytes(fd, "150 here it comes\r\n");
                    if (data >= 0) SendData(data);
                    SendAllBytes(fd, "226 done\r\n");
                    passive.reset();
                } else if (verb == "QUIT") {
                    SendAllBytes(fd, "221 bye\r\n");
                    break;
                } else if (verb == "TYPE" || verb == "CWD" || verb == "MODE") {
                    SendAllBytes(fd, "200 ok\r\n");
                } else {
                    SendAllBytes(fd, "502 not here\r\n");
                }
            }
            ::close(fd);
        }
    }

    FtpBehaviour b_;
    LoopbackListener control_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

TEST(FtpLimits, ListingsEndWithinTheirSizeAndTime) {
    struct Case {
        const char* name;
        FtpBehaviour behaviour;
        const char* says;
    };
    const Case cases[] = {
        {"endless", {std::string(4096, 'n') + "\r\n", true, 0, "10"}, "the list is longer than 65536 bytes"},
        // A byte every 100 ms passes the low-speed limit; only the overall bound ends it.
        {"dripping", {"n", true, 100, "10"}, "timed out"},
        {"plain", {"JOB1.TDG\r\nJOB1.CSV\r\n", false, 0, "10"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FtpPeer peer(c.behaviour);
        utility::LoggerFtpClient ftp("127.0.0.1", peer.Port(), 5);
        ftp.SetLimits(1500, 1500, 65536, 1 << 20);
        std::vector<std::string> names;
        bool connected = false;
        const bool ok = ftp.ListNames(names, connected);
        EXPECT_TRUE(connected);
        if (c.says) {
            EXPECT_FALSE(ok);
            EXPECT_NE(ftp.Error().message.find(c.says), std::string::npos) << ftp.Error().message;
        } else {
            EXPECT_TRUE(ok) << ftp.Error().message;
            EXPECT_EQ(names, (std::vector<std::string>{"JOB1.TDG", "JOB1.CSV"}));
        }
    }
}

TEST(FtpLimits, DownloadsStayWithinTheAnnouncedAndTheAllowedSize) {
    struct Case {
        const char* name;
        FtpBehaviour behaviour;
        int result;
        std::uintmax_t mostKept;  // bytes the local file may hold afterwards (a failure may leave none)
    };
    const std::string block(1000, 'D');
    const Case cases[] = {
        {"huge announced size", {block, false, 0, "1000000000000"}, -4, 0},
        // The announced size is all that is taken of a longer stream.
        {"more than announced", {block, true, 0, "10"}, 0, 10},
        {"endless without a size", {block, true, 0, ""}, -4, 8192},
        {"as announced", {block, false, 0, "1000"}, 0, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FtpPeer peer(c.behaviour);
        TempDir dir;
        utility::LoggerFtpClient ftp("127.0.0.1", peer.Port(), 5);
        ftp.SetLimits(5000, 5000, 0, 8192);
        const int r = ftp.GetFile("JOB.TDG", dir.str(), [](long long) {});
        EXPECT_EQ(r, c.result) << ftp.Error().message;
        const std::string path = dir.File("JOB.TDG");
        const std::uintmax_t kept = std::filesystem::exists(path) ? std::filesystem::file_size(path) : 0;
        if (c.result == 0) {
            EXPECT_EQ(kept, c.mostKept);
        } else {
            EXPECT_LE(kept, c.mostKept);
            EXPECT_NE(ftp.Error().message.find("larger than announced or than the largest download allowed"),
                      std::string::npos)
                << ftp.Error().message;
        }
    }
}
