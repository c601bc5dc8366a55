#include "jobdata/CsvFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "Version.h"
#include "jobdata/JobFile.h"
#include "platform/Numbers.h"

std::string HelmscopeVersionText() {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%d.%d.%d", HELMSCOPE_VERSION_MAJOR, HELMSCOPE_VERSION_MINOR,
                  HELMSCOPE_VERSION_PATCH);
    return buf;
}

namespace {

int ClampCount(int n) {
    return std::clamp(n, 0, kMaxVariables);
}

// "%02d".
char* TwoDigits(char* p, int v) {
    if (v >= 0 && v <= 99) {
        *p++ = static_cast<char>('0' + v / 10);
        *p++ = static_cast<char>('0' + v % 10);
        return p;
    }
    return p + std::snprintf(p, 16, "%02d", v);
}

// Text-mode output: every line feed becomes CR LF.
std::string ToCrLf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// "%0.6f" for the values a logger sends. The value m * 2^e is scaled by 10^6 exactly in 128 bits and
// rounded half to even, as printf rounds; very large values and NaN or infinity take to_chars.
char* FormatFixed6(char* p, char* end, double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    const bool negative = bits >> 63;
    const int exponent = static_cast<int>((bits >> 52) & 0x7FF);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (exponent == 0x7FF || std::fabs(v) >= 1e12)
        return std::to_chars(p, end, v, std::chars_format::fixed, 6).ptr;
    const std::uint64_t m = exponent ? (fraction | (std::uint64_t{1} << 52)) : fraction;
    const int e = exponent ? exponent - 1075 : -1074;
    std::uint64_t q;  // |v| * 10^6, rounded
    if (e >= 0) {
        q = (m << e) * 1000000;
    } else if (e <= -128) {
        q = 0;  // far below half a millionth
    } else {
        const int s = -e;
        const unsigned __int128 scaled = static_cast<unsigned __int128>(m) * 1000000u;
        q = static_cast<std::uint64_t>(scaled >> s);
        const unsigned __int128 rest = scaled & ((static_cast<unsigned __int128>(1) << s) - 1);
        const unsigned __int128 half = static_cast<unsigned __int128>(1) << (s - 1);
        if (rest > half || (rest == half && (q & 1))) ++q;
    }
    if (negative) *p++ = '-';
    p = std::to_chars(p, end, q / 1000000).ptr;
    *p++ = '.';
    std::uint64_t micro = q % 1000000;
    for (int i = 5; i >= 0; --i) {
        p[i] = static_cast<char>('0' + micro % 10);
        micro /= 10;
    }
    return p + 6;
}

// ",%.2f" with a decimal point whatever the process locale (the desktop program runs under the
// user's, where printf would write a decimal comma and split the field).
void AppendFixed2(std::string& out, double v) {
    out += ',';
    out += platform::FormatFixed(v, 2);
}

}  // namespace

int CsvTwoDigitYear(int year) {
    if (year > 2000) return year - 2000;  // a full year slipped in
    // Years of the 1900s keep their own two digits rather than turning negative.
    if (year >= 0 && year < 100) return year;
    return year - 100;
}

std::string FormatCsvHeader(const JobHeader& h, std::string_view versionText) {
    const int n = ClampCount(h.varCount);
    std::string out = "#,Stravik Job Data\n#\n";
    out.append("#,Helmscope version,").append(versionText).append("\n");
    out.append("#,Firmware Version,").append(h.firmwareVersion.str()).append("\n");
    out.append("#,FPGA Version,").append(h.fpgaVersion.str()).append("\n");
    out.append("#,SerialNumber,").append(h.serialNumber.str()).append("\n");
    out.append("#,JobType,").append(JobTypeFileWord(h.jobType));
    out.append("\n#,DialVariable,").append(h.dialName.str());
    AppendFixed2(out, h.dialMin);
    AppendFixed2(out, h.dialMax);
    out.append("\n");
    out.append("#,VariableList");
    for (int i = 0; i < n; ++i) out.append(",").append(std::to_string(h.variableList[i]));
    out.append("\n#,PalisorData");
    for (int i = 0; i < n; ++i) out.append(",").append(std::to_string(h.palisorData[i]));
    out.append("\n#,UnitList");
    for (int i = 0; i < n; ++i) out.append(",").append(h.units[i].str());
    out.append("\nDate,Time");
    for (int i = 0; i < n; ++i) out.append(",").append(h.names[i].str());
    out.append("\n");
    return ToCrLf(out);
}

