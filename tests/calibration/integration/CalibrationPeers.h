#pragma once
// Peers of the calibration tests: the meter simulator as a child process (its meters on
// pseudo-terminals), and a logger played by the test on a loopback port with a header and values
// of the test's choosing.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "jobdata/HeaderText.h"
#include "jobdata/JobHeader.h"
#include "support/ChildProcess.h"
#include "support/LinkPeers.h"

// helmscope-meter-sim with one --meter option per meter; Path(i) is the serial side of the ith meter.
class MeterSimProcess : public ChildProcess {
public:
    // extra: further arguments (--switch-logger adds the logger, whose port Logger() gives).
    explicit MeterSimProcess(const std::vector<std::string>& meters,
                             const std::vector<std::string>& extra = {})
        : ChildProcess(HELMSCOPE_METER_SIM, Arguments(meters, extra)) {
        bool wantLogger = false;
        for (const auto& a : extra) wantLogger = wantLogger || a == "--switch-logger";
        ReadAnnouncements(
            [this](const std::string& line) {
                const std::size_t blank = line.find(' ');
                if (line.rfind("logger ", 0) == 0)
                    loggerPort_ = std::atoi(line.c_str() + 7);
                else if (blank != std::string::npos)
                    paths_.push_back(line.substr(blank + 1));
            },
            [&] { return paths_.size() >= meters.size() && (!wantLogger || loggerPort_ != 0); });
    }

    bool Started(std::size_t count) const { return paths_.size() == count; }
    const std::string& Path(std::size_t i) const { return paths_.at(i); }
    int Logger() const { return loggerPort_; }

private:
    static std::vector<std::string> Arguments(const std::vector<std::string>& meters,
                                              const std::vector<std::string>& extra) {
        std::vector<std::string> args;
        for (const auto& s : meters) {
            args.push_back("--meter");
            args.push_back(s);
        }
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    std::vector<std::string> paths_;
    int loggerPort_ = 0;
};

// A logger on 127.0.0.1 (a system-assigned port): on connection it sends the header, then one
// data line every periodMs with the values rows(i) gives for line i (none: it falls silent).
class ScriptedLogger {
public:
    using Rows = std::function<std::optional<std::vector<double>>(long long)>;

    ScriptedLogger(std::vector<std::pair<std::string, std::string>> variables, Rows rows, int periodMs = 200)
        : rows_(std::move(rows)), periodMs_(periodMs) {
        JobHeader h;
        h.varCount = static_cast<int>(variables.size());
        for (std::size_t i = 0; i < variables.size() && i < static_cast<std::size_t>(kMaxVariables); ++i) {
            h.names[i] = variables[i].first;
            h.units[i] = variables[i].second;
            h.variableList[i] = static_cast<int>(i);
        }
        h.dialName = variables.empty() ? "" : variables[0].first;
        h.dialIndex = 0;
        h.dialMin = 0;
        h.dialMax = 15000;
        header_ = FormatHeaderText(h);
        thread_ = std::thread([this] { Run(); });
    }
    ~ScriptedLogger() {
        stop_ = true;
        thread_.join();
    }
    int Port() const { return listener_.Port(); }

private:
    void Run() {
        int fd = -1;
        while (!stop_ && fd < 0) fd = listener_.Accept(100);
        if (fd < 0) return;
        SendAllBytes(fd, header_);
        for (long long i = 0; !stop_; ++i) {
            const std::optional<std::vector<double>> row = rows_(i);
            if (row) {
                const std::time_t now = std::time(nullptr);
                std::tm tm{};
                localtime_r(&now, &tm);
                char buf[64];
                std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d.00", tm.tm_mon + 1, tm.tm_mday,
                              tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
                std::string line = buf;
                for (double v : *row) {
                    std::snprintf(buf, sizeof buf, " %.2f", v);
                    line += buf;
                }
                line += "\r\n";
                if (!SendAllBytes(fd, line)) break;
            }
            for (int waited = 0; waited < periodMs_ && !stop_; waited += 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::close(fd);
    }

    LoopbackListener listener_;
    std::string header_;
    Rows rows_;
    int periodMs_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
