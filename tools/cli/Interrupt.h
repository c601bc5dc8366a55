#pragma once
// Ctrl+C and SIGTERM for every subcommand: the first one sets a flag, makes a descriptor readable
// for good (blocking waits on sockets poll it beside their own) and runs the cancel actions that
// are registered at that moment on a watcher thread, so a command stops at any point of its work,
// not only between steps.
#include <functional>

namespace cli {

// Installs the handlers and starts the watcher (once), and lets every TCP device's waits watch
// the descriptor. Only commands that look at Interrupted() call it: for the others Ctrl+C keeps
// its default action and ends the process at once.
void InstallInterruptHandling();
bool Interrupted();
// Readable once an interrupt came (never drained); -1 before InstallInterruptHandling.
int InterruptFd();

// Runs action on the watcher thread when an interrupt comes while this object lives (at once, on
// the constructing thread, when one came already). The destructor waits for a running action.
class OnInterrupt {
public:
    explicit OnInterrupt(std::function<void()> action);
    ~OnInterrupt();
    OnInterrupt(const OnInterrupt&) = delete;
    OnInterrupt& operator=(const OnInterrupt&) = delete;

private:
    std::function<void()> action_;
};

}  // namespace cli
