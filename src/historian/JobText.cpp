/*
 * Turns what the relay sends into the text of a site's data file: the header block, one record
 * line at a time, and comment lines. DataFileHeader feeds the relay header's '#' lines to a
 * JobHeaderParser and replaces the versions before formatting. AppendDataFileRecord turns a stored
 * timestamp into calendar fields and formats one record. No function keeps state between calls.
 */
#include "historian/JobText.h"

#include <algorithm>

#include "historian/SiteTime.h"
#include "jobdata/CsvFile.h"
#include "jobdata/JobHeaderParser.h"

namespace historian {

std::string DataFileHeader(std::string_view relayHeader, std::string_view firmware, std::string_view fpga) {
    JobHeaderParser parser;
    parser.PresetVariableList();
    std::string version;
    constexpr std::string_view kVersion = "# Helmscope version: ";
    // Splits on LF and drops a trailing CR, so both CR LF and bare LF lines parse; the last line
    // needs no line end.
    while (!relayHeader.empty()) {
        const std::size_t eol = relayHeader.find('\n');
        std::string_view line = relayHeader.substr(0, eol);
        relayHeader = eol == std::string_view::npos ? std::string_view() : relayHeader.substr(eol + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.substr(0, kVersion.size()) == kVersion) version = std::string(line.substr(kVersion.size()));
        if (!line.empty() && line[0] == '#') parser.FeedLine(line);
    }
    JobHeader h;
    parser.Complete(h);
    h.firmwareVersion = firmware;
    h.fpgaVersion = fpga;
    // A header without a version line falls back to HelmscopeVersionText().
    return FormatCsvHeader(h, version.empty() ? HelmscopeVersionText() : version);
}

void AppendDataFileRecord(std::string& out, std::int64_t at, const double* values, int count) {
    const SiteTime t = FromPgMicros(at);
    Data d;
    // struct tm counts years from 1900 and months from 0, so 2024-03-15 becomes year 124, mon 2.
    d.tm.year = t.year - 1900;
    d.tm.mon = t.month - 1;
    d.tm.mday = t.day;
    d.tm.hour = t.hour;
    d.tm.min = t.minute;
    d.tm.sec = t.second;
    // The clamp keeps the copy inside d.values. A count above kMaxVariables copies only
    // kMaxVariables values, and a negative count copies none.
    d.count = std::clamp(count, 0, kMaxVariables);
    std::copy(values, values + d.count, d.values.begin());
    char line[kCsvRecordMaxLength];
    // FormatCsvRecord's return value is used as the number of bytes of line to append.
    out.append(line, FormatCsvRecord(d, line));
}

std::string DataFileComment(std::string_view text) {
    return "##," + std::string(text) + "\r\n";
}

}  // namespace historian
