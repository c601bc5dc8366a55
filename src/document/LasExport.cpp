/*
 * Turns a recorded job's data file into LAS 2.0 text in two passes over the file. The first pass
 * collects the union of variables across all header blocks, the index range, its direction and
 * whether its steps are even. It fails when the index both rises and falls. The header sections
 * are then written from that survey and the job information, with names and values reduced to
 * single-line ASCII. The second pass re-reads the file and writes one row per record in the
 * period, mapping each block's values onto the union's columns through a buffered atomic writer.
 */
#include "document/LasExport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "document/DataFileReader.h"
#include "document/PlayFromFile.h"
#include "jobdata/JobFile.h"
#include "jobdata/JobFileNames.h"
#include "platform/AtomicFile.h"

namespace {

// ASCII-only upper casing; bytes of multibyte sequences pass unchanged, so comparisons done with
// it ignore case only for ASCII letters.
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

// ASCII spellings of the letters U+00C0 to U+017F (Latin-1 and Latin Extended-A): the letter
// without its accents, ligatures spelt out.
constexpr const char* kLatinLetters[] = {
    "A", "A", "A",  "A",  "A", "A", "AE", "C",  "E",  "E", "E", "E", "I",  "I",  "I", "I", "D", "N",
    "O", "O", "O",  "O",  "O", "x", "O",  "U",  "U",  "U", "U", "Y", "TH", "ss", "a", "a", "a", "a",
    "a", "a", "ae", "c",  "e", "e", "e",  "e",  "i",  "i", "i", "i", "d",  "n",  "o", "o", "o", "o",
    "o", "/", "o",  "u",  "u", "u", "u",  "y",  "th", "y", "A", "a", "A",  "a",  "A", "a", "C", "c",
    "C", "c", "C",  "c",  "C", "c", "D",  "d",  "D",  "d", "E", "e", "E",  "e",  "E", "e", "E", "e",
    "E", "e", "G",  "g",  "G", "g", "G",  "g",  "G",  "g", "H", "h", "H",  "h",  "I", "i", "I", "i",
    "I", "i", "I",  "i",  "I", "i", "IJ", "ij", "J",  "j", "K", "k", "k",  "L",  "l", "L", "l", "L",
    "l", "L", "l",  "L",  "l", "N", "n",  "N",  "n",  "N", "n", "n", "N",  "n",  "O", "o", "O", "o",
    "O", "o", "OE", "oe", "R", "r", "R",  "r",  "R",  "r", "S", "s", "S",  "s",  "S", "s", "S", "s",
    "T", "t", "T",  "t",  "T", "t", "U",  "u",  "U",  "u", "U", "u", "U",  "u",  "U", "u", "U", "u",
    "W", "w", "Y",  "y",  "Y", "Z", "z",  "Z",  "z",  "Z", "z", "s"};

// The ASCII spelling of a code point beyond ASCII; nullptr when it has none.
const char* AsciiSpelling(std::uint32_t cp) {
    // Everything from U+00C0 to U+017F is covered by the table, one entry per code point, so the
    // index cp - 0xC0 stays within it.
    if (cp >= 0xC0 && cp <= 0x17F) return kLatinLetters[cp - 0xC0];
    switch (cp) {
        case 0xA0:
            return " ";
        case 0xB0:
            return "deg";
        case 0xB2:
            return "2";
        case 0xB3:
            return "3";
        case 0xB5:
            return "u";
        case 0x2013:
        case 0x2014:
            return "-";
        case 0x2018:
        case 0x2019:
            return "'";
        case 0x201C:
        case 0x201D:
            return "\"";
        default:
            return nullptr;
    }
}

// Decodes one UTF-8 sequence at s[i]; false (and one byte) when it is not one.
bool NextCodePoint(std::string_view s, std::size_t& i, std::uint32_t& cp) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the sequence length: 110xxxxx is 2 bytes, 1110xxxx is 3, 11110xxx is 4.
    // A continuation byte or 0xF8 and above give 0, which is rejected below.
    int len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    cp = len == 2 ? c & 0x1Fu : len == 3 ? c & 0x0Fu : c & 0x07u;
    // A sequence cut short by the end of the text, or an invalid lead byte, consumes only that one
    // byte, so the caller writes a single '?' and carries on from the next byte.
    if (len == 0 || i + static_cast<std::size_t>(len) > s.size()) {
        ++i;
        return false;
    }
    for (int k = 1; k < len; ++k) {
        const auto d = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        // A non-continuation byte also consumes only the lead byte, so the byte that broke the
        // sequence is decoded again as the start of the next character.
        if ((d & 0xC0) != 0x80) {
            ++i;
            return false;
        }
        // Each continuation byte adds its low six bits; for example, C3 A9 gives (0x03 << 6) |
        // 0x29 = 0xE9.
        cp = (cp << 6) | (d & 0x3Fu);
    }
    i += static_cast<std::size_t>(len);
    return true;
}

