#pragma once
// Reads a recorded data file (".csv") straight from disk, without the playback path's pacing:
// its header blocks, its records and its comment lines, in file order. Used by the exports, which
// walk a whole job at disk speed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "jobdata/Data.h"
#include "jobdata/JobHeader.h"
#include "jobdata/JobHeaderParser.h"
#include "link/LoggerProtocol.h"

class DataFileReader {
public:
    enum class Item { Header, Record, Comment, End, Error };

    // The longest line taken; a longer one is skipped whole and counted.
    static constexpr std::size_t kMaxLineLength = 64 * 1024;

    DataFileReader() = default;
    ~DataFileReader();
    DataFileReader(const DataFileReader&) = delete;
    DataFileReader& operator=(const DataFileReader&) = delete;

    // Opens the file for reading; false with ErrorText set when it cannot be read.
    bool Open(const std::string& path);
    // Back to the start of the file, as after Open.
    bool Rewind();

    // The next item: Header (Header() holds it), Record (Record()), Comment (Comment()), End at the
    // end of the file, Error when reading failed (ErrorText()).
    Item Next();

    const JobHeader& Header() const { return header_; }
    const Data& Record() const { return record_; }
    std::string_view Comment() const { return comment_; }
    // 1-based number of the line the last item came from (a header: its column line).
    std::uint64_t LineNumber() const { return lineNumber_; }
    // Lines that were neither header, record nor comment (garbage, over-long lines).
    std::uint64_t SkippedLines() const { return skipped_; }
    const std::string& ErrorText() const { return error_; }

private:
    // The next line without its line end (a lone CR ends a line too); false at the end or on error.
    bool ReadLine(std::string_view& line);
    bool Fill();

    int fd_ = -1;
    std::string path_;
    std::string buf_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool eof_ = false;
    bool failed_ = false;
    bool pendingLine_ = false;  // line_ holds a line read ahead (the end of a header block)
    std::string line_;
    std::uint64_t lineNumber_ = 0;
    std::uint64_t skipped_ = 0;
    JobHeaderParser parser_;
    DataLineParser lineParser_;
    JobHeader header_;
    Data record_;
    std::string comment_;
    std::string error_;
};
