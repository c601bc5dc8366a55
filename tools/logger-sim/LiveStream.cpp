/*
 * Produces a logger's live text for one job. The constructor builds the header from a JobModel and
 * replaces the job-type word for two types. Record, called for consecutive indices, steps the
 * model by one period, subtracts zeroing offsets and formats a timestamped line with any requested
 * extras. Offsets come from the shared ZeroCommands, compared by serial so each request is applied
 * once per variable.
 */
#include "LiveStream.h"

#include <cstdio>
#include <ctime>

#include "jobdata/HeaderText.h"

LiveStream::LiveStream(const SimOptions& options, std::int64_t startTime, const ZeroCommands* zero)
    : options_(options),
      startTime_(startTime),
      model_(options.jobType, options.seed),
      zero_(zero),
      offsets_(model_.VariableCount(), 0.0),
      applied_(model_.VariableCount(), 0) {
    // Requests made before this stream began concern an earlier job's values.
    for (std::size_t i = 0; zero_ && i < applied_.size(); ++i)
        applied_[i] = zero_->Latest(model_.LoggerNumber(i)).serial;
    header_ = FormatHeaderText(model_.MakeHeader(
        options.serialNumber, options.headerFirmware.value_or(options.firmware), options.fpga));
    // The logger names these two job types in the words its readers know.
    const std::string from = "# JobType " + std::string(JobTypeLoggerWord(options.jobType)) + "\n";
    const char* word = options.jobType == kJobCoiledTubing ? "CoiledTubing"
                       : options.jobType == kJobAcid       ? "Acid"
                                                           : nullptr;
    if (word) {
        // Only the first occurrence is replaced; if the line is absent, the header stays as
        // formatted.
        const std::size_t at = header_.find(from);
        if (at != std::string::npos)
            header_.replace(at, from.size(), "# JobType " + std::string(word) + "\n");
    }
}

std::string LiveStream::FormatDataLine(std::int64_t timeMs, const std::vector<double>& values, bool crlf) {
    const std::time_t seconds = static_cast<std::time_t>(timeMs / 1000);
    std::tm tm{};
    localtime_r(&seconds, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d.%02d", tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>((timeMs % 1000) / 10));
    std::string line = buf;
    for (double v : values) {
        std::snprintf(buf, sizeof buf, " %.2f", v);
        line += buf;
    }
    line += crlf ? "\r\n" : "\n";
    return line;
}

std::string LiveStream::Record(long long i) {
    std::string out;
    if (i == options_.repeatHeaderAt) out += header_;
    // The model advances by one period per record, whatever the real time between calls.
    const std::vector<double> values = Adjusted(model_.Step(options_.periodMs / 1000.0));
    std::int64_t timeMs = startTime_ * 1000 + DueMs(i);
    // Only this record's timestamp jumps; the next one is again computed from DueMs alone.
    if (i == options_.timeJumpAt) timeMs += kJumpSeconds * 1000;
    out += FormatDataLine(timeMs, values, options_.crlf);
    // With commentEvery 10, notes follow records 9, 19, ... and read "after record 10", "after
    // record 20".
    if (options_.commentEvery > 0 && (i + 1) % options_.commentEvery == 0) {
        out += "##Operator note after record " + std::to_string(i + 1);
        out += options_.crlf ? "\r\n" : "\n";
    }
    return out;
}

std::vector<double> LiveStream::Adjusted(const std::vector<double>& measured) {
    std::vector<double> out = measured;
    for (std::size_t i = 0; i < out.size() && i < offsets_.size(); ++i) {
        if (zero_) {
            const ZeroCommands::Request r = zero_->Latest(model_.LoggerNumber(i));
            if (r.serial > applied_[i]) {
                applied_[i] = r.serial;
                switch (r.kind) {
                    case ZeroCommands::Kind::Zero:
                        // Zero makes the current reading the offset, so this line shows 0 and
                        // later ones count up from there.
                        offsets_[i] = measured[i];
                        break;
                    case ZeroCommands::Kind::Undo:
                        offsets_[i] = 0;
                        break;
                    case ZeroCommands::Kind::Set:
                        // Measured 120 set to 100 gives an offset of 20: this line shows 100, and
                        // later readings are reduced by 20.
                        offsets_[i] = measured[i] - r.value;
                        break;
                }
            }
        }
        out[i] -= offsets_[i];
    }
    return out;
}
