/*
 * Each call is recorded as an Entry under m_, and Ask is answered from a queue of scripted
 * answers, falling back to the default answer when the queue is empty. Record echoes questions,
 * shown messages and status texts, but not posts or flashes. The query methods return copies,
 * filtered by kind where asked.
 */
#include "platform/ScriptedUiHost.h"

namespace platform {

ScriptedUiHost::ScriptedUiHost(MsgAnswer defaultAnswer, std::FILE* echo)
    : default_(defaultAnswer), echo_(echo) {}

void ScriptedUiHost::QueueAnswer(MsgAnswer answer) {
    std::lock_guard lock(m_);
    answers_.push_back(answer);
}

void ScriptedUiHost::Record(Entry e) {
    std::lock_guard lock(m_);
    if (echo_ && e.kind != Entry::Kind::Post && e.kind != Entry::Kind::Flash) {
        std::fprintf(echo_, "%s\n", e.text.c_str());
        std::fflush(echo_);
    }
    entries_.push_back(std::move(e));
}

MsgAnswer ScriptedUiHost::Ask(const std::string& text, MsgButtons buttons, MsgIcon icon,
                              const std::string& caption) {
    // The question is recorded before m_ is taken, because Record locks the same non-recursive
    // mutex.
    Record({Entry::Kind::Ask, text, caption, 0, 0, icon});
    std::lock_guard lock(m_);
    MsgAnswer a = default_;
    if (!answers_.empty()) {
        a = answers_.front();
        answers_.pop_front();
    }
    // A default that the buttons do not offer falls back to the affirmative one they do offer.
    if (buttons == MsgButtons::Ok) return MsgAnswer::Ok;
    // Yes under OkCancel gives Ok and No gives Cancel. Ok under YesNo or YesNoCancel gives Yes.
    // Cancel under YesNo gives No, but under YesNoCancel it stays Cancel.
    if ((buttons == MsgButtons::OkCancel) && (a == MsgAnswer::Yes || a == MsgAnswer::No))
        return a == MsgAnswer::Yes ? MsgAnswer::Ok : MsgAnswer::Cancel;
    if ((buttons == MsgButtons::YesNo || buttons == MsgButtons::YesNoCancel) &&
        (a == MsgAnswer::Ok || (a == MsgAnswer::Cancel && buttons == MsgButtons::YesNo)))
        return a == MsgAnswer::Ok ? MsgAnswer::Yes : MsgAnswer::No;
    return a;
}

void ScriptedUiHost::Show(const std::string& text, MsgIcon icon, const std::string& caption) {
    Record({Entry::Kind::Show, text, caption, 0, 0, icon});
}

void ScriptedUiHost::Post(int message, std::int64_t param, const std::string& text) {
    Record({Entry::Kind::Post, text, {}, message, static_cast<long long>(param), MsgIcon::None});
}

void ScriptedUiHost::SetStatusText(const std::string& text) {
    Record({Entry::Kind::Status, text, {}, 0, 0, MsgIcon::None});
}

void ScriptedUiHost::Flash() {
    Record({Entry::Kind::Flash, {}, {}, 0, 0, MsgIcon::None});
}

std::vector<ScriptedUiHost::Entry> ScriptedUiHost::Entries() const {
    std::lock_guard lock(m_);
    return entries_;
}

std::vector<std::string> ScriptedUiHost::Texts(Entry::Kind kind) const {
    std::lock_guard lock(m_);
    std::vector<std::string> out;
    for (const Entry& e : entries_)
        if (e.kind == kind) out.push_back(e.text);
    return out;
}

std::vector<int> ScriptedUiHost::Posted() const {
    std::lock_guard lock(m_);
    std::vector<int> out;
    for (const Entry& e : entries_)
        if (e.kind == Entry::Kind::Post) out.push_back(e.message);
    return out;
}

// Both the record and any unused scripted answers are cleared; the default answer and the echo
// stream stay as they were.
void ScriptedUiHost::Clear() {
    std::lock_guard lock(m_);
    entries_.clear();
    answers_.clear();
}

}  // namespace platform
