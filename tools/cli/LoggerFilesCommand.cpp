// logger-files: the logger's SD card from the command line, with the desktop file manager's own
// behaviour (controller probe, FTP card of a newer logger, file commands of an older one) and its
// messages, printed as one JSON object.
#include <sys/stat.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "Command.h"
#include "Interrupt.h"
#include "platform/Numbers.h"
#include "platform/ScriptedUiHost.h"
#include "utility/DownloadFile.h"
#include "utility/LoggerFileManager.h"

namespace {

constexpr const char* kName = "logger-files";

// Only keeps the last remote list; busy, progress and open requests are ignored.
class ListView : public utility::IFileManagerView {
public:
    void SetBusy(bool) override {}
    void SetControlsEnabled(bool) override {}
    void ShowProgress(long long) override {}
    void SetProgress(long long) override {}
    void HideProgress() override {}
    void SetRemoteList(const std::vector<utility::RemoteFileEntry>& entries) override { entries_ = entries; }
    void OpenFile(const std::string&) override {}
    std::vector<utility::RemoteFileEntry> entries_;
};

// What a local file looked like, to tell whether a failed download touched it.
struct FileState {
    // Two states are equal only when existence, size and modification time (to the nanosecond) all
    // match.
    bool exists = false;
    off_t size = 0;
    timespec modified{};
    bool operator==(const FileState& o) const {
        return exists == o.exists && size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec;
    }
};

// A path that cannot be stat'ed gives the default state, with exists set to false.
FileState StateOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {true, st.st_size, st.st_mtim};
}

// The whole text must be the number: for "80x" only 2 of 3 characters are used, so it is refused,
// as are 0 and 65536.
bool Port(const std::string& text, int& out) {
    std::size_t used = 0;
    const int v = platform::LeadingInt(text, &used);
    if (used == 0 || used != text.size() || v < 1 || v > 65535) return false;
    out = v;
    return true;
}

