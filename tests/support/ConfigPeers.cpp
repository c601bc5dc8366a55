/*
 * Starts the logger simulator with only its configuration service and reads back the commands it
 * logged, one JSON object per line. It also starts an anonymous FTP server in Python after
 * checking which interpreter has pyftpdlib. Each peer learns its port from the child's first
 * matching output line; if that line never comes, the port stays 0.
 */
#include "support/ConfigPeers.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "support/Poll.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> SimArgs(const std::string& files, const std::string& log,
                                 const std::vector<std::string>& extra) {
    std::vector<std::string> a = {"--no-tcp", "--config", "--files", files, "--command-log", log};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
}

std::string MakeFolder(const std::string& path) {
    fs::create_directories(path);
    return path;
}

}  // namespace

// files_ and log_ are declared before process_, so they are set before the simulator's arguments
// are built from them. MakeFolder creates the card folder first.
ConfigSim::ConfigSim(const std::string& folder, const std::vector<std::string>& extraArgs)
    : files_(MakeFolder(folder + "/card")),
      log_(folder + "/commands.jsonl"),
      process_(HELMSCOPE_LOGGER_SIM, SimArgs(files_, log_, extraArgs)) {
    // If no "config" line comes within 20 s, WaitForLine returns "", which atoi turns into 0.
    port_ = std::atoi(process_.WaitForLine("config ").c_str());
}

std::vector<nlohmann::json> ConfigSim::Commands() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(log_);
    std::string line;
    while (std::getline(in, line)) {
        // Lines that do not parse, such as a last line still being written, are skipped instead of
        // raising an exception.
        auto j = nlohmann::json::parse(line, nullptr, false);
        if (!j.is_discarded()) out.push_back(std::move(j));
    }
    return out;
}

std::vector<nlohmann::json> ConfigSim::WaitForCommands(std::size_t n, int timeoutMs) const {
    // The simulator logs a command as it reads it; a command that gets no reply ("K") may be
    // logged just after the client has gone.
    std::vector<nlohmann::json> commands;
    test_support::WaitUntil(
        [&] {
            commands = Commands();
            return commands.size() >= n;
        },
        std::chrono::milliseconds(timeoutMs));
    // After a time-out this holds the last read, which has fewer than n commands.
    return commands;
}

std::vector<std::string> ConfigSim::Texts(const std::vector<std::string>& names) const {
    std::vector<std::string> out;
    for (const auto& c : Commands())
        for (const auto& n : names)
            if (c.value("command", "") == n)
                out.push_back(c.value("text", "<binary " + c.value("hex", "") + ">"));
    return out;
}

FtpServer::FtpServer(const std::string& folder, long sendLimit) {
    // Debian's interpreter first: pyftpdlib is installed for it (python3-pyftpdlib).
    std::string python;
    for (const char* candidate : {"/usr/bin/python3", "python3"}) {
        // The probe prints "pyftpdlib ok" only if the import works; its destructor ends the probe
        // before the next candidate is tried.
        ChildProcess probe(candidate, {"-c", "import pyftpdlib; print('pyftpdlib ok')"});
        if (probe.WaitForLine("pyftpdlib ", 20000) == "ok") {
            python = candidate;
            break;
        }
    }
    if (python.empty()) {
        skip_ = "pyftpdlib is not installed (apt-get install python3-pyftpdlib, see scripts/install-deps.sh)";
        return;
    }
    static const char* const kScript =
        "import sys, warnings\n"
        "warnings.filterwarnings('ignore')\n"
        "from pyftpdlib.authorizers import DummyAuthorizer\n"
        "from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler\n"
        "from pyftpdlib.servers import FTPServer\n"
        "import logging\n"
        "logging.basicConfig(level=logging.ERROR)\n"
        "a = DummyAuthorizer()\n"
        "a.add_anonymous(sys.argv[1], perm='elradfmwMT')\n"
        "FTPHandler.authorizer = a\n"
        "if int(sys.argv[2]) > 0:\n"
        "    ThrottledDTPHandler.write_limit = int(sys.argv[2])\n"
        "    FTPHandler.dtp_handler = ThrottledDTPHandler\n"
        "s = FTPServer(('127.0.0.1', 0), FTPHandler)\n"
        "print('ftp', s.socket.getsockname()[1], flush=True)\n"
        "s.serve_forever()\n";
    // The script takes the folder and the send limit as arguments, binds port 0, and prints "ftp
    // PORT" with a flush so the pipe sees it at once.
    process_ = std::make_unique<ChildProcess>(
        python, std::vector<std::string>{"-c", kScript, folder, std::to_string(sendLimit)});
    port_ = std::atoi(process_->WaitForLine("ftp ").c_str());
    if (port_ <= 0) skip_ = "the FTP server did not start";
}
