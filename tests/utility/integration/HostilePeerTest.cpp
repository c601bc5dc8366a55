// The configuration client against peers that never finish: every exchange ends at its overall
// deadline, however the peer keeps the connection busy.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "support/LinkPeers.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "utility/LoggerCommands.h"

namespace {

// Serves one kind of misbehaviour to every connection for at most 20 s (so the test ends even
// against a client without deadlines). The greeting is sent unless the peer drips it.
class HostilePeer {
public:
    enum class Kind { DripGreeting, EndlessHashLines, NeverDone, EndlessLine };
    explicit HostilePeer(Kind kind) : kind_(kind), thread_([this] { Serve(); }) {}
    ~HostilePeer() {
        stop_ = true;
        thread_.join();
    }
    int Port() const { return listener_.Port(); }

private:
    void Serve() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!stop_ && std::chrono::steady_clock::now() < end) {
            const int fd = listener_.Accept(100);
            if (fd < 0) continue;
            // An older logger's greeting (no prompt) keeps the listing on this service, not FTP.
            if (kind_ != Kind::DripGreeting) SendAllBytes(fd, "Stravik ready\r\n");
            int sent = 0;
            while (!stop_ && std::chrono::steady_clock::now() < end) {
                std::string piece;
                switch (kind_) {
                    case Kind::DripGreeting:
                        piece = std::string(1, "Stravik"[sent % 7]);
                        break;
                    case Kind::EndlessHashLines:
                        piece = "# help line\r\n";
                        break;
                    case Kind::NeverDone:
                        piece = "JOB" + std::to_string(sent) + ".TDG\r\n";
                        break;
                    case Kind::EndlessLine:
                        piece = std::string(512, 'x');
                        break;
                }
                if (!SendAllBytes(fd, piece)) break;
                ++sent;
                // Faster than any per-read time-out, so only an overall deadline ends it.
                std::this_thread::sleep_for(
                    std::chrono::milliseconds(kind_ == Kind::DripGreeting ? 200 : 20));
            }
            ::close(fd);
        }
    }

    Kind kind_;
    LoopbackListener listener_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

TEST(HostilePeer, EveryUtilityExchangeEndsAtItsDeadline) {
    struct Case {
        const char* command;
        HostilePeer::Kind kind;
    };
    for (const Case& c :
         {Case{"test", HostilePeer::Kind::DripGreeting},
          Case{"firmware", HostilePeer::Kind::EndlessHashLines}, Case{"list", HostilePeer::Kind::NeverDone},
          Case{"firmware", HostilePeer::Kind::EndlessLine}}) {
        SCOPED_TRACE(c.command);
        HostilePeer peer(c.kind);
        std::vector<std::string> args{
            "utility",   "--host", "127.0.0.1",  "--port", std::to_string(peer.Port()),
            "--timeout", "1",      "--deadline", "1.5",    c.command};
        const ProgramResult r = RunProgram(HELMSCOPE_CLI, args);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.out.find("did not finish the exchange within 2 s"), std::string::npos) << r.out;
    }
}

// The clock step of recording has its own short deadline, so a hostile configuration service
// cannot hold a recording back.
TEST(HostilePeer, ClockStepEndsAtItsDeadline) {
    HostilePeer peer(HostilePeer::Kind::DripGreeting);
    const utility::CommandResult r = utility::LoggerCommands::RunSetClock({"127.0.0.1", peer.Port()});
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.message.find("did not finish the exchange"), std::string::npos) << r.error.message;
}

namespace {

// An older logger that answers "3 NAME" with the given size text and every "0" with 1,024 bytes,
// for as long as it is asked, or until it closes the connection after `chunks` of them.
class FilePeer {
public:
    explicit FilePeer(std::string sizeText, int chunks = -1)
        : sizeText_(std::move(sizeText)), chunks_(chunks), thread_([this] { Serve(); }) {}
    ~FilePeer() {
        stop_ = true;
        thread_.join();
    }
    int Port() const { return listener_.Port(); }

private:
    void Serve() {
        while (!stop_) {
            const int fd = listener_.Accept(100);
            if (fd < 0) continue;
            SendAllBytes(fd, "Stravik ready\r\n");
            int sent = 0;
            while (!stop_) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 100) <= 0) continue;
                char buf[256];
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0) break;
                const std::string got(buf, static_cast<std::size_t>(n));
                if (got.rfind("3 ", 0) == 0) {
                    SendAllBytes(fd, sizeText_ + "\r\n");
                    continue;
                }
                for (char c : got)
                    if (c == '0' && (chunks_ < 0 || sent++ < chunks_))
                        SendAllBytes(fd, std::string(1024, 'D'));
                if (chunks_ >= 0 && sent > chunks_) break;
            }
            ::close(fd);
        }
    }

    std::string sizeText_;
    int chunks_;
    LoopbackListener listener_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

// A download never takes more than the logger announced, nor more than the largest download
// allowed; a size beyond that is refused before anything is written.
// A download that fails leaves an earlier copy as it was and what arrived as NAME.partial.
TEST(HostilePeer, DownloadsStayWithinTheAnnouncedAndTheAllowedSize) {
    struct Case {
        const char* announced;
        int chunks;               // the peer closes after this many (-1: never)
        long long expectedBytes;  // in JOB.TDG on success, in JOB.TDG.partial on failure (-1: none)
        const char* says;
    };
    for (const Case& c : {Case{"1000000000000", -1, -1, "more than the largest download allowed"},
                          Case{"10", -1, 10, nullptr}, Case{"0", -1, 8192, "without announcing a size"},
                          Case{"5000", 2, 2048, "kept as"}}) {
        SCOPED_TRACE(c.announced);
        FilePeer peer(c.announced, c.chunks);
        TempDir dir;
        const std::string path = dir.File("JOB.TDG");
        WriteFileBytes(path, "the good copy");
        const ProgramResult r = RunProgram(
            HELMSCOPE_CLI, {"utility", "--host", "127.0.0.1", "--port", std::to_string(peer.Port()),
                            "--timeout", "1", "--max-download", "8192", "get", "JOB.TDG", dir.str()});
        const std::string kept = c.says ? path + ".partial" : path;
        if (c.expectedBytes < 0) {
            EXPECT_FALSE(std::filesystem::exists(kept));
        } else {
            EXPECT_EQ(ReadFileBytes(kept), std::string(static_cast<std::size_t>(c.expectedBytes), 'D'));
        }
        EXPECT_EQ(r.status, c.says ? 1 : 0) << r.out << r.err;
        if (c.says) {
            EXPECT_EQ(ReadFileBytes(path), "the good copy");
            EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        }
    }
}
