#pragma once
// An IUiHost without a window, for the command line and the tests: it records everything it was
// told, answers questions from a script (or a default answer), and can echo to a stream.
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/UiHost.h"

namespace platform {

class ScriptedUiHost : public IUiHost {
public:
    struct Entry {
        enum class Kind { Ask, Show, Post, Status, Flash } kind;
        std::string text;
        std::string caption;
        int message = 0;
        long long param = 0;
        MsgIcon icon = MsgIcon::None;
    };

    // echo: where shown messages, questions and status texts are written (nullptr: nowhere).
    explicit ScriptedUiHost(MsgAnswer defaultAnswer = MsgAnswer::Yes, std::FILE* echo = nullptr);

    void QueueAnswer(MsgAnswer answer);

    MsgAnswer Ask(const std::string& text, MsgButtons buttons, MsgIcon icon,
                  const std::string& caption = {}) override;
    void Show(const std::string& text, MsgIcon icon, const std::string& caption = {}) override;
    void Post(int message, std::int64_t param = 0, const std::string& text = {}) override;
    void SetStatusText(const std::string& text) override;
    void Flash() override;

    std::vector<Entry> Entries() const;
    // Texts of the entries of one kind, in order.
    std::vector<std::string> Texts(Entry::Kind kind) const;
    // Messages posted, in order.
    std::vector<int> Posted() const;
    void Clear();

private:
    void Record(Entry e);

    mutable std::mutex m_;
    MsgAnswer default_;
    std::FILE* echo_;
    std::deque<MsgAnswer> answers_;
    std::vector<Entry> entries_;
};

}  // namespace platform