// Enough for "-" + 309 integer digits + "." + decimals of the largest double.
constexpr std::size_t kMaxNumberLength = 330;

char* AppendNumber(char* p, double v) {
    // Infinite and NaN values are written as the LAS null value, so a row never holds "inf" or
    // "nan".
    if (!std::isfinite(v)) v = kLasNull;
    if (v == 0) v = 0;  // no "-0.000000"
    // Fixed notation with kLasDecimals digits, e.g. 1.5 becomes "1.500000"; the caller's buffer
    // must hold kMaxNumberLength bytes from p.
    const auto r = std::to_chars(p, p + kMaxNumberLength, v, std::chars_format::fixed, kLasDecimals);
    return r.ptr;
}

std::string Number(double v) {
    char buf[kMaxNumberLength];
    return std::string(buf, AppendNumber(buf, v));
}

// Writes the export through the atomic writer: the destination changes only when the whole
// file is written.
class LasFile {
public:
    // Create must succeed before the buffer is filled; rows are gathered in buf_ and passed to the
    // writer one megabyte at a time.
    explicit LasFile(platform::FileIo& io) : writer_(io) {}

    bool Create(const std::string& path, std::string& error) {
        platform::ErrorRecord e;
        if (!writer_.Open(path, e)) {
            error = e.message;
            return false;
        }
        // The spare 64 KiB over the flush threshold lets rows be appended past 1 MiB before
        // FlushIfFull runs, usually without reallocating.
        buf_.reserve(kFlushAt + 64 * 1024);
        return true;
    }

    std::string& Buffer() { return buf_; }
    // Below the threshold nothing is written and the call succeeds; at or above it the whole
    // buffer is handed to the writer.
    bool FlushIfFull(std::string& error) { return buf_.size() < kFlushAt || Flush(error); }

    bool Flush(std::string& error) {
        platform::ErrorRecord e;
        if (!writer_.Write(buf_, e)) {
            error = e.message;
            return false;
        }
        // The buffer is cleared only after a successful write, so a failed write leaves its text
        // in place.
        buf_.clear();
        return true;
    }

    bool Commit(std::string& error) {
        // The remaining rows are written first; the atomic commit is what makes the destination
        // file change.
        if (!Flush(error)) return false;
        platform::ErrorRecord e;
        if (!writer_.Commit(e)) {
            error = e.message;
            return false;
        }
        return true;
    }

private:
    static constexpr std::size_t kFlushAt = 1 << 20;
    platform::AtomicFileWriter writer_;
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
        // The map has one entry per variable of the block, clamped to 0..kMaxVariables whatever
        // the header's count says. Each entry is the variable's column in the set.
        map_.assign(static_cast<std::size_t>(std::clamp(h.varCount, 0, kMaxVariables)), 0);
        depthColumn_ = -1;
        for (std::size_t j = 0; j < map_.size(); ++j) {
            const std::string_view name = h.names[j].str();
            // A name that appears twice in a block is two columns: the n-th of the block is the
            // n-th of the set.
            std::size_t before = 0;
            // Counts earlier occurrences of the same name in this block. For example, with a set
            // {P, T} and a new block {T, Q, T}, the second T has before = 1, finds no second T and
            // becomes a new column, giving map {1, 2, 3}.
            for (std::size_t i = 0; i < j; ++i)
                if (h.names[i].str() == name) ++before;
            std::size_t k = 0;
            for (std::size_t seen = 0; k < columns_.size(); ++k)
                if (columns_[k].name == name && seen++ == before) break;
            // A name not yet in the set is appended with the unit of the block that first brings
            // it, so columns keep the order in which the blocks introduced them.
            if (k == columns_.size()) columns_.push_back({std::string(name), std::string(h.units[j].str())});
            map_[j] = k;
            // The depth column is the first of the block whose name matches case-insensitively. It
            // indexes the record's values, not the column set.
            if (depthColumn_ < 0 && EqualsIgnoreCase(name, depthName)) depthColumn_ = static_cast<int>(j);
        }
        // depthSeen_ stays true once any block has had a depth variable, even if later blocks have
        // none.
        if (depthColumn_ >= 0) depthSeen_ = true;
    }
    const std::vector<Column>& Columns() const { return columns_; }
    const std::vector<std::size_t>& Map() const { return map_; }
    // The depth value of a record of the current block; NaN when it has none.
    double Depth(const Data& d) const {
        // NaN also when the record holds fewer values than the depth column's position.
        if (depthColumn_ < 0 || depthColumn_ >= d.count) return std::nan("");
        return d.values[static_cast<std::size_t>(depthColumn_)];
    }
    bool DepthSeen() const { return depthSeen_; }
    std::string DepthUnit(const std::string& depthName) const {
        // The unit is taken from the first column of the whole set that matches the depth name; ""
        // when none does.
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
    // Relaxed loading is enough: the flag is only polled, and stopping a little later just means
    // one more batch of lines is read.
    if (!o.cancel || !o.cancel->load(std::memory_order_relaxed)) return false;
    error = kLasCancelledText;
    return true;
}

