#pragma once
// Turns header lines ("#..." lines before the first data line) into a JobHeader, in the logger's
// own format or in the data file's comma-separated variant (CSV mode).
#include <cstddef>
#include <string>
#include <string_view>

#include "jobdata/JobHeader.h"

class JobHeaderParser {
public:
    JobHeaderParser() { Reset(); }

    // Every header field back to its initial value, scratch cleared, source not seen. The caller
    // sets the CSV mode and presets the variable list afterwards.
    void Reset();
    void SetCsvMode(bool csv) { csvMode_ = csv; }
    bool CsvMode() const { return csvMode_; }
    // The link driver presets the logger's numbers 0, 1, 2, ... before parsing.
    void PresetVariableList();

    // Parses one header line (still beginning with "#"). False when the line was not understood;
    // the header then stays as it was. Never fails hard.
    bool FeedLine(std::string_view line);
    bool FeedLine(const char* text, std::size_t length) { return FeedLine({text, length}); }

    // Takes the last line fed as the names line, resolves the dial and known columns, and copies
    // the header into out (out may be Header() itself).
    void Complete(JobHeader& out);

    bool SourceSeen() const { return sourceSeen_; }
    const JobHeader& Header() const { return header_; }
    JobHeader& Header() { return header_; }

    static constexpr std::size_t kLastLineSize = 1024;  // buffer size: 1023 bytes of text

private:
    bool ParseDial(class Tokenizer& tok);
    void ParseDiagInfo(class Tokenizer& tok);

    JobHeader header_;
    std::string lastLine_;
    bool csvMode_ = false;
    bool sourceSeen_ = false;
};
