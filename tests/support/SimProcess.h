#pragma once
// A simulator run as a child process. It announces what it opened on its standard output, one line
// each ("live 5000", "relay 4100", "/dev/pts/7 ..."); the owner reads those lines until it has what
// it waits for.
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

class SimProcess {
public:
    SimProcess(const char* program, const std::vector<std::string>& args);
    // Terminates the child.
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Hands each announced line to onLine until done() holds, the output ends or 10 s pass.
    void ReadAnnouncements(const std::function<void(const std::string&)>& onLine,
                           const std::function<bool()>& done);
    // Sends SIGTERM and returns the exit status (-1 when it did not exit normally or was gone).
    int Terminate();

private:
    pid_t pid_ = -1;
    int out_ = -1;
};
