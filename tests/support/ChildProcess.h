#pragma once
// A program run as a child process for a test, its standard output read line by line. Simulators
// announce what they opened there, one line each ("live 5000", "relay 4100", "/dev/pts/7 ...").
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

class ChildProcess {
public:
    // program is looked up in PATH when it holds no "/".
    ChildProcess(const std::string& program, const std::vector<std::string>& args);
    // Terminates the child.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The rest of the first output line starting with prefix ("" when none came in time); the
    // lines before it are passed over.
    std::string WaitForLine(const std::string& prefix, int timeoutMs = 20000);
    // Hands each output line to onLine until done() holds, the output ends or 10 s pass.
    void ReadAnnouncements(const std::function<void(const std::string&)>& onLine,
                           const std::function<bool()>& done);
    // Sends SIGTERM and returns the exit status (-1 when it did not exit normally or was gone).
    int Terminate();

private:
    // Reads what the child wrote into pending_, waiting until `end`; false at its end or time-out.
    bool ReadMore(std::chrono::steady_clock::time_point end);

    pid_t pid_ = -1;
    int out_ = -1;
    std::string pending_;
};
