#pragma once
// The text a logger sends on its live link: the header block, then one data line per period,
// with the extras a test may ask for (comment lines, a clock jump, a repeated header).
#include <cstdint>
#include <string>
#include <vector>

#include "JobModel.h"
#include "SimOptions.h"
#include "ZeroCommands.h"

class LiveStream {
public:
    static constexpr std::int64_t kJumpSeconds = 2 * 86400;

    // startTime: calendar value of record 0. zero (may be null) holds the zeroing and set-value
    // commands the configuration service received; each record applies the latest ones.
    LiveStream(const SimOptions& options, std::int64_t startTime, const ZeroCommands* zero = nullptr);

    const std::string& Header() const { return header_; }
    // Everything due for record i (called for i = 0, 1, 2, ... in turn): a repeated header when
    // asked, the data line, a comment line when one is due.
    std::string Record(long long i);
    // Milliseconds after the start at which record i is due.
    std::int64_t DueMs(long long i) const { return i * options_.periodMs; }

    // "M/D/YYYY HH:MM:SS.ff v1 v2 ..." for a time in milliseconds since 1970 (local time).
    static std::string FormatDataLine(std::int64_t timeMs, const std::vector<double>& values, bool crlf);

private:
    // The measured values as the logger reports them: less the offset that zeroing (or setting a
    // value) left, so a zeroed total restarts from 0 and keeps counting.
    std::vector<double> Adjusted(const std::vector<double>& measured);

    SimOptions options_;
    std::int64_t startTime_;
    JobModel model_;
    std::string header_;
    const ZeroCommands* zero_;
    std::vector<double> offsets_;
    std::vector<std::uint64_t> applied_;  // serial of the request last applied, per variable
};
