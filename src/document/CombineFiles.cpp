#include "document/CombineFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

#include "document/JobOutputs.h"
#include "link/LoggerProtocol.h"
#include "platform/AtomicFile.h"
#include "platform/SystemError.h"

namespace fs = std::filesystem;
using Field = CombineResult::Field;

namespace {

// Read/write blocks where the kernel cannot copy between the files itself.
constexpr std::size_t kBlockSize = std::size_t{1} << 20;
// The copy goes in chunks of this size, each one's write to disk started as soon as it is copied.
constexpr off_t kWriteBehindChunk = off_t{32} << 20;

// "%s" replaced by one argument.
std::string Format1(const std::string& pattern, const std::string& arg) {
    std::string out = pattern;
    if (const auto at = out.find("%s"); at != std::string::npos) out.replace(at, 2, arg);
    return out;
}

std::string ErrorDetails(int error) {
    return ". Error details: " + platform::SystemErrorText(error);
}

// A file descriptor closed on every path.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes; the error of close (a deferred write failure), or 0.
    int Close() {
        if (fd_ < 0) return 0;
        const int r = ::close(fd_);
        fd_ = -1;
        return r == 0 ? 0 : errno;
    }

private:
    int fd_;
};

// Writes a copy's output to disk while the copy goes on: each chunk's write is started as soon as
// it is appended (without waiting), and the write of the chunk before it is waited for, so at
// most two chunks wait to be written and the final fsync finds little left. The copy runs at the
// disk's pace instead of filling the page cache and then waiting for all of it at once.
class WriteBehind {
public:
    explicit WriteBehind(int fd) : fd_(fd) {}
    // The output now holds `end` bytes. 0, or the error of a write to disk: it must fail the copy,
    // since waiting here takes the error that a later fsync would otherwise report.
    int Appended(off_t end) {
        if (!enabled_ || end - started_ < kWriteBehindChunk) return 0;
        if (::sync_file_range(fd_, started_, end - started_, SYNC_FILE_RANGE_WRITE) != 0) return Failed();
        if (started_ > waited_ && ::sync_file_range(fd_, waited_, started_ - waited_,
                                                    SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                                        SYNC_FILE_RANGE_WAIT_AFTER) != 0)
            return Failed();
        waited_ = started_;
        started_ = end;
        return 0;
    }

private:
    int Failed() {
        const int e = errno;
        // A file (system) without it: the final fsync writes everything, as without this class.
        if (e == EINVAL || e == ENOSYS || e == ESPIPE || e == EOPNOTSUPP) {
            enabled_ = false;
            return 0;
        }
        return e;
    }
    int fd_;
    bool enabled_ = true;
    off_t started_ = 0;  // write started up to here
    off_t waited_ = 0;   // written up to here
};

// Appends the rest of `in` to `out` (which holds `end` bytes) through a buffer of kBlockSize; 0
// or the error.
int CopyThroughBuffer(int in, int out, off_t& end, WriteBehind& behind) {
    std::vector<char> block(kBlockSize);
    for (;;) {
        const ssize_t n = ::read(in, block.data(), block.size());
        if (n == 0) return 0;
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, block.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            done += w;
            end += w;
        }
        if (const int e = behind.Appended(end)) return e;
    }
}

// Appends everything readable from `in` to `out` (which holds `end` bytes); 0 or the error. The
// kernel copies between the files itself where it can (no copy through this process, block
// sharing on file systems that have it); where it cannot (another file system on older kernels,
// pipes, special files), the copy goes through a large buffer from where the kernel stopped.
int CopyBlocks(int in, int out, off_t& end, WriteBehind& behind) {
    bool copied = false;
    for (;;) {
        const ssize_t n =
            ::copy_file_range(in, nullptr, out, nullptr, static_cast<std::size_t>(kWriteBehindChunk), 0);
        // Nothing at the first call may also be a file whose size the kernel does not know: a read
        // tells.
        if (n == 0) return copied ? 0 : CopyThroughBuffer(in, out, end, behind);
        if (n > 0) {
            copied = true;
            end += n;
            if (const int e = behind.Appended(end)) return e;
            continue;
        }
        if (errno == EINTR) continue;
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF ||
            errno == EPERM || errno == ETXTBSY)
            return CopyThroughBuffer(in, out, end, behind);
        return errno;
    }
}

