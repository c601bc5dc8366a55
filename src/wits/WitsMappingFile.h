#pragma once
// A WITS0 mapping file: comma-separated lines "varNo,witsId,precision,direction,name" below a
// comment header. Direction W/w makes an output row, R/r (and "|") an input row; precision −1
// disables the row. In memory: the raw lines and the parsed entries of both halves, in file order.
//
// Reading searches each line for the row pattern, so comment lines, blank lines and malformed
// lines are skipped, and anything after the name (the runs of commas spreadsheets write) is
// ignored. A name in double quotes may hold commas; the writer quotes such names, so a write and a
// read give back the same entries. Files are saved through the atomic writer: a failed save leaves
// the previous file as it was. Only a regular file of at most kMaxFileBytes is read (a mapping
// file is read for every new document, and a FIFO or a device at its path must not hang or fill
// the program).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ErrorRecord.h"
#include "wits/WitsField.h"

namespace wits {

struct WitsMappingLine {
    WitsField field;
    bool output = false;
};

// One line of a mapping file, or nothing when the line holds no row.
std::optional<WitsMappingLine> ParseWitsMappingLine(std::string_view line);
// The row the writer puts out for an entry (no line end).
std::string FormatWitsMappingLine(const WitsField& field, bool output);

class WitsMappingFile {
public:
    // What the writer puts first: nine comment lines of 464 bytes in all.
    static const std::string_view kHeader;
    enum class Half { Input, Output };
    // Every row of every record in both halves is a few hundred kilobytes.
    static constexpr std::size_t kMaxFileBytes = std::size_t{1} << 20;

    // True when the file could be read (even if no line matched); appends to the lists. A file
    // that cannot be read (missing, not a regular file, above kMaxFileBytes) leaves the lists as
    // they were; error (if given) then tells why.
    bool Read(const std::string& path, platform::ErrorRecord* error = nullptr);
    // The same from bytes already in memory.
    void ReadText(std::string_view text);
    // The header, the output rows, then the input rows. On failure error receives the system's
    // description (at most 260 characters) and the old file stays; on success error is empty.
    bool Write(const std::string& path, std::string& error) const;
    // The bytes Write puts into the file.
    std::string Text() const;

    // Reads path when it exists, replaces one half by fields and writes the file back, so that a
    // file keeps the other half. The same result and error as Write.
    static bool Update(const std::string& path, Half half, const WitsFields& fields, std::string& error);

    std::vector<std::string> inputLines;
    std::vector<std::string> outputLines;
    WitsFields inputFields;
    WitsFields outputFields;
};

}  // namespace wits