std::size_t FormatCsvRecord(const Data& d, char* buf) {
    char* p = buf;
    char* const end = buf + kCsvRecordMaxLength;
    p = TwoDigits(p, d.tm.mon + 1);
    *p++ = '/';
    p = TwoDigits(p, d.tm.mday);
    *p++ = '/';
    p = TwoDigits(p, CsvTwoDigitYear(d.tm.year));
    *p++ = ',';
    p = TwoDigits(p, d.tm.hour);
    *p++ = ':';
    p = TwoDigits(p, d.tm.min);
    *p++ = ':';
    p = TwoDigits(p, d.tm.sec);
    *p++ = ',';
    const int n = ClampCount(d.count);
    for (int i = 0; i < n; ++i) {
        // Same digits as "%0.6f", without the locale and at a fraction of the cost.
        p = FormatFixed6(p, end, d.values[i]);
        *p++ = ',';
    }
    --p;  // the trailing comma goes
    *p++ = '\r';
    *p++ = '\n';
    return static_cast<std::size_t>(p - buf);
}

CCSVFile::~CCSVFile() {
    Close();
}

bool CCSVFile::Open(const std::string& path) {
    return OpenFile(path, false);
}

bool CCSVFile::Append(const std::string& path) {
    return OpenFile(path, true);
}

bool CCSVFile::OpenFile(const std::string& path, bool append) {
    Close();
    error_.clear();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error_ = FileErrorText(path, errno);
        return false;
    }
    // Lock before emptying, so that a file another writer holds is left alone.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        ::close(fd);
        error_ = code == EWOULDBLOCK ? path + ": the file is in use by another program"
                                     : FileErrorText(path, code);
        return false;
    }
    off_t length = 0;
    if (append) {
        struct stat st {};
        if (fstat(fd, &st) != 0) {
            error_ = FileErrorText(path, errno);
            ::close(fd);
            return false;
        }
        length = st.st_size;
    } else if (ftruncate(fd, 0) != 0) {
        error_ = FileErrorText(path, errno);
        ::close(fd);
        return false;
    }
    fd_ = fd;
    path_ = path;
    length_ = static_cast<std::size_t>(length);
    cutPending_ = false;
    headerWritten_ = length > 0;
    pendingHeader_.clear();
    return true;
}

bool CCSVFile::WriteAll(const char* data, std::size_t size) {
    if (fd_ < 0) {
        error_ = "The data file is not open.";
        return false;
    }
    if (cutPending_) {
        if (io_->Ftruncate(fd_, static_cast<off_t>(length_)) != 0) {
            error_ = FileErrorText(path_, errno);
            return false;
        }
        cutPending_ = false;
    }
    // Written at the end of the complete lines rather than at the file offset, so a failed
    // write's remains are overwritten even before the cut below succeeds.
    std::size_t written = 0;
    if (platform::PwriteAll(*io_, fd_, data, size, static_cast<off_t>(length_), &written)) {
        length_ += size;
        return true;
    }
    const int code = errno;
    error_ = FileErrorText(path_, code);
    // A piece of a line would be read back as a record, or glued to the next line: cut it off.
    if (written > 0) cutPending_ = io_->Ftruncate(fd_, static_cast<off_t>(length_)) != 0;
    errno = code;
    return false;
}

bool CCSVFile::WritePendingHeader() {
    if (pendingHeader_.empty()) return true;
    if (!WriteAll(pendingHeader_.data(), pendingHeader_.size())) return false;
    pendingHeader_.clear();
    headerWritten_ = true;
    return true;
}

bool CCSVFile::WriteHeader(const JobHeader& header) {
    if (fd_ < 0) return false;
    if (headerWritten_) return true;
    // A header given again while an earlier one waits replaces it: the newest describes the lines.
    pendingHeader_ = FormatCsvHeader(header, HelmscopeVersionText());
    return WritePendingHeader();
}

bool CCSVFile::WriteRecord(const Data& record) {
    if (!WritePendingHeader()) return false;
    char buf[kCsvRecordMaxLength];
    const std::size_t n = FormatCsvRecord(record, buf);
    return WriteAll(buf, n);
}

bool CCSVFile::WriteString(std::string_view text) {
    if (!WritePendingHeader()) return false;
    const std::string out = ToCrLf(text);
    return WriteAll(out.data(), out.size());
}

bool CCSVFile::WriteComment(std::string_view text) {
    std::string line = "##,";
    line.append(text);
    line += '\n';
    return WriteString(line);
}

void CCSVFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    headerWritten_ = false;
    pendingHeader_.clear();
    path_.clear();
}