// The access rights of a file (the combined file takes those of the file it starts from).
std::optional<unsigned> ModeOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<unsigned>(st.st_mode & 07777);
}

// Copies all of `from` into the writer's temporary file; 0 or the error.
int CopyInto(const std::string& from, platform::AtomicFileWriter& writer) {
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid()) return errno;
    off_t end = 0;
    WriteBehind behind(writer.Fd());
    return CopyBlocks(in.get(), writer.Fd(), end, behind);
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace

std::string CombinedDestinationName(const std::string& first) {
    const fs::path p(first);
    const std::string ext = p.extension().string();
    if (ext.empty()) return first + "-combined";
    return first.substr(0, first.size() - ext.size()) + "-combined" + ext;
}

std::string DataFileOf(const std::string& path) {
    fs::path p(path);
    p.replace_extension(".csv");
    return p.string();
}

std::optional<std::int64_t> FirstDataLineTime(std::istream& in) {
    // A line is kept up to a bound: a file with a line of hundreds of megabytes must not be held
    // in memory to find the first record. A data line is far shorter than the bound. Lines end
    // at LF, CR LF or a lone CR, as everywhere else data is read.
    constexpr std::size_t kMaxLine = 64 * 1024;
    std::streambuf* buffer = in.rdbuf();
    if (!buffer) return std::nullopt;
    std::string line;
    bool tooLong = false;
    bool skipping = false;  // a line that does not start with a digit is read past, not kept
    for (;;) {
        const int c = buffer->sbumpc();
        const bool end = c == std::char_traits<char>::eof() || c == '\n' || c == '\r';
        if (!end) {
            if (skipping) continue;
            if (line.empty() && (c < '0' || c > '9')) {
                skipping = true;
            } else if (line.size() < kMaxLine) {
                line.push_back(static_cast<char>(c));
            } else {
                tooLong = true;
            }
            continue;
        }
        if (c == '\r' && buffer->sgetc() == '\n') buffer->sbumpc();
        if (!line.empty()) {
            if (tooLong) return std::nullopt;  // no data line is that long
            DataLineParser parser;
            Data record;
            // A line that starts with a digit but holds no time counts like a missing line.
            if (!parser.Parse(line, record) || record.time == 0) return std::nullopt;
            return record.time;
        }
        if (c == std::char_traits<char>::eof()) return std::nullopt;
        skipping = false;
    }
}

std::optional<std::int64_t> FirstDataLineTime(const std::string& dataFile) {
    std::ifstream in(dataFile, std::ios::binary);
    if (!in) return std::nullopt;
    return FirstDataLineTime(in);
}

namespace {

// What a valid request reads and writes; a refused one says why and where the focus goes.
struct CombinePlan {
    Field focus = Field::None;
    std::string refusal;  // empty: valid
    bool firstIsJob = false;
    std::string firstData, secondData, destData;
    bool replaces = false;
};

CombinePlan PlanCombine(const CombineRequest& request) {
    CombinePlan plan;
    auto refuse = [&](Field focus, std::string text) {
        plan.focus = focus;
        plan.refusal = std::move(text);
        return plan;
    };
    if (request.first.empty()) return refuse(Field::First, "Please select a file to combine");
    if (request.second.empty()) return refuse(Field::Second, "Please select a file to combine");
    if (!Exists(request.first)) return refuse(Field::First, Format1("File %s does not exist", request.first));
    if (!Exists(request.second))
        return refuse(Field::Second, Format1("File %s does not exist", request.second));
    if (request.destination.empty()) return refuse(Field::Destination, "Please select a destination file");

    plan.firstIsJob = fs::path(request.first).extension() == ".tdg";
    plan.firstData = plan.firstIsJob ? DataFileOf(request.first) : request.first;
    if (!Exists(plan.firstData))
        return refuse(Field::First,
                      Format1("Cannot find data file %s for the first file to combine", request.first));
    const bool secondIsJob = fs::path(request.second).extension() == ".tdg";
    plan.secondData = secondIsJob ? DataFileOf(request.second) : request.second;
    if (!Exists(plan.secondData))
        return refuse(Field::Second,
                      Format1("Cannot find data file %s for the second file to combine", request.second));

    plan.destData = DataFileOf(request.destination);
    // Writing onto one of the inputs would destroy it.
    for (const std::string* input : std::initializer_list<const std::string*>{
             &request.first, &request.second, &plan.firstData, &plan.secondData})
        if (SameFile(*input, request.destination) || SameFile(*input, plan.destData))
            return refuse(Field::Destination,
                          "The destination must be a different file from the files to combine");

    // With a data file first only the destination's data file is written, so only that one is
    // replaced; a job file first also writes the destination itself.
    plan.replaces = Exists(plan.destData) || (plan.firstIsJob && Exists(request.destination));
    return plan;
}

}  // namespace

