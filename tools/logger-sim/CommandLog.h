#pragma once
// The simulator's log of what reached the logger: one JSON line per command of the configuration
// service and per line a client sent on the live link (comments), so that a demo or a test sees
// every command in one file. Written by several connection threads.
#include <cstdio>
#include <mutex>
#include <string>

class CommandLog {
public:
    CommandLog() = default;
    ~CommandLog();
    CommandLog(const CommandLog&) = delete;
    CommandLog& operator=(const CommandLog&) = delete;

    // Appends to path ("" : standard output); false with error set when it cannot be opened.
    bool Open(const std::string& path, std::string& error);
    bool IsOpen() const { return out_ != nullptr; }
    // A configuration-service command: {service "config", connection, command, hex, text}.
    void Command(int connection, const std::string& command);
    // A line received on the live link: {service "live", connection, line, hex}.
    void LiveLine(int connection, const std::string& line);

private:
    void Write(const std::string& jsonLine);

    std::mutex mutex_;
    std::FILE* out_ = nullptr;
    bool own_ = false;
};
