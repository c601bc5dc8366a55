#include "document/LasExport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "document/DataFileReader.h"
#include "document/PlayFromFile.h"
#include "jobdata/JobFile.h"
#include "jobdata/JobFileNames.h"

namespace {

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string UpperCase(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = Upper(c);
    return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Upper(x) == Upper(y); });
}

// Enough for "-" + 309 integer digits + "." + decimals of the largest double.
constexpr std::size_t kMaxNumberLength = 330;

char* AppendNumber(char* p, double v) {
    if (!std::isfinite(v)) v = kLasNull;
    if (v == 0) v = 0;  // no "-0.000000"
    const auto r = std::to_chars(p, p + kMaxNumberLength, v, std::chars_format::fixed, kLasDecimals);
    return r.ptr;
}

std::string Number(double v) {
    char buf[kMaxNumberLength];
    return std::string(buf, AppendNumber(buf, v));
}

// Writes the export into a temporary file beside the destination and puts it in place at the end.
class LasFile {
public:
    ~LasFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!temp_.empty()) ::unlink(temp_.c_str());
    }

    bool Create(const std::string& path, std::string& error) {
        path_ = path;
        std::string pattern = path + ".XXXXXX";
        fd_ = ::mkstemp(pattern.data());
        if (fd_ < 0) {
            error = FileErrorText(path, errno);
            return false;
        }
        temp_ = pattern;
        ::fchmod(fd_, 0644);
        buf_.reserve(kFlushAt + 64 * 1024);
        return true;
    }

    std::string& Buffer() { return buf_; }
    bool FlushIfFull(std::string& error) { return buf_.size() < kFlushAt || Flush(error); }

    bool Flush(std::string& error) {
        std::size_t done = 0;
        while (done < buf_.size()) {
            const ssize_t n = ::write(fd_, buf_.data() + done, buf_.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error = FileErrorText(path_, n < 0 ? errno : ENOSPC);
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        buf_.clear();
        return true;
    }

    bool Commit(std::string& error) {
        if (!Flush(error)) return false;
        if (::fsync(fd_) != 0 || ::close(fd_) != 0) {
            fd_ = -1;
            error = FileErrorText(path_, errno);
            return false;
        }
        fd_ = -1;
        if (::rename(temp_.c_str(), path_.c_str()) != 0) {
            error = FileErrorText(path_, errno);
            return false;
        }
        temp_.clear();
        return true;
    }

private:
    static constexpr std::size_t kFlushAt = 1 << 20;
    int fd_ = -1;
    std::string path_;
    std::string temp_;
    std::string buf_;
};

struct Column {
    std::string name;
    std::string unit;
};

// The columns of all header blocks of a file (a job restarted with other variables adds its
// new ones), and for the current block where each of its values goes.
class ColumnSet {
public:
    void OnHeader(const JobHeader& h, const std::string& depthName) {
        map_.assign(static_cast<std::size_t>(std::clamp(h.varCount, 0, kMaxVariables)), 0);
        depthColumn_ = -1;
        for (std::size_t j = 0; j < map_.size(); ++j) {
            const std::string_view name = h.names[j].str();
            // A name that appears twice in a block is two columns: the n-th of the block is the
            // n-th of the set.
            std::size_t before = 0;
            for (std::size_t i = 0; i < j; ++i)
                if (h.names[i].str() == name) ++before;
            std::size_t k = 0;
            for (std::size_t seen = 0; k < columns_.size(); ++k)
                if (columns_[k].name == name && seen++ == before) break;
            if (k == columns_.size()) columns_.push_back({std::string(name), std::string(h.units[j].str())});
            map_[j] = k;
            if (depthColumn_ < 0 && EqualsIgnoreCase(name, depthName)) depthColumn_ = static_cast<int>(j);
        }
        if (depthColumn_ >= 0) depthSeen_ = true;
    }
    const std::vector<Column>& Columns() const { return columns_; }
    const std::vector<std::size_t>& Map() const { return map_; }
    // The depth value of a record of the current block; NaN when it has none.
    double Depth(const Data& d) const {
        if (depthColumn_ < 0 || depthColumn_ >= d.count) return std::nan("");
        return d.values[static_cast<std::size_t>(depthColumn_)];
    }
    bool DepthSeen() const { return depthSeen_; }
    std::string DepthUnit(const std::string& depthName) const {
        for (const Column& c : columns_)
            if (EqualsIgnoreCase(c.name, depthName)) return c.unit;
        return {};
    }

private:
    std::vector<Column> columns_;
    std::vector<std::size_t> map_;
    int depthColumn_ = -1;
    bool depthSeen_ = false;
};

bool Cancelled(const LasExportOptions& o, std::string& error) {
    if (!o.cancel || !o.cancel->load(std::memory_order_relaxed)) return false;
    error = kLasCancelledText;
    return true;
}

bool InPeriod(const Data& d, const LasExportOptions& o) {
    return (!o.from || d.time >= *o.from) && (!o.to || d.time <= *o.to);
}

// What the first pass learns: the index range and whether it is monotonic.
struct Survey {
    bool haveFirstTime = false;
    std::int64_t firstTime = 0;  // the job's first record: time zero of the time index
    std::uint64_t rows = 0;
    double first = 0, last = 0;
    double step = 0;
    bool evenSteps = true;
    int direction = 0;  // +1 rising, -1 falling, 0 not known yet
};

std::string WellLine(std::string_view mnemonic, std::string_view unit, std::string_view value,
                     std::string_view description) {
    std::string head = " ";
    head.append(mnemonic).append(".").append(unit);
    if (head.size() < 16) head.resize(16, ' ');
    std::string out = head + " " + std::string(value);
    if (out.size() < 48) out.resize(48, ' ');
    out.append(" : ").append(description).append("\n");
    return out;
}

std::string Location(const JobInformation& info) {
    std::string out;
    for (const std::string* part : {&info.lease, &info.county, &info.state}) {
        const std::string v = LasHeaderValue(*part);
        if (v.empty()) continue;
        if (!out.empty()) out.append(", ");
        out.append(v);
    }
    return out;
}

std::string JobTypeName(std::int32_t jobType) {
    switch (jobType) {
        case kJobCementing:
            return "Cementing";
        case kJobSlickline:
            return "Slickline";
        case kJobPumping:
            return "Pumping";
        case kJobCoiledTubing:
            return "Coiled Tubing";
        case kJobAcid:
            return "Acid";
        default:
            return "Unknown";
    }
}

}  // namespace