bool InPeriod(const Data& d, const LasExportOptions& o) {
    // An unset bound leaves that end open; both bounds compare with the record's time inclusively.
    return (!o.from || d.time >= *o.from) && (!o.to || d.time <= *o.to);
}

// What the first pass learns: the index range and whether it is monotonic.
struct Survey {
    bool haveFirstTime = false;
    std::int64_t firstTime = 0;  // the job's first record: time zero of the time index
    BrokenDownTime firstTm{};    // its clock time
    std::uint64_t rows = 0;
    // first and last are the index of the first and last counted row; step is the difference
    // between the first two rows.
    double first = 0, last = 0;
    double step = 0;
    // evenSteps is cleared by any later delta that differs from step by more than 1e-9.
    bool evenSteps = true;
    int direction = 0;  // +1 rising, -1 falling, 0 not known yet
    // Time index: the number of rows of each run of rows in one second, in order. The data file
    // keeps whole seconds only, so a job recorded faster than a record a second repeats its
    // seconds; the rows of a second are spread evenly over it, which keeps the index rising.
    std::vector<std::uint32_t> runs;
};

// The time index of row `k` of a second that holds `n` rows.
double SpreadTime(std::int64_t seconds, std::uint32_t k, std::uint32_t n) {
    // For a second with n rows, row k is placed at seconds + k/n; for example, 4 rows in second 5
    // give 5, 5.25, 5.5 and 5.75.
    return static_cast<double>(seconds) + (n > 1 ? static_cast<double>(k) / n : 0.0);
}

std::string WellLine(std::string_view mnemonic, std::string_view unit, std::string_view value,
                     std::string_view description) {
    // The mnemonic and unit are padded to 16 characters and the value to column 48, then " : " and
    // the description follow. For example, (STRT, s, 0.000000, START) gives " STRT.s" padded, then
    // " 0.000000" padded, then " : START".
    std::string head = " ";
    head.append(mnemonic).append(".").append(unit);
    if (head.size() < 16) head.resize(16, ' ');
    std::string out = head + " " + std::string(value);
    if (out.size() < 48) out.resize(48, ' ');
    out.append(" : ").append(description).append("\n");
    return out;
}

std::string Location(const JobInformation& info, std::size_t& replaced) {
    std::string out;
    // Lease, county and state are joined with ", " in that order. Empty parts are skipped, so
    // there is no stray separator, and characters replaced in any part are added to `replaced`.
    for (const std::string* part : {&info.lease, &info.county, &info.state}) {
        const std::string v = LasHeaderValue(LasAscii(*part, &replaced));
        if (v.empty()) continue;
        if (!out.empty()) out.append(", ");
        out.append(v);
    }
    return out;
}

std::string JobTypeName(std::int32_t jobType) {
    // A job type outside the known constants is written as "Unknown".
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

std::string LasAscii(std::string_view text, std::size_t* replaced) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // ASCII bytes are copied unchanged and are not counted. Each non-ASCII character, or each
        // invalid byte, adds one to *replaced, whether it had a spelling or became '?'.
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        std::uint32_t cp = 0;
        // A valid code point with no entry (e.g. any CJK letter) and a byte that is not UTF-8 both
        // become "?".
        const char* spelling = NextCodePoint(text, i, cp) ? AsciiSpelling(cp) : nullptr;
        out.append(spelling ? spelling : "?");
        if (replaced) ++*replaced;
    }
    return out;
}

