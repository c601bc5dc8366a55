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
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/ConfigPeers.h"
#include "support/LinkPeers.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "utility/LoggerFtp.h"

namespace {

using Clock = std::chrono::steady_clock;

// Passive-mode FTP with one client at a time. The name listing (NLST) and the file (RETR) are
// what the test chooses: `endless` repeats the chunk for up to 20 s, `dripMs` paces it; SIZE
// answers `announced` (nothing: SIZE is not supported); MLSD and LIST send their own listings
// (nothing: the command is not supported).
struct FtpBehaviour {
    std::string chunk;
    bool endless = false;
    int dripMs = 0;
    std::string announced = "10";
    std::string mlsd;
    std::string list;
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
    void SendData(int data, const std::string& chunk) {
        const auto end = Clock::now() + std::chrono::seconds(20);
        do {
            if (!SendAllBytes(data, chunk)) break;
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
                } else if ((verb == "MLSD" && b_.mlsd.empty()) || (verb == "LIST" && b_.list.empty())) {
                    SendAllBytes(fd, "500 " + verb + " not understood\r\n");
                    passive.reset();
                } else if ((verb == "NLST" || verb == "LIST" || verb == "MLSD" || verb == "RETR") &&
                           passive) {
                    const int data = passive->Accept(5000);
                    SendAllBytes(fd, "150 here it comes\r\n");
                    if (data >= 0)
                        SendData(data, verb == "MLSD" ? b_.mlsd : verb == "LIST" ? b_.list : b_.chunk);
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
        {"endless",
         {std::string(4096, 'n') + "\r\n", true, 0, "10", "", ""},
         "the list is longer than 65536 bytes"},
        // A byte every 100 ms passes the low-speed limit; only the overall bound ends it.
        {"dripping", {"n", true, 100, "10", "", ""}, "timed out"},
        {"plain", {"JOB1.TDG\r\nJOB1.CSV\r\n", false, 0, "10", "", ""}, nullptr},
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
        {"huge announced size", {block, false, 0, "1000000000000", "", ""}, -4, 0},
        // The announced size is all that is taken of a longer stream.
        {"more than announced", {block, true, 0, "10", "", ""}, 0, 10},
        {"endless without a size", {block, true, 0, "", "", ""}, -4, 8192},
        {"as announced", {block, false, 0, "1000", "", ""}, 0, 1000},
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

// The file list comes from the listing itself, whether or not the server reports sizes with SIZE:
// the machine listing, else the long one, else the names alone; a file without a known size is
// listed all the same, folders are left out.
TEST(FtpLimits, TheFileListComesFromTheListingWhateverSizeDoes) {
    using Files = std::vector<utility::FtpFileEntry>;
    struct Case {
        const char* name;
        FtpBehaviour behaviour;
        Files files;
    };
    const Case cases[] = {
        {"machine listing",
         {"", false, 0, "",
          "type=cdir; .\r\ntype=file;size=1234;modify=20240105120000; JOB1.TDG\r\n"
          "Type=dir;Size=4096; sub\r\nmodify=20240105120000;size=7; NOTYPE.CSV\r\n",
          ""},
         {{"JOB1.TDG", 1234}, {"NOTYPE.CSV", 7}}},
        {"long listing, Unix",
         {"", false, 0, "", "",
          "-rw-r--r--   1 ftp  ftp   5678 Jan 05 12:00 JOB 2.CSV\r\n"
          "drwxr-xr-x   2 ftp  ftp   4096 Jan 05  2024 sub\r\n-rw-r--r-- 1 ftp 99 Dec 31 23:59 "
          "NOGROUP.TDG\r\n"},
         {{"JOB 2.CSV", 5678}, {"NOGROUP.TDG", 99}}},
        {"long listing, DOS",
         {"", false, 0, "", "",
          "01-05-24  03:04PM                  999 JOB3.TDG\r\n01-05-24  03:04PM  <DIR>  sub\r\n"},
         {{"JOB3.TDG", 999}}},
        {"names alone",
         {"JOB4.TDG\r\nJOB4.CSV\r\n", false, 0, "", "", ""},
         {{"JOB4.TDG", -1}, {"JOB4.CSV", -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FtpPeer peer(c.behaviour);
        utility::LoggerFtpClient ftp("127.0.0.1", peer.Port(), 5);
        Files files;
        bool connected = false;
        ASSERT_TRUE(ftp.ListFiles(files, connected)) << ftp.Error().message;
        EXPECT_EQ(files, c.files);
    }
}

// The command line lists a newer logger's file even when its server answers no SIZE, with the size
// its long listing gives, or without one.
TEST(FtpLimits, LoggerFilesListsFilesWhoseSizeTheServerDoesNotReport) {
    TempDir dir;
    ConfigSim sim(dir.File("sim"), {"--controller", "newer"});
    ASSERT_GT(sim.Port(), 0);
    struct Case {
        FtpBehaviour behaviour;
        const char* files;
    };
    for (const Case& c :
         {Case{{"JOB5.TDG\r\n", false, 0, "", "", "-rw-r--r-- 1 ftp ftp 321 Jan 05 12:00 JOB5.TDG\r\n"},
               R"([{"name":"JOB5.TDG","line":"JOB5.TDG\t0 KB / 321 bytes","size":321}])"},
          Case{{"JOB5.TDG\r\n", false, 0, "", "", ""},
               R"([{"name":"JOB5.TDG","line":"JOB5.TDG\tsize not known"}])"}}) {
        FtpPeer peer(c.behaviour);
        const ProgramResult r = RunProgram(
            HELMSCOPE_CLI, {"logger-files", "--host", "127.0.0.1", "--port", std::to_string(sim.Port()),
                            "--ftp-port", std::to_string(peer.Port()), "list"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(nlohmann::json::parse(r.out)["files"], nlohmann::json::parse(c.files)) << r.out;
    }
}

// A transfer that ends before the announced size never replaces the local file: what arrived is
// kept beside it as NAME.partial, and the failure says so. The same through the command line.
TEST(FtpLimits, ADownloadThatBreaksOffLeavesTheEarlierCopy) {
    const std::string half(50000, 'h');
    FtpPeer peer({half, false, 0, "100000", "", ""});
    TempDir dir;
    const std::string local = dir.File("JOB.TDG");
    WriteFileBytes(local, "the good copy");
    utility::LoggerFtpClient ftp("127.0.0.1", peer.Port(), 5);
    EXPECT_EQ(ftp.GetFile("JOB.TDG", dir.str(), [](long long) {}), -4);
    EXPECT_EQ(ReadFileBytes(local), "the good copy");
    EXPECT_EQ(ftp.PartialPath(), local + ".partial");
    EXPECT_EQ(ReadFileBytes(local + ".partial"), half);
    EXPECT_NE(ftp.Error().message.find("kept as " + local + ".partial"), std::string::npos)
        << ftp.Error().message;
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(dir.str()), std::filesystem::directory_iterator()),
        2);

    ConfigSim sim(dir.File("sim"), {"--controller", "newer"});
    ASSERT_GT(sim.Port(), 0);
    std::filesystem::remove(local + ".partial");
    const ProgramResult r =
        RunProgram(HELMSCOPE_CLI,
                   {"logger-files", "--host", "127.0.0.1", "--port", std::to_string(sim.Port()), "--ftp-port",
                    std::to_string(peer.Port()), "get", "JOB.TDG", "--to", dir.str(), "--yes"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(ReadFileBytes(local), "the good copy");
    const auto out = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_TRUE(out.is_object()) << r.out;
    EXPECT_EQ(out["partial"], local + ".partial");
    EXPECT_EQ(ReadFileBytes(local + ".partial"), half);
}