int Run(const CliArgs& args) {
    cli::InstallInterruptHandling();
    utility::FileManagerEndpoint endpoint;
    // Ctrl+C or SIGTERM ends the exchange at any point; the command then fails with the message.
    endpoint.cancelFd = cli::InterruptFd();
    std::string host, to;
    bool yes = false;
    std::vector<std::string> words;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // --yes is the only option without a value; words that do not start with "--" are taken as
        // the command and its arguments.
        if (a == "--yes") {
            yes = true;
            continue;
        }
        if (a.rfind("--", 0) != 0) {
            words.push_back(a);
            continue;
        }
        if (i + 1 >= args.size()) return CliUsageError(kName, a + " needs a value");
        const std::string& v = args[++i];
        if (a == "--host") {
            host = v;
        } else if (a == "--port") {
            if (!Port(v, endpoint.utilityPort)) return CliUsageError(kName, "--port: not a port: " + v);
        } else if (a == "--ftp-port") {
            if (!Port(v, endpoint.ftpPort)) return CliUsageError(kName, "--ftp-port: not a port: " + v);
        } else if (a == "--to") {
            to = v;
        } else {
            return CliUsageError(kName, "unknown option " + a);
        }
    }
    if (host.empty()) return CliUsageError(kName, "--host is required");
    if (words.empty()) return CliUsageError(kName, "a command is required: list, get, put or erase");
    const std::string command = words[0];
    utility::FileRequest r;
    r.address = host;
    // Each command has a fixed number of words: list and erase take none, while get and put take
    // one.
    if (command == "list" && words.size() == 1) {
        r.operation = utility::FileOperation::ListDirectory;
    } else if (command == "get" && words.size() == 2) {
        if (to.empty()) return CliUsageError(kName, "get NAME --to DIR");
        r.operation = utility::FileOperation::GetFile;
        r.localFolder = to;
        r.hasSelection = true;
        // The name as a list line: the name ends at the tab.
        r.selection.text = words[1] + "\t";
    } else if (command == "put" && words.size() == 2) {
        r.operation = utility::FileOperation::PutFile;
        r.putPath = words[1];
    } else if (command == "erase" && words.size() == 1) {
        if (!yes) return CliUsageError(kName, "erase needs --yes: it removes every file on the card");
        r.operation = utility::FileOperation::EraseSd;
        r.confirmed = true;
    } else {
        return CliUsageError(kName, "list | get NAME --to DIR | put FILE | erase --yes");
    }

    // Questions: overwriting a local file only with --yes; never open a file.
    platform::ScriptedUiHost ui(platform::MsgAnswer::No);
    ListView view;
    utility::LoggerFileManager manager(ui, view, endpoint);
    // The scripted host answers No by default; queueing a Yes first lets the download's overwrite
    // question go through.
    if (yes && r.operation == utility::FileOperation::GetFile) ui.QueueAnswer(platform::MsgAnswer::Yes);
    // A download that fails half-way never replaces the local file: what arrived is kept beside
    // it as NAME.partial (told here when this run left one).
    const bool getting = r.operation == utility::FileOperation::GetFile && utility::IsPlainFileName(words[1]);
    const std::string partialPath =
        getting ? utility::DownloadFile::PartialPath(utility::LocalFilePath(to, words[1])) : std::string();
    // The partial file's state is taken before the run so that a NAME.partial left by an earlier
    // run is not reported as this run's.
    const FileState before = getting ? StateOf(partialPath) : FileState{};
    const bool ok = manager.Run(r);
    std::string partial;
    if (getting && !ok) {
        const FileState after = StateOf(partialPath);
        if (after.exists && !(after == before)) partial = partialPath;
    }

    nlohmann::ordered_json out;
    out["command"] = command;
    out["ok"] = ok;
    if (cli::Interrupted()) out["interrupted"] = true;
    if (!partial.empty()) out["partial"] = partial;
    const int kind = manager.ControllerKind();
    // When no controller kind was found, a put is still reported as FTP, and any other command
    // reports an empty string.
    out["via"] = kind == utility::LoggerFileManager::kNewer   ? "ftp"
                 : kind == utility::LoggerFileManager::kOlder ? "utility"
                                                              : (command == "put" ? "ftp" : "");
    if (r.operation == utility::FileOperation::ListDirectory && ok) {
        auto files = nlohmann::ordered_json::array();
        for (const auto& e : view.entries_) {
            // The name is the listing line up to its first tab; the whole line is kept too, and
            // size is added only when it is known (not negative).
            const std::string name = e.text.substr(0, e.text.find('\t'));
            nlohmann::ordered_json f;
            f["name"] = name;
            f["line"] = e.text;
            if (e.size >= 0) f["size"] = e.size;
            files.push_back(f);
        }
        out["files"] = files;
    }
    auto messages = nlohmann::ordered_json::array();
    // Only messages that were shown to or asked of the user are reported.
    for (const auto& e : ui.Entries())
        if (e.kind == platform::ScriptedUiHost::Entry::Kind::Show ||
            e.kind == platform::ScriptedUiHost::Entry::Kind::Ask)
            messages.push_back({{"caption", e.caption}, {"text", e.text}});
    out["messages"] = messages;
    std::printf("%s\n", out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    // 0 on success and 1 on failure; usage errors return earlier through CliUsageError.
    return ok ? 0 : 1;
}

// A static registration object, which puts the command, its usage line and its help text in the
// command list before main runs.
const CliRegistration reg{
    kName, "--host HOST [--port N] [--ftp-port N] list | get NAME --to DIR [--yes] | put FILE | erase --yes",
    "The logger's SD card as the desktop file manager handles it: a newer logger's card over FTP\n"
    "(port 21 or --ftp-port), an older one's through the configuration service (5009 or --port).\n"
    "Prints one JSON object {\"command\", \"ok\", \"via\", \"files\" (list: name, line, size), "
    "\"messages\"}.\n"
    "list gives each file's size as the card's listing does; a file whose size it does not give is\n"
    "listed without \"size\".\n"
    "get never writes outside DIR and overwrites an existing file only with --yes, and only once the\n"
    "whole file has arrived; put uploads in binary under the file's own name; erase removes every\n"
    "file on the card and needs --yes.\n"
    "A download that fails part-way leaves DIR/NAME as it was and what arrived as DIR/NAME.partial\n"
    "(\"partial\": its path). Ctrl+C or SIGTERM stops the command at any point (\"interrupted\":\n"
    "true, ok false). Exit status 0 done, 1 failed or interrupted, 2 bad usage.",
    &Run};

}  // namespace
