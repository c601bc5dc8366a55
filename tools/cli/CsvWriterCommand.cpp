// csv-writer: records the JSON lines of "helmscope-cli read" into job files and data files in a
// folder, as a live acquisition records its source.
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>

#include "Command.h"
#include "JobJson.h"
#include "jobdata/JobFiles.h"
#include "platform/Messages.h"
#include "platform/ScriptedUiHost.h"

namespace {

// Reads JSON lines from standard input and hands each to a Recorder. The Recorder feeds headers,
// records and comments to CJobFiles in the chosen folder and prints each job file and data file it
// creates as a JSON line. A ScriptedUiHost answering No collects what CJobFiles posts; after each
// line, Stopped echoes status texts and reports a stop request, which ends the run with exit
// status 1. Bad input ends the run with status 2; the Recorder's destructor saves and closes what
// was written.
constexpr const char* kCommand = "csv-writer";

void PrintCreated(const std::string& type, const std::string& path) {
    // Flushed at once so that a reader on the pipe sees each new file while recording goes on.
    std::cout << DumpJson({{"type", type}, {"path", path}}) << "\n" << std::flush;
}

// A comment that a relay echoes back ("/R" at its end) is neither written nor shown.
bool IsRelayEcho(const std::string& text) {
    // Needs at least one character before "/R": "ok/R" is an echo, but "/R" alone is written.
    return text.size() > 2 && text.compare(text.size() - 2, 2, "/R") == 0;
}

class Recorder {
public:
    // files_ takes ui_, info_ and markers_ by reference; they are declared before it, so they are
    // constructed first.
    Recorder(const std::string& folder, bool unattended, bool pcTime)
        : ui_(platform::MsgAnswer::No, stderr), files_(ui_, info_, markers_) {
        files_.SetDataFolder(folder);
        files_.SetUnattended(unattended);
        files_.SetUsePCTimeForCSVFileName(pcTime);
    }

    ~Recorder() {
        // Saves the job file before closing both files, so the files are completed even when Run
        // returns early on bad input.
        if (files_.JobFileOpen()) files_.SaveJobFile();
        files_.CloseDataFile();
        files_.CloseJobFile();
    }

    // One input line; throws std::runtime_error on bad input.
    void Line(const std::string& line) {
        // Parsing without exceptions turns bad JSON into a discarded value, which is reported with
        // a plain message.
        const auto j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_discarded()) throw std::runtime_error("not valid JSON");
        if (!j.is_object()) throw std::runtime_error("each line must be a JSON object");
        const auto kind = j.find("kind");
        if (kind == j.end() || !kind->is_string()) throw std::runtime_error("\"kind\" must be a string");
        const std::string k = kind->get<std::string>();
        if (k == "header") {
            JobHeader header;
            JobHeaderFromJson(j, header);
            files_.WriteHeader(header);  // only the first header of a file is written
            // Kept for CheckRollover, which gets the latest header even when WriteHeader did not
            // write it.
            header_ = header;
        } else if (k == "data") {
            const Data record = DataFromJson(j);
            // When CheckRollover reports new files for this record, each file that is open is
            // printed before the record is written into it.
            if (files_.CheckRollover(record, header_)) {
                if (files_.JobFileOpen()) PrintCreated("job", files_.JobFilePath());
                if (files_.DataFileOpen()) PrintCreated("data", files_.DataFilePath());
            }
            files_.WriteRecord(record);
        } else if (k == "comment") {
            const auto text = j.find("text");
            if (text == j.end() || !text->is_string()) throw std::runtime_error("\"text\" must be a string");
            if (!IsRelayEcho(*text)) files_.WriteComment(text->get<std::string>());
        }
        // Other kinds ("error", "stopped", ...) carry nothing to record.
    }

    // Status texts go to standard error; true when the user (the default answer) stopped recording.
    bool Stopped() {
        bool stop = false;
        for (const auto& e : ui_.Entries()) {
            if (e.kind != platform::ScriptedUiHost::Entry::Kind::Post) continue;
            if (e.message == msg::kStatusText) std::fprintf(stderr, "%s\n", e.text.c_str());
            if (e.message == msg::kCmdStopRecording) stop = true;
        }
        // Cleared so that the next call sees only the entries of the next line.
        ui_.Clear();
        return stop;
    }

private:
    platform::ScriptedUiHost ui_;
    JobInformation info_;
    MarkerLists markers_;
    CJobFiles files_;
    JobHeader header_;
};

int Run(const CliArgs& args) {
    std::string folder;
    bool unattended = false;
    bool pcTime = false;
    for (const auto& a : args) {
        if (a == "--unattended")
            unattended = true;
        else if (a == "--use-pc-time")
            pcTime = true;
        else if (!a.empty() && a[0] == '-')
            return CliUsageError(kCommand, "unknown option " + a);
        else if (folder.empty())
            folder = a;
        else
            return CliUsageError(kCommand, "takes one folder");
    }
    if (folder.empty()) return CliUsageError(kCommand, "expects the folder to record into");
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return CliUsageError(kCommand, folder + " is not a folder");

    Recorder recorder(folder, unattended, pcTime);
    std::string line;
    for (long lineNo = 1; std::getline(std::cin, line); ++lineNo) {
        // Blank lines are skipped but still counted, so the line numbers in messages match the
        // input.
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        try {
            recorder.Line(line);
        } catch (const std::exception& e) {
            // Exit status 2 through CliUsageError; the recorder's destructor still saves and
            // closes what was written.
            return CliUsageError(kCommand, "line " + std::to_string(lineNo) + ": " + e.what());
        }
        if (recorder.Stopped()) {
            std::fprintf(stderr, "helmscope-cli %s: recording stopped\n", kCommand);
            return 1;
        }
    }
    return 0;
}

const CliRegistration reg{
    kCommand, "DIR [--unattended] [--use-pc-time]",
    "Reads the JSON lines that \"helmscope-cli read\" prints from standard input and records them in\n"
    "DIR as a live acquisition does: a job file (.tdg) and a data file (.csv) per job day, named\n"
    "MMDDYYYY (with -0, -1, ... when taken) after the records' dates (--use-pc-time: the computer's\n"
    "date), a new pair when the date changes, the header at the top of each data file, one line per\n"
    "record and \"##,\" lines for comments. Lines of kind \"header\", \"data\" and \"comment\" are\n"
    "recorded; other kinds are ignored. Prints {\"type\":\"job\"|\"data\",\"path\":...} for each file it\n"
    "creates. A file that cannot be created stops the recording (exit status 1); with --unattended\n"
    "the message goes to standard error and recording goes on without that file.\n"
    "Bad input: a message on standard error, exit status 2; what was recorded stays on disk.",
    &Run};

}  // namespace
