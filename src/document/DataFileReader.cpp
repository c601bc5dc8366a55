/*
 * Reads a data file through a one-megabyte buffer filled by read, splits it into lines ending in
 * LF, CR LF or a lone CR, and turns those lines into items. "##" lines become comments. A run of
 * "#" lines plus the column line after it goes through the header parser. Lines starting with a
 * digit go through the data-line parser. Next drives everything: it pulls lines from ReadLine,
 * which takes bytes from the buffer that Fill refills. Open or Rewind must run first, because they
 * reset the shared cursor, flags, counters and parsers.
 */
#include "document/DataFileReader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "jobdata/JobFile.h"
#include "platform/Utf8.h"

namespace {

constexpr std::size_t kBufferSize = 1 << 20;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

DataFileReader::~DataFileReader() {
    if (fd_ >= 0) ::close(fd_);
}

bool DataFileReader::Open(const std::string& path) {
    if (fd_ >= 0) ::close(fd_);
    path_ = path;
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = FileErrorText(path, errno);
        return false;
    }
    return Rewind();
}

bool DataFileReader::Rewind() {
    if (fd_ < 0) return false;
    if (::lseek(fd_, 0, SEEK_SET) < 0) {
        error_ = FileErrorText(path_, errno);
        failed_ = true;
        return false;
    }
    buf_.resize(kBufferSize);
    pos_ = end_ = 0;
    eof_ = failed_ = pendingLine_ = false;
    lineNumber_ = skipped_ = 0;
    header_ = JobHeader{};
    lineParser_ = DataLineParser{};
    error_.clear();
    return true;
}

bool DataFileReader::Fill() {
    // Once eof_ or failed_ is set, no further read is tried until Rewind clears both.
    if (eof_ || failed_) return false;
    pos_ = end_ = 0;
    for (;;) {
        const ssize_t n = ::read(fd_, buf_.data(), buf_.size());
        if (n > 0) {
            end_ = static_cast<std::size_t>(n);
            return true;
        }
        if (n == 0) {
            eof_ = true;
            return false;
        }
        // A read interrupted by a signal is retried rather than reported as a failure.
        if (errno == EINTR) continue;
        error_ = FileErrorText(path_, errno);
        failed_ = true;
        return false;
    }
}

bool DataFileReader::ReadLine(std::string_view& line) {
    line_.clear();
    bool any = false;  // a byte of this line (or its end) was seen
    bool tooLong = false;
    for (;;) {
        if (pos_ == end_ && !Fill()) {
            // A last line without a line end is still returned once any of its bytes arrived, but
            // a read failure drops even a partly read line.
            if (failed_ || !any) return false;
            break;  // the last line needs no line end
        }
        any = true;
        const char* start = buf_.data() + pos_;
        const std::size_t avail = end_ - pos_;
        const char* lf = static_cast<const char*>(std::memchr(start, '\n', avail));
        const char* cr = static_cast<const char*>(
            std::memchr(start, '\r', lf ? static_cast<std::size_t>(lf - start) : avail));
        const char* stop = cr ? cr : lf;
        const std::size_t take = stop ? static_cast<std::size_t>(stop - start) : avail;
        if (!tooLong) {
            // Past the limit the bytes are dropped but still consumed up to the line end, so the
            // next call starts on the following line. A 70000-byte line thus counts once as
            // skipped and comes back as an empty view, which Next passes over without counting it
            // again.
            if (line_.size() + take > kMaxLineLength) {
                tooLong = true;
                line_.clear();
            } else {
                line_.append(start, take);
            }
        }
        pos_ += take;
        if (!stop) continue;
        ++pos_;  // the CR or LF
        if (*stop == '\r') {
            // CR LF is one line end, also when the LF starts the next block; a lone CR ends a line.
            if (pos_ == end_) Fill();
            if (pos_ < end_ && buf_[pos_] == '\n') ++pos_;
        }
        break;
    }
    ++lineNumber_;
    if (tooLong) {
        ++skipped_;
        line_.clear();
    }
    // The view points into line_ and stays valid only until the next ReadLine.
    line = line_;
    return true;
}

DataFileReader::Item DataFileReader::Next() {
    for (;;) {
        std::string_view line;
        if (pendingLine_) {
            pendingLine_ = false;
            line = line_;
        } else if (!ReadLine(line)) {
            return failed_ ? Item::Error : Item::End;
        }
        // Blank lines are passed over and are not counted as skipped.
        if (line.empty()) continue;
        if (line[0] == '#' && line.size() > 1 && line[1] == '#') {
            std::string_view text = line.substr(2);
            if (!text.empty() && text.front() == ',') text.remove_prefix(1);  // "##,<text>"
            comment_ =
                platform::NeedsUtf8Repair(text) ? platform::Utf8FromWindowsText(text) : std::string(text);
            return Item::Comment;
        }
        if (line[0] == '#') {
            // Each header block starts from a freshly reset parser in CSV mode.
            parser_.Reset();
            parser_.SetCsvMode(true);
            parser_.PresetVariableList();
            auto feed = [this](std::string_view text) {
                if (platform::NeedsUtf8Repair(text))
                    parser_.FeedLine(platform::Utf8FromWindowsText(text));
                else
                    parser_.FeedLine(text);
            };
            feed(line);
            for (;;) {
                // A file ending inside a header block returns End or Error without ever reporting
                // that Header.
                if (!ReadLine(line)) return failed_ ? Item::Error : Item::End;  // an abandoned block
                if (line.size() >= 2 && line[0] == '#' && line[1] == '#') {
                    // line still views line_, so line_ holds this comment, and the next call to
                    // Next handles it first.
                    pendingLine_ = true;  // a comment inside the block: no column line followed
                    break;
                }
                if (!line.empty() && line[0] == '#') {
                    feed(line);
                    continue;
                }
                // The column line ("Date,Time,<names>") ends the block.
                std::string columns = "#,";
                columns.append(line);
                feed(columns);
                break;
            }
            parser_.Complete(header_);
            return Item::Header;
        }
        // A digit-led line that the record parser rejects is counted as skipped, the same as any
        // other unrecognised line.
        if (IsDigit(line[0]) && lineParser_.Parse(line, record_)) return Item::Record;
        ++skipped_;
    }
}