std::string LasMnemonic(std::string_view name) {
    std::string out;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        out.push_back(c == ' ' || c == '.' || c == ':' || c == '\t' || u < 0x20 || u == 0x7f ? '_' : c);
    }
    return out.empty() ? std::string("CURVE") : out;
}

std::vector<std::string> UniqueLasMnemonics(const std::vector<std::string>& names,
                                            const std::vector<std::string>& reserved) {
    std::vector<std::string> taken;  // upper case
    for (const std::string& r : reserved) taken.push_back(UpperCase(r));
    auto isTaken = [&taken](const std::string& m) {
        return std::find(taken.begin(), taken.end(), UpperCase(m)) != taken.end();
    };
    std::vector<std::string> out;
    for (const std::string& name : names) {
        const std::string base = LasMnemonic(name);
        std::string m = base;
        for (int n = 2; isTaken(m); ++n) m = base + "_" + std::to_string(n);
        taken.push_back(UpperCase(m));
        out.push_back(m);
    }
    return out;
}

std::string LasHeaderValue(std::string_view text) {
    // Readers split a header line at runs of blanks, so a value keeps single blanks only.
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        const bool blank = c == ':' || c == ' ' || u < 0x20 || u == 0x7f;
        if (!blank)
            out.push_back(c);
        else if (!out.empty() && out.back() != ' ')
            out.push_back(' ');
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string LasUnit(std::string_view unit) {
    std::string out;
    for (const char c : unit) {
        const auto u = static_cast<unsigned char>(c);
        out.push_back(c == ' ' || c == ':' || c == '\t' || u < 0x20 || u == 0x7f ? '_' : c);
    }
    return out;
}

std::size_t LasRowCapacity(std::size_t valueCount) {
    return (valueCount + 1) * (kMaxNumberLength + 1) + 2;
}

std::size_t FormatLasRow(double index, const double* values, std::size_t valueCount, char* buf) {
    char* p = AppendNumber(buf, index);
    for (std::size_t i = 0; i < valueCount; ++i) {
        *p++ = ' ';
        p = AppendNumber(p, values[i]);
    }
    *p++ = '\n';
    return static_cast<std::size_t>(p - buf);
}

LasInputFiles LasFilesOf(const std::string& input) {
    if (IsCsvFileName(input)) return {input, WithExtension(StripExtension(input), "tdg")};
    return {WithExtension(StripExtension(input), "csv"), input};
}

bool ExportLas(const std::string& dataFile, const JobInformation& info, const LasExportOptions& options,
               const std::string& outPath, LasExportResult& result, std::string& error) {
    result = {};
    DataFileReader reader;
    if (!reader.Open(dataFile)) {
        error = reader.ErrorText();
        return false;
    }
    const bool byDepth = options.index == LasIndex::Depth;

    // First pass: the columns, the index range and its order.
    ColumnSet columns;
    Survey s;
    JobHeader firstHeader;
    bool haveHeader = false;
    double previous = 0;
    std::uint64_t previousLine = 0;
    for (DataFileReader::Item item = reader.Next(); item != DataFileReader::Item::End; item = reader.Next()) {
        if (item == DataFileReader::Item::Error) {
            error = reader.ErrorText();
            return false;
        }
        if (item == DataFileReader::Item::Header) {
            if (!haveHeader) firstHeader = reader.Header();
            haveHeader = true;
            columns.OnHeader(reader.Header(), options.depthName);
            continue;
        }
        if (item != DataFileReader::Item::Record) continue;
        if ((reader.LineNumber() & 0xfff) == 0 && Cancelled(options, error)) return false;
        const Data& d = reader.Record();
        if (!haveHeader) {
            error = "The data file " + dataFile + " has no header before its first record (line " +
                    std::to_string(reader.LineNumber()) + ")";
            return false;
        }
        if (!s.haveFirstTime) {
            s.haveFirstTime = true;
            s.firstTime = d.time;
        }
        if (!InPeriod(d, options)) continue;
        const double index = byDepth ? columns.Depth(d) : static_cast<double>(d.time - s.firstTime);
        if (!std::isfinite(index)) {
            ++result.withoutDepth;
            continue;
        }
        if (s.rows == 0) {
            s.first = index;
        } else {
            const double delta = index - previous;
            const int dir = delta > 0 ? 1 : delta < 0 ? -1 : 0;
            if (dir != 0 && s.direction != 0 && dir != s.direction) {
                error = std::string("The ") + (byDepth ? "depth" : "time") +
                        " index is not monotonic: line " + std::to_string(reader.LineNumber()) + " has " +
                        Number(index) + " after " + Number(previous) + " on line " +
                        std::to_string(previousLine) +
                        ". LAS files need an index that only rises or only falls; choose another "
                        "index or a period in which it does.";
                return false;
            }
            if (dir != 0) s.direction = dir;
            if (s.rows == 1)
                s.step = delta;
            else if (std::fabs(delta - s.step) > 1e-9)
                s.evenSteps = false;
        }
        previous = index;
        previousLine = reader.LineNumber();
        s.last = index;
        ++s.rows;
    }
    result.skippedLines = reader.SkippedLines();
    if (!haveHeader) {
        error = "The data file " + dataFile + " holds no job (no header block)";
        return false;
    }
    if (byDepth && !columns.DepthSeen()) {
        error = "The data file has no depth variable \"" + options.depthName + "\"";
        return false;
    }
    if (s.rows == 0) {
        error = "No record of the data file lies in the chosen period";
        return false;
    }

    LasFile out;
    if (!out.Create(outPath, error)) return false;
    std::string& text = out.Buffer();

    const std::string indexMnemonic = byDepth ? "DEPT" : "TIME";
    const std::string indexUnit = byDepth ? LasUnit(columns.DepthUnit(options.depthName)) : "s";
    const std::size_t n = columns.Columns().size();
    std::vector<std::string> names;
    for (const Column& c : columns.Columns()) names.push_back(c.name);
    const std::vector<std::string> mnemonics = UniqueLasMnemonics(names, {indexMnemonic});

    text.append("~Version Information\n");
    text.append(WellLine("VERS", "", "2.0", "CWLS LOG ASCII STANDARD - VERSION 2.0"));
    text.append(WellLine("WRAP", "", "NO", "ONE LINE PER INDEX STEP"));
    text.append("~Well Information\n");
    text.append("#MNEM.UNIT       DATA                             : DESCRIPTION\n");
    text.append(WellLine("STRT", indexUnit, Number(s.first), "START"));
    text.append(WellLine("STOP", indexUnit, Number(s.last), "STOP"));
    text.append(WellLine("STEP", indexUnit, Number(s.rows > 1 && s.evenSteps ? s.step : 0), "STEP"));
    text.append(WellLine("NULL", "", Number(kLasNull), "NULL VALUE"));
    text.append(WellLine("COMP", "", LasHeaderValue(info.client), "COMPANY"));
    text.append(WellLine("WELL", "", LasHeaderValue(info.well), "WELL"));
    text.append(WellLine("FLD", "", LasHeaderValue(info.field), "FIELD"));
    text.append(WellLine("LOC", "", Location(info), "LOCATION"));
    text.append(WellLine("CTRY", "", LasHeaderValue(info.country), "COUNTRY"));
    text.append(WellLine("SRVC", "", LasHeaderValue(info.serviceCompany), "SERVICE COMPANY"));
    text.append(WellLine("DATE", "", LasHeaderValue(info.date), "LOG DATE"));
    if (!info.latitude.empty()) text.append(WellLine("LATI", "", LasHeaderValue(info.latitude), "LATITUDE"));
    if (!info.longitude.empty())
        text.append(WellLine("LONG", "", LasHeaderValue(info.longitude), "LONGITUDE"));

    text.append("~Curve Information\n");
    text.append("#MNEM.UNIT                                        : DESCRIPTION\n");
    text.append(WellLine(
        indexMnemonic, indexUnit, "",
        byDepth ? "DEPTH (" + LasHeaderValue(options.depthName) + ")" : "TIME SINCE THE JOB'S FIRST RECORD"));
    for (std::size_t k = 0; k < n; ++k)
        text.append(WellLine(mnemonics[k], LasUnit(columns.Columns()[k].unit), "", LasHeaderValue(names[k])));

    text.append("~Parameter Information\n");
    text.append("#MNEM.UNIT       VALUE                            : DESCRIPTION\n");
    text.append(WellLine("JOBT", "", JobTypeName(firstHeader.jobType), "JOB TYPE"));
    text.append(WellLine("SERN", "", LasHeaderValue(firstHeader.serialNumber.str()), "LOGGER SERIAL NUMBER"));
    text.append(WellLine("FIRM", "", LasHeaderValue(firstHeader.firmwareVersion.str()), "LOGGER FIRMWARE"));

    text.append("~ASCII\n");

    // Second pass: the rows.
    if (!reader.Rewind()) {
        error = reader.ErrorText();
        return false;
    }
    ColumnSet current;
    std::vector<double> row(n);
    std::vector<char> line(LasRowCapacity(n));
    for (DataFileReader::Item item = reader.Next(); item != DataFileReader::Item::End; item = reader.Next()) {
        if (item == DataFileReader::Item::Error) {
            error = reader.ErrorText();
            return false;
        }
        if (item == DataFileReader::Item::Header) {
            current.OnHeader(reader.Header(), options.depthName);
            continue;
        }
        if (item != DataFileReader::Item::Record) continue;
        if ((reader.LineNumber() & 0xfff) == 0 && Cancelled(options, error)) return false;
        const Data& d = reader.Record();
        if (!InPeriod(d, options)) continue;
        const double index = byDepth ? current.Depth(d) : static_cast<double>(d.time - s.firstTime);
        if (!std::isfinite(index)) continue;
        std::fill(row.begin(), row.end(), kLasNull);
        const auto& map = current.Map();
        const std::size_t count =
            std::min<std::size_t>(map.size(), static_cast<std::size_t>(std::max(d.count, 0)));
        for (std::size_t j = 0; j < count; ++j) {
            // The union of columns is built in the same order on both passes.
            row[map[j]] = d.values[j];
        }
        text.append(line.data(), FormatLasRow(index, row.data(), n, line.data()));
        if (!out.FlushIfFull(error)) return false;
        ++result.rows;
    }
    if (Cancelled(options, error)) return false;
    return out.Commit(error);
}
