#pragma once
// Runs one of the project's programs with arguments and standard input, and collects its output.
#include <string>
#include <vector>

struct ProgramResult {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input = {});

// One of the project's programs running beside the test, for tests that signal it while it works.
// Its output is collected by Wait; a program still running when this object goes is killed.
class ProgramProcess {
public:
    ProgramProcess(const std::string& program, const std::vector<std::string>& args);
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    bool Signal(int signal) const;
    int Pid() const { return pid_; }
    // Collects output until the program exits or ms pass; true when it exited (result filled).
    bool Wait(int ms, ProgramResult& result);

private:
    int pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string outText_, errText_;
};