std::string LasMnemonic(std::string_view name) {
    std::string out;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        // Every character is replaced one for one, so the mnemonic keeps the name's length; other
        // printable and non-ASCII bytes pass unchanged.
        out.push_back(c == ' ' || c == '.' || c == ':' || c == '\t' || u < 0x20 || u == 0x7f ? '_' : c);
    }
    return out.empty() ? std::string("CURVE") : out;
}

std::vector<std::string> UniqueLasMnemonics(const std::vector<std::string>& names,
                                            const std::vector<std::string>& reserved) {
    // Reserved names are taken up front, and each chosen mnemonic is added as it is made. This
    // avoids both clashes with the index and clashes between curves.
    std::vector<std::string> taken;  // upper case
    for (const std::string& r : reserved) taken.push_back(UpperCase(r));
    auto isTaken = [&taken](const std::string& m) {
        return std::find(taken.begin(), taken.end(), UpperCase(m)) != taken.end();
    };
    std::vector<std::string> out;
    for (const std::string& name : names) {
        const std::string base = LasMnemonic(name);
        std::string m = base;
        // The suffix count goes on until it finds a free spelling. For example, names {P, p, TIME}
        // with reserved {TIME} give P, p_2 and TIME_2, and a later name already spelt "p_2" would
        // get p_2_2.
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
        // Colons, spaces, tabs and other control bytes all count as blanks. A run of them, e.g. "
        // a::b ", collapses to one space and leading blanks are dropped, giving "a b" after the
        // trailing one is removed below.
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
        // Unlike a header value, blanks are not collapsed; each becomes '_', so "m 3" becomes
        // "m_3". Dots pass unchanged.
        out.push_back(c == ' ' || c == ':' || c == '\t' || u < 0x20 || u == 0x7f ? '_' : c);
    }
    return out;
}

std::size_t LasRowCapacity(std::size_t valueCount) {
    // Each of the valueCount + 1 numbers takes at most kMaxNumberLength bytes plus a separator,
    // with 2 bytes spare. For example, 3 values give 4 * 331 + 2 = 1326 bytes.
    return (valueCount + 1) * (kMaxNumberLength + 1) + 2;
}

std::size_t FormatLasRow(double index, const double* values, std::size_t valueCount, char* buf) {
    // For example, index 1.5 and values {2, NaN} produce "1.500000 2.000000 -999.250000\n".
    char* p = AppendNumber(buf, index);
    for (std::size_t i = 0; i < valueCount; ++i) {
        *p++ = ' ';
        p = AppendNumber(p, values[i]);
    }
    *p++ = '\n';
    return static_cast<std::size_t>(p - buf);
}

LasInputFiles LasFilesOf(const std::string& input) {
    // A CSV input pairs with the ".tdg" file of the same stem; any other input is taken as the job
    // file and pairs with the ".csv" of its stem.
    if (IsCsvFileName(input)) return {input, WithExtension(StripExtension(input), "tdg")};
    return {WithExtension(StripExtension(input), "csv"), input};
}

