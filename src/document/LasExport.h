#pragma once
// Export of a recorded job to LAS 2.0 (the Canadian Well Logging Society's Log ASCII Standard),
// the text format that log-analysis tools load. One row per record of the chosen period, indexed
// by the time since the job's first record or by the configured depth variable.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jobdata/JobInformation.h"
#include "platform/FileIo.h"

enum class LasIndex { Time, Depth };

struct LasExportOptions {
    LasIndex index = LasIndex::Time;
    std::string depthName = "depth";            // the depth variable's name (compared ignoring case)
    std::optional<std::int64_t> from, to;       // local calendar seconds, both ends included
    const std::atomic<bool>* cancel = nullptr;  // when set, the export stops and writes nothing
};

inline constexpr const char* kLasCancelledText = "The export was cancelled";

struct LasExportResult {
    std::uint64_t rows = 0;
    std::uint64_t skippedLines = 0;  // lines of the data file that were not understood
    std::uint64_t withoutDepth = 0;  // records left out because their depth was not a number
    std::uint64_t notAscii = 0;      // characters of names and job information spelt in ASCII or replaced
};

// The null value written for a missing or non-finite value.
inline constexpr double kLasNull = -999.25;
// Decimals of every number in the data section: those of the data file.
inline constexpr int kLasDecimals = 6;

// LAS 2.0 is ASCII: a letter beyond it is spelt without its accents (e -> e, AE for the ligature,
// ss for sharp s, a few signs by name: deg, u for micro), anything else, and bytes that are not
// UTF-8, become '?'. Each such character is counted in *replaced.
std::string LasAscii(std::string_view text, std::size_t* replaced = nullptr);
// A curve mnemonic made of the name: blanks, dots, colons and control characters become '_',
// an empty name becomes "CURVE".
std::string LasMnemonic(std::string_view name);
// The mnemonics of the names, each safe and all different (case ignored) from one another and
// from the reserved ones ("TIME", "DEPT"): a repeated one gets "_2", "_3", ... appended.
std::vector<std::string> UniqueLasMnemonics(const std::vector<std::string>& names,
                                            const std::vector<std::string>& reserved);
// A header value on one line and without colons (a colon would end the value for a LAS reader).
std::string LasHeaderValue(std::string_view text);
// A unit without blanks (a blank would end the unit).
std::string LasUnit(std::string_view unit);

// Writes one data row (index first, then the values; kLasNull for non-finite ones) with its line
// end into buf, which holds at least LasRowCapacity(n) bytes; returns its length.
std::size_t LasRowCapacity(std::size_t valueCount);
std::size_t FormatLasRow(double index, const double* values, std::size_t valueCount, char* buf);

// Exports the data file to outPath through the atomic file writer, so that a failed export leaves
// no partial file behind and an earlier file as it was. The job information fills the well
// section. The time index rises strictly: the rows of one second are spread evenly over it.
bool ExportLas(const std::string& dataFile, const JobInformation& info, const LasExportOptions& options,
               const std::string& outPath, LasExportResult& result, std::string& error,
               platform::FileIo& io = platform::SystemFileIo());

// The data file and the job file of an export's input: a data file (".csv", any case) with the
// job file of the same name beside it, or a job file with its data file.
struct LasInputFiles {
    std::string dataFile;
    std::string jobFile;
};
LasInputFiles LasFilesOf(const std::string& input);
