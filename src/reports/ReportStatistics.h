#pragma once
// The statistics of a report period: for the time and each value the record at its maximum and
// at its minimum, the average, and the number of records.
//
// Every record of the period counts, the first included. A value that is not a finite number
// (a sensor fault written as NaN or infinity) is left out of that column's maximum, minimum and
// average, so it can never hide the real extremes; a column with no finite value has no extremes
// (HasValues is false).
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "jobdata/Data.h"

namespace reports {

// The stored records a report reads: the chart's record store in the program, the data file's
// records on the command line.
class IRecordSource {
public:
    virtual ~IRecordSource() = default;
    virtual std::size_t Count() const = 0;
    // The record at i < Count().
    virtual const Data* At(std::size_t i) const = 0;
};

struct ReportStatistics {
    static constexpr int kSlots = kMaxVariables + 1;  // slot 0 the time, slot k the value k - 1
    using Row = std::array<double, kSlots>;

    // maxRecord[k] / minRecord[k]: the whole record at the largest / smallest value of slot k;
    // maxRecord[0] is the last record of the period and minRecord[0] the first.
    std::array<Row, kSlots> maxRecord{};
    std::array<Row, kSlots> minRecord{};
    std::array<double, kSlots> average{};
    std::array<std::int64_t, kSlots> valueCount{};  // finite values taken into each slot
    std::int64_t count = 0;                         // records of the period
    int columns = 0;                                // values per record that were looked at

    bool HasValues(int slot) const { return slot >= 0 && slot < kSlots && valueCount[slot] > 0; }
    double Max(int slot) const {
        return maxRecord[static_cast<std::size_t>(slot)][static_cast<std::size_t>(slot)];
    }
    double Min(int slot) const {
        return minRecord[static_cast<std::size_t>(slot)][static_cast<std::size_t>(slot)];
    }
};

// A record as a statistics row: slot 0 its time, slot k its value k - 1 (0 past its count).
ReportStatistics::Row RowOf(const Data& record);

// Walks the records with from <= time <= to (times in seconds since 1970) and takes in the first
// `columns` values of each. Stops early, leaving what it has, when keepGoing turns false; returns
// false then.
bool ComputeStatistics(const IRecordSource& records, std::int64_t from, std::int64_t to, int columns,
                       ReportStatistics& out, const std::atomic<bool>* keepGoing = nullptr);

}  // namespace reports
