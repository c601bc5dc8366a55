#pragma once
// Joins two recordings into one data file: the earlier recording's header and records, then the
// later one's. The result is assembled in a temporary file and only then moved onto the
// destination, so a failure at any step leaves both inputs and an existing destination as they
// were. Core code: messages and the overwrite question go through IUiHost.
#include <cstdint>
#include <istream>
#include <optional>
#include <string>

#include "platform/UiHost.h"

struct CombineRequest {
    std::string first;        // a job file (".tdg") or a data file
    std::string second;       // likewise
    std::string destination;  // as typed; its data file is the same name with ".csv"
    // The user already agreed to replace an existing destination (asked before a worker runs the
    // copy): no question is asked then.
    bool overwriteConfirmed = false;
};

struct CombineResult {
    enum class Field { None, First, Second, Destination };
    bool ok = false;
    bool declined = false;        // the user refused to overwrite the destination
    Field focus = Field::None;    // where the dialog puts the focus after a failure
    std::string message;          // the text shown (success or failure)
    std::string destinationData;  // the combined data file
};

// The destination proposed for a first file: "-combined" before its extension ("a.tdg" ->
// "a-combined.tdg"), or appended when it has none.
std::string CombinedDestinationName(const std::string& first);
// The data file that belongs to a job or data file: the extension replaced by ".csv" (added when
// there is none).
std::string DataFileOf(const std::string& path);
// The time of a data file's first data line (the first line starting with a digit), as local
// wall-clock seconds; nothing when the file has no such line or cannot be read.
std::optional<std::int64_t> FirstDataLineTime(const std::string& dataFile);
// The same over a stream of a data file's bytes (read to the first data line at most).
std::optional<std::int64_t> FirstDataLineTime(std::istream& in);

// Whether the request is valid and would replace an existing file: what a window asks about on
// its own thread before a worker combines with overwriteConfirmed set. Looks only at which files
// exist; reads none.
bool CombineReplacesDestination(const CombineRequest& request);

// Validates, asks before replacing an existing destination (unless already confirmed), combines,
// and tells the user the outcome through ui (error, information). Blocks until done. Without
// overwriteConfirmed, only a thread that may ask calls it.
CombineResult CombineFiles(const CombineRequest& request, platform::IUiHost& ui);