bool ExportLas(const std::string& dataFile, const JobInformation& info, const LasExportOptions& options,
               const std::string& outPath, LasExportResult& result, std::string& error,
               platform::FileIo& io) {
    // The result is reset first, so counts from an earlier call never leak into a failed export.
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
    // Reading stops at End. An Error item aborts the whole export with the reader's text, and
    // items other than headers and records are skipped.
    for (DataFileReader::Item item = reader.Next(); item != DataFileReader::Item::End; item = reader.Next()) {
        if (item == DataFileReader::Item::Error) {
            error = reader.ErrorText();
            return false;
        }
        if (item == DataFileReader::Item::Header) {
            // Job type, serial number and firmware in the parameter section come from the first
            // header block only.
            if (!haveHeader) firstHeader = reader.Header();
            haveHeader = true;
            columns.OnHeader(reader.Header(), options.depthName);
            continue;
        }
        if (item != DataFileReader::Item::Record) continue;
        // The cancel flag is polled once every 4096 lines, when the line number's low 12 bits are
        // zero, which keeps its cost out of the per-record path.
        if ((reader.LineNumber() & 0xfff) == 0 && Cancelled(options, error)) return false;
        const Data& d = reader.Record();
        // Without a header the values of a record have no names or columns to go into.
        if (!haveHeader) {
            error = "The data file " + dataFile + " has no header before its first record (line " +
                    std::to_string(reader.LineNumber()) + ")";
            return false;
        }
        if (!s.haveFirstTime) {
            s.haveFirstTime = true;
            // Time zero is the first record of the whole job, even one outside the chosen period,
            // so time indexes of a period export need not start at 0.
            s.firstTime = d.time;
            s.firstTm = d.tm;
        }
        if (!InPeriod(d, options)) continue;
        // The time index counts whole seconds from time zero; a depth index is the record's value
        // in the current block's depth column.
        const double index = byDepth ? columns.Depth(d) : static_cast<double>(d.time - s.firstTime);
        if (!byDepth) {
            // Rows with the same second extend the current run. For example, seconds 0, 0, 0, 1
            // give runs {3, 1}, which the second pass replays to spread them as 0, 0.333, 0.667,
            // 1.
            if (s.rows > 0 && index == previous)
                ++s.runs.back();
            else
                s.runs.push_back(1);
        }
        // Only a depth index can be missing. Such records are counted and left out of the range,
        // the direction check and, on the second pass, the rows.
        if (!std::isfinite(index)) {
            ++result.withoutDepth;
            continue;
        }
        if (s.rows == 0) {
            s.first = index;
        } else {
            const double delta = index - previous;
            const int dir = delta > 0 ? 1 : delta < 0 ? -1 : 0;
            // Equal indexes neither set nor break the direction; the first non-zero delta fixes
            // it. For example, depths 100, 101, 101, 100 fail on the last row.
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
            // The step is taken from the second row; each later delta is compared with it.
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
    // The depth variable must appear in at least one header block, otherwise every depth would be
    // NaN.
    if (byDepth && !columns.DepthSeen()) {
        error = "The data file has no depth variable \"" + options.depthName + "\"";
        return false;
    }
    if (s.rows == 0) {
        error = "No record of the data file lies in the chosen period";
        return false;
    }
    if (!byDepth) {
        // The last row is the last of its second; a second that holds several rows makes the
        // steps uneven.
        s.last = SpreadTime(static_cast<std::int64_t>(s.last), s.runs.back() - 1, s.runs.back());
        for (const std::uint32_t n : s.runs)
            if (n > 1) s.evenSteps = false;
    }

    LasFile out(io);
    // Nothing is opened for writing until the survey has passed every check, so a file that cannot
    // be exported never reaches the writer.
    if (!out.Create(outPath, error)) return false;
    std::string& text = out.Buffer();

    const std::string indexMnemonic = byDepth ? "DEPT" : "TIME";
    // The depth unit is made ASCII and blank-free like the curve units; the time index is in
    // seconds.
    const std::string indexUnit = byDepth ? LasUnit(LasAscii(columns.DepthUnit(options.depthName))) : "s";
    const std::size_t n = columns.Columns().size();
    std::vector<std::string> names;
    std::vector<std::string> asciiNames;
    for (const Column& c : columns.Columns()) {
        names.push_back(c.name);
        asciiNames.push_back(LasAscii(c.name));
    }
    // The index mnemonic is reserved so that a variable named like it, e.g. "time", becomes TIME_2
    // instead of a second TIME curve.
    const std::vector<std::string> mnemonics = UniqueLasMnemonics(asciiNames, {indexMnemonic});

    std::size_t notAscii = 0;
    // A header value in ASCII, on one line and without colons.
    auto value = [&](std::string_view v) { return LasHeaderValue(LasAscii(v, &notAscii)); };
    text.append("~Version Information\n");
    text.append(WellLine("VERS", "", "2.0", "CWLS LOG ASCII STANDARD - VERSION 2.0"));
    text.append(WellLine("WRAP", "", "NO", "ONE LINE PER INDEX STEP"));
    text.append("~Well Information\n");
    text.append("#MNEM.UNIT       DATA                             : DESCRIPTION\n");
    text.append(WellLine("STRT", indexUnit, Number(s.first), "START"));
    text.append(WellLine("STOP", indexUnit, Number(s.last), "STOP"));
    // STEP is 0 when there is a single row or the steps are uneven, as LAS uses 0 for a varying
    // step.
    text.append(WellLine("STEP", indexUnit, Number(s.rows > 1 && s.evenSteps ? s.step : 0), "STEP"));
    text.append(WellLine("NULL", "", Number(kLasNull), "NULL VALUE"));
    text.append(WellLine("COMP", "", value(info.client), "COMPANY"));
    text.append(WellLine("WELL", "", value(info.well), "WELL"));
    text.append(WellLine("FLD", "", value(info.field), "FIELD"));
    text.append(WellLine("LOC", "", Location(info, notAscii), "LOCATION"));
    text.append(WellLine("CNTY", "", value(info.county), "COUNTY"));
    text.append(WellLine("STAT", "", value(info.state), "STATE"));
    text.append(WellLine("CTRY", "", value(info.country), "COUNTRY"));
    text.append(WellLine("SRVC", "", value(info.serviceCompany), "SERVICE COMPANY"));
    text.append(WellLine("DATE", "", value(info.date), "LOG DATE"));
    // The job information holds no well identifier: the line is there, empty, as LAS 2.0 asks.
    text.append(WellLine("UWI", "", "", "UNIQUE WELL ID"));
    // When time zero is: the index's seconds count from it (ISO 8601 basic form, without the
    // colons that end a LAS value).
    char start[32];
    // The year is counted from 1900 and the month from 0, as in struct tm, hence the +1900 and +1;
    // the result is the form yyyymmddThhmmss.
    std::snprintf(start, sizeof start, "%04d%02d%02dT%02d%02d%02d", s.firstTm.year + 1900, s.firstTm.mon + 1,
                  s.firstTm.mday, s.firstTm.hour, s.firstTm.min, s.firstTm.sec);
    text.append(WellLine("STIM", "", start, "JOB START, LOCAL DATE AND TIME (TIME ZERO)"));
    // Latitude and longitude lines are written only when the job information holds them.
    if (!info.latitude.empty()) text.append(WellLine("LATI", "", value(info.latitude), "LATITUDE"));
    if (!info.longitude.empty()) text.append(WellLine("LONG", "", value(info.longitude), "LONGITUDE"));

    text.append("~Curve Information\n");
    text.append("#MNEM.UNIT                                        : DESCRIPTION\n");
    text.append(
        WellLine(indexMnemonic, indexUnit, "",
                 byDepth ? "DEPTH (" + value(options.depthName) + ")" : "TIME SINCE THE JOB'S FIRST RECORD"));
    // Curves are written in the column set's order, which is the order the row values take below.
    for (std::size_t k = 0; k < n; ++k)
        text.append(WellLine(mnemonics[k], LasUnit(LasAscii(columns.Columns()[k].unit, &notAscii)), "",
                             value(names[k])));

    text.append("~Parameter Information\n");
    text.append("#MNEM.UNIT       VALUE                            : DESCRIPTION\n");
    text.append(WellLine("JOBT", "", JobTypeName(firstHeader.jobType), "JOB TYPE"));
    text.append(WellLine("SERN", "", value(firstHeader.serialNumber.str()), "LOGGER SERIAL NUMBER"));
    text.append(WellLine("FIRM", "", value(firstHeader.firmwareVersion.str()), "LOGGER FIRMWARE"));
    // The count is final here: the data section holds only numbers and adds no replaced
    // characters.
    result.notAscii = notAscii;

    text.append("~ASCII\n");

    // Second pass: the rows.
    if (!reader.Rewind()) {
        error = reader.ErrorText();
        return false;
    }
    ColumnSet current;
    // run and inRun replay the first pass's runs in step, so each row gets the same spread time
    // that fixed STRT and STOP.
    std::size_t run = 0;      // the run of the current second (time index)
    std::uint32_t inRun = 0;  // rows of it written so far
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
        double index = 0;
        if (byDepth) {
            index = current.Depth(d);
            if (!std::isfinite(index)) continue;
        } else {
            // Rows beyond the surveyed runs are not written, which keeps every row within the STRT
            // to STOP range written in the header.
            if (run >= s.runs.size()) break;  // the file grew since the first pass
            index = SpreadTime(d.time - s.firstTime, inRun, s.runs[run]);
            if (++inRun == s.runs[run]) {
                ++run;
                inRun = 0;
            }
        }
        // Columns that the current block lacks, or that the record does not fill, stay at the null
        // value.
        std::fill(row.begin(), row.end(), kLasNull);
        const auto& map = current.Map();
        const std::size_t count =
            std::min<std::size_t>(map.size(), static_cast<std::size_t>(std::max(d.count, 0)));
        for (std::size_t j = 0; j < count; ++j) {
            // The union of columns is built in the same order on both passes.
            row[map[j]] = d.values[j];
        }
        // Each row is formatted into the scratch line, which is sized for n values, then appended
        // to the output buffer.
        text.append(line.data(), FormatLasRow(index, row.data(), n, line.data()));
        if (!out.FlushIfFull(error)) return false;
        ++result.rows;
    }
    // A cancellation after the last polled line still discards the export before anything is
    // committed.
    if (Cancelled(options, error)) return false;
    return out.Commit(error);
}
