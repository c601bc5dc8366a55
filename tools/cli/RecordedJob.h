#pragma once
// The records, comments and last header of a recorded job, read straight from its data file (at
// disk speed, without the playback's pacing) for the commands that work on a whole job.
#include <cstdint>
#include <string>
#include <vector>

#include "jobdata/JobHeader.h"
#include "jobdata/VirtMemory.h"
#include "reports/ReportFill.h"
#include "reports/ReportStatistics.h"

class RecordedJob : public reports::IRecordSource {
public:
    // Reads the data file; false with error text when it cannot be read or Ctrl+C came.
    bool Read(const std::string& dataFile, std::string& error);

    std::size_t Count() const override { return records_.Count(); }
    const Data* At(std::size_t i) const override { return records_.At(i); }
    const JobHeader& Header() const { return header_; }
    // In file order; a comment without its own time stamp has the time of the record before it.
    const std::vector<reports::ReportComment>& Comments() const { return comments_; }
    std::uint64_t SkippedLines() const { return skipped_; }

private:
    CVirtMemory<Data> records_;
    JobHeader header_;
    std::vector<reports::ReportComment> comments_;
    std::uint64_t skipped_ = 0;
};
