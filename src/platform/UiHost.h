#pragma once
// How core code speaks to the user. The desktop program implements this with Qt (marshalled to the
// user-interface thread); the command line and the tests use ScriptedUiHost. Core code never
// includes a widget header.
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

enum class MsgIcon { None, Information, Warning, Error, Question };
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MsgAnswer { Ok, Cancel, Yes, No };

class IUiHost {
public:
    virtual ~IUiHost() = default;

    // A question; blocks the calling thread until it is answered. The user-interface thread only
    // (the desktop program refuses it elsewhere): a worker that waited for the user would hold
    // whatever it owns until the user came back. An empty caption means the program's name.
    virtual MsgAnswer Ask(const std::string& text, MsgButtons buttons, MsgIcon icon,
                          const std::string& caption = {}) = 0;
    // A question whose answer nobody waits for: `then` receives it later on the user-interface
    // thread. Any thread; returns at once. Hosts that answer at once (the command line, tests)
    // call `then` before returning.
    virtual void AskLater(const std::string& text, MsgButtons buttons, MsgIcon icon,
                          std::function<void(MsgAnswer)> then, const std::string& caption = {}) {
        const MsgAnswer answer = Ask(text, buttons, icon, caption);
        if (then) then(answer);
    }
    // A message box with OK. Never blocks the caller: a worker thread can report and go on.
    virtual void Show(const std::string& text, MsgIcon icon, const std::string& caption = {}) = 0;
    // A window message or command (see Messages.h) queued to the user-interface thread, with an
    // optional number and text (the text replaces the heap copy a window message would carry).
    virtual void Post(int message, std::int64_t param = 0, const std::string& text = {}) = 0;
    // The text of the status bar's first pane.
    virtual void SetStatusText(const std::string& text) = 0;
    // Draws the user's attention to the main window (flash it).
    virtual void Flash() = 0;
};

}  // namespace platform
