#pragma once
// The simulator's configuration service: the logger's utility port on loopback. It answers the
// one-letter commands of the configuration protocol as an older or a newer logger does, keeps 100
// variable set-up records and a folder of job files, and logs every command it receives as a JSON
// line so that tests can check exactly what reached the logger.
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CommandLog.h"
#include "SessionThreads.h"
#include "SimOptions.h"
#include "ZeroCommands.h"

class ConfigServer {
public:
    static constexpr int kRecords = 100;
    static constexpr std::size_t kRecordSize = 36;
    using Record = std::array<std::uint8_t, kRecordSize>;

    // log and zero are shared with the live service and outlive the server.
    ConfigServer(const SimOptions& options, int stopFd, CommandLog& log, ZeroCommands& zero);
    ~ConfigServer();
    ConfigServer(const ConfigServer&) = delete;
    ConfigServer& operator=(const ConfigServer&) = delete;

    // Binds 127.0.0.1; the port, or -1 with error set.
    int Open(std::string& error);
    // Serves until the stop fd becomes readable.
    void Run();

    // The initial set-up table: named variables, slot 10 a relay carrying a shutdown pressure,
    // slot 11 a limit-range variable, "Blank" for the empty slots.
    static std::array<Record, kRecords> InitialTable();

private:
    class Connection;
    void Serve(int fd, int number);
    bool RelayLogin(Connection& c) const;
    // The reply to one command ("" : none).
    std::string Answer(const std::string& command, int number, long long& gCount, std::string& transfer,
                       std::size_t& offset);
    std::string AnswerG(const std::string& command, long long& gCount);
    std::string Listing() const;
    std::string StartTransfer(const std::string& name, std::string& transfer, std::size_t& offset) const;
    void EraseFiles() const;
    // Zeroing, undo and set-value commands change what the live streams send.
    void ApplyToValues(char kind, const std::string& arguments);

    SimOptions options_;
    int stopFd_;
    int listenFd_ = -1;
    CommandLog& log_;
    ZeroCommands& zero_;
    std::mutex tableMutex_;
    std::array<Record, kRecords> table_;
    SessionThreads sessions_;
};