bool CombineReplacesDestination(const CombineRequest& request) {
    const CombinePlan plan = PlanCombine(request);
    return plan.refusal.empty() && plan.replaces;
}

CombineResult CombineFiles(const CombineRequest& request, platform::IUiHost& ui) {
    CombineResult result;
    auto fail = [&](Field focus, std::string text) {
        result.focus = focus;
        result.message = std::move(text);
        ui.Show(result.message, platform::MsgIcon::Error);
        return result;
    };

    const CombinePlan plan = PlanCombine(request);
    if (!plan.refusal.empty()) return fail(plan.focus, plan.refusal);
    const bool firstIsJob = plan.firstIsJob;
    const std::string& firstData = plan.firstData;
    const std::string& secondData = plan.secondData;
    const std::string& destData = plan.destData;
    if (plan.replaces && !request.overwriteConfirmed &&
        ui.Ask("Destination file already exists. Do you want to overwrite?", platform::MsgButtons::YesNo,
               platform::MsgIcon::Question) != platform::MsgAnswer::Yes) {
        result.declined = true;
        return result;
    }

    // Order by the first data line; a file without one counts as starting now.
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    const std::string* earlier = &firstData;
    const std::string* later = &secondData;
    Field earlierField = Field::First, laterField = Field::Second;
    if (FirstDataLineTime(secondData).value_or(now) < FirstDataLineTime(firstData).value_or(now)) {
        std::swap(earlier, later);
        std::swap(earlierField, laterField);
    }

    Fd in1(::open(earlier->c_str(), O_RDONLY | O_CLOEXEC));
    if (!in1.valid())
        return fail(earlierField,
                    Format1("There was an error opening file: %s", *earlier) + ErrorDetails(errno));
    Fd in2(::open(later->c_str(), O_RDONLY | O_CLOEXEC));
    if (!in2.valid())
        return fail(laterField, Format1("There was an error opening file: %s", *later) + ErrorDetails(errno));

    // The combined data, and the first job's information that goes with it, are written beside
    // the destination and take its names only when complete: a failure at any step leaves the
    // destination as it was and no temporary file behind.
    platform::AtomicFileWriter data;
    platform::ErrorRecord werror;
    if (!data.Open(destData, werror, ModeOf(firstData)))
        return fail(Field::None,
                    "Could not create temporary file to combine the primary and secondary files" +
                        ErrorDetails(werror.code));
    off_t end = 0;
    WriteBehind behind(data.Fd());
    int error = CopyBlocks(in1.get(), data.Fd(), end, behind);
    if (error == 0) error = CopyBlocks(in2.get(), data.Fd(), end, behind);
    if (error != 0)
        return fail(Field::None, "Error occurred while writing the temporary file " + data.TempPath() +
                                     ErrorDetails(error));
    const bool copiesJob = firstIsJob && destData != request.destination;
    platform::AtomicFileWriter job;
    if (copiesJob) {
        if (!job.Open(request.destination, werror, ModeOf(request.first)))
            return fail(Field::Destination, "Could not create destination file. Error details: " +
                                                platform::SystemErrorText(werror.code));
        if (const int e = CopyInto(request.first, job))
            return fail(Field::Destination,
                        "Could not create destination file. Error details: " + platform::SystemErrorText(e));
    }
    if (!data.Commit(werror))
        return fail(Field::Destination, "Error occurred while " +
                                            Format1("Could not open destination file %s", destData) +
                                            ". Error details: " + platform::SystemErrorText(werror.code));
    if (copiesJob && !job.Commit(werror))
        return fail(Field::Destination, "Could not create destination file. Error details: " +
                                            platform::SystemErrorText(werror.code));

    result.ok = true;
    result.destinationData = destData;
    // The file the user finds: the job file copied from the first one, or else the combined data.
    result.message =
        Format1("Files have been combined into: %s", firstIsJob ? request.destination : destData);
    ui.Show(result.message, platform::MsgIcon::Information);
    return result;
}
