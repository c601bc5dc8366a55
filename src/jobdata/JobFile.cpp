/*
 * Reads and writes the job file. WalkRecord is a single visitor walk that fixes, per version, the
 * order of the job information strings, flags and type letter; EncodeJobArchive and
 * DecodeJobArchive run it with a writer or a reader and add the marker section from version 3 on.
 * ReadJobFile decodes the file at a path without locking it. CJobFile holds a locked descriptor
 * for its path, replaces the file through an atomic writer on Save, locks the new file, and
 * decodes from its descriptor on Read.
 */
#include "jobdata/JobFile.h"

#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/SystemError.h"

// Compares exact text in table order and returns the first match, or -1 when there is none.
int MarkerKindIndex(std::string_view name) {
    for (int k = 0; k < kMarkerKindCount; ++k)
        if (kMarkerKindNames[k] == name) return k;
    return -1;
}

namespace {

using J = JobInformation;
using StringMember = std::string J::*;

// Loose strings in file order, group by group; a group is stored from the version given.
struct Group {
    // The first version that stores the group: a version-5 file holds the groups marked 1, 2 and 5
    // but not lease, which is marked 6.
    std::int32_t since;
    std::vector<StringMember> strings;
};

// Built once, on first use. The list order is the file order, so lease sits after field even
// though only version 6 and later store it.
const std::vector<Group>& HeadGroups() {
    static const std::vector<Group> groups = {
        {1, {&J::client, &J::well, &J::field}},
        {6, {&J::lease}},
        {1, {&J::country, &J::typeOfOperation, &J::comments, &J::state}},
        {2, {&J::county, &J::serviceCompany}},
        {1,
         {&J::representative, &J::supervisor, &J::technician, &J::trainee, &J::operator1, &J::operator2,
          &J::operator3, &J::crew, &J::longitude, &J::latitude, &J::date}},
        {5, {&J::logoFile, &J::companyAddress}},
    };
    return groups;
}

// The completion, well and pressure-control lists are stored in every version; only the
// perforation list depends on the version (6 and later).
const std::vector<StringMember> kCompletion = {&J::tubingSize,   &J::casingSize,  &J::depthFrom,
                                               &J::rotaryTable,  &J::elevationKB, &J::elevationDF,
                                               &J::tubingHanger, &J::groundLevel};
const std::vector<StringMember> kPerforation = {&J::tubingCapacity, &J::endOfTubing, &J::topPerf,
                                                &J::bottomPerf, &J::casingCapacity};
const std::vector<StringMember> kWell = {
    &J::zeroTakenAt,      &J::swabValue,          &J::oilWell,       &J::gasWell,    &J::waterWell,
    &J::wellString,       &J::tubingHeadPressure, &J::h2s,           &J::fluidLevel, &J::co2,
    &J::aAnnulusPressure, &J::depthReached,       &J::truckNumber,   &J::lineSize,   &J::lineType,
    &J::lineCuts,         &J::timeWellOpened,     &J::timeWellClosed};
const std::vector<StringMember> kPressureControl = {&J::workingPressureRating,
                                                    &J::serviceType,
                                                    &J::pressureTestedTo,
                                                    &J::testMedium,
                                                    &J::recordBy,
                                                    &J::witnessBy};
// The five rig-type flags, each stored as a one-byte boolean.
constexpr bool J::*kFlags[] = {&J::land, &J::platform, &J::jackUp, &J::semiSub, &J::drillShip};

// One walk over the record in file order for both directions, so that writer and reader cannot
// disagree about the layout.
template <class Info, class Visit>
void WalkRecord(std::int32_t version, Info& info, Visit&& visit) {
    // Any change to the order of the steps below changes the layout in both directions and makes
    // files already written unreadable.
    for (const Group& g : HeadGroups())
        if (version >= g.since)
            for (StringMember m : g.strings) visit.String(info.*m);
    // Every cell of the spare table is visited, row by row, in the order its containers iterate;
    // the tool string below is visited the same way.
    for (auto& row : info.spareTable)
        for (auto& cell : row) visit.String(cell);
    for (StringMember m : kCompletion) visit.String(info.*m);
    if (version >= 6)
        for (StringMember m : kPerforation) visit.String(info.*m);
    for (auto& row : info.toolString)
        for (auto& cell : row) visit.String(cell);
    for (StringMember m : kWell) visit.String(info.*m);
    for (bool J::*f : kFlags) visit.Flag(info.*f);
    visit.Byte(info.letterCode);
    for (StringMember m : kPressureControl) visit.String(info.*m);
}

// Takes const references, so WalkRecord can run over a const record for writing, while ReadVisit
// assigns through non-const ones.
struct WriteVisit {
    CArchiveWriter& out;
    void String(const std::string& s) { out.WriteString(s); }
    void Flag(bool b) { out.WriteBool(b); }
    void Byte(std::uint8_t v) { out.WriteByte(v); }
};

struct ReadVisit {
    CArchiveReader& in;
    void String(std::string& s) { s = in.ReadString("a job information text"); }
    void Flag(bool& b) { b = in.ReadBool("a job information flag"); }
    void Byte(std::uint8_t& v) { v = in.ReadByte("the job type letter"); }
};

}  // namespace

// Starts with the version. Versions up to 2 end after the record. Later versions add the tag, the
// count of kinds, and for each kind its name as a wide string, the number of times and each time
// as 64 bits.
std::string EncodeJobArchive(const JobInformation& info, const MarkerLists& markers, std::int32_t version) {
    CArchiveWriter out;
    out.WriteInt32(version);
    WriteVisit visit{out};
    WalkRecord(version, info, visit);
    if (version <= 2) return out.Take();
    out.WriteUInt32(kMarkerSectionTag);
    out.WriteInt32(kMarkerKindCount);
    for (int k = 0; k < kMarkerKindCount; ++k) {
        out.WriteString(kMarkerKindNames[k]);
        out.WriteInt32(static_cast<std::int32_t>(markers.times[k].size()));
        for (std::int64_t t : markers.times[k]) out.WriteInt64(t);
    }
    return out.Take();
}

std::int32_t DecodeJobArchive(CArchiveReader& in, JobInformation& info, MarkerLists& markers) {
    const std::int32_t version = in.ReadInt32("the version number");
    if (version < kJobFileOldestVersion || version > kJobFileVersion)
        throw ArchiveError("The job file has version " + std::to_string(version) +
                           ", which this program cannot read (versions 1 to " +
                           std::to_string(kJobFileVersion) + ").");
    // Decoding fills copies and assigns them only at the end, so a throw anywhere leaves the
    // caller's info and markers unchanged.
    JobInformation newInfo = info;
    ReadVisit visit{in};
    WalkRecord(version, newInfo, visit);
    MarkerLists newMarkers = markers;
    // The marker section is read only for version 3 or later when at least 4 bytes are left and
    // the tag matches. Otherwise the marker lists keep the values they came in with.
    if (version > 2 && in.Remaining() >= 4 && in.ReadUInt32("the marker section tag") == kMarkerSectionTag) {
        const std::int32_t lists = in.ReadInt32("the number of marker lists");
        if (lists < 0)
            throw ArchiveError("The job file is damaged: it claims a negative number of marker lists.");
        for (std::int32_t i = 0; i < lists; ++i) {
            const std::string name = in.ReadString("a marker kind name");
            const std::int32_t n = in.ReadInt32("the number of marker times");
            // A negative count is refused, and a count above bytes-left / 8 is refused before
            // reserve, so a damaged count cannot cause a huge allocation.
            if (n < 0 || static_cast<std::uint64_t>(n) > in.Remaining() / 8)
                throw ArchiveError("The job file is damaged: the marker list \"" + name + "\" claims " +
                                   std::to_string(n) + " times but only " + std::to_string(in.Remaining()) +
                                   " bytes are left.");
            const int kind = MarkerKindIndex(name);
            std::vector<std::int64_t> times;
            times.reserve(static_cast<std::size_t>(n));
            for (std::int32_t j = 0; j < n; ++j) times.push_back(in.ReadInt64("a marker time"));
            // The times of an unknown kind are still read, which keeps the position right. A kind
            // named twice ends with its later list.
            if (kind >= 0) newMarkers.times[kind] = std::move(times);  // unknown kinds are dropped
        }
    }
    info = std::move(newInfo);
    markers = std::move(newMarkers);
    return version;
}

std::string FileErrorText(const std::string& path, int code) {
    return path + ": " + platform::SystemErrorText(code);
}

// O_NONBLOCK lets a FIFO at the path reach the S_ISREG check instead of blocking the open. The
// descriptor is closed on every path out, and version is set only on success.
bool ReadJobFile(const std::string& path, JobInformation& info, MarkerLists& markers, std::int32_t* version,
                 std::string* error) {
    // Non-blocking, so that a FIFO standing at the path is refused below instead of hanging here.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (error) *error = FileErrorText(path, errno);
        return false;
    }
    struct stat st {};
    bool ok = false;
    if (fstat(fd, &st) != 0) {
        if (error) *error = FileErrorText(path, errno);
    } else if (!S_ISREG(st.st_mode)) {
        if (error) *error = path + ": not a regular file";
    } else {
        try {
            CArchiveReader in(fd, static_cast<std::uint64_t>(st.st_size));
            const std::int32_t v = DecodeJobArchive(in, info, markers);
            if (version) *version = v;
            ok = true;
        } catch (const ArchiveError& e) {
            if (error) *error = path + ": " + e.what();
        }
    }
    ::close(fd);
    return ok;
}

CJobFile::~CJobFile() {
    Close();
}

// Always returns false, so callers can return its result directly.
bool CJobFile::Fail(std::string text) {
    error_ = std::move(text);
    return false;
}

namespace {

// Opens path read-write and takes the exclusive lock; -1 with errno set (EWOULDBLOCK: held).
int OpenAndLock(const std::string& path) {
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting. errno is saved
    // around close so the caller still sees the flock error.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        ::close(fd);
        errno = code;
        return -1;
    }
    return fd;
}

std::string LockErrorText(const std::string& path, int code) {
    if (code == EWOULDBLOCK) return path + ": the file is in use by another program";
    return FileErrorText(path, code);
}

}  // namespace

// The current file is closed first, so a failed Take leaves the object closed. A missing file when
// mustExist is false succeeds with fd_ at -1 and the path kept, and the first Save then creates
// the file.
bool CJobFile::Take(const std::string& path, bool mustExist) {
    Close();
    error_.clear();
    const int fd = OpenAndLock(path);
    if (fd < 0 && (errno != ENOENT || mustExist)) return Fail(LockErrorText(path, errno));
    fd_ = fd;
    path_ = path;
    return true;
}

bool CJobFile::Create(const std::string& path) {
    return Take(path, false);
}

bool CJobFile::Open(const std::string& path, bool createIfMissing) {
    return Take(path, !createIfMissing);
}

// Returns 0 when there is no descriptor or fstat fails.
std::uint64_t CJobFile::Size() const {
    struct stat st {};
    if (fd_ < 0 || fstat(fd_, &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

bool CJobFile::Save(const JobInformation& info, const MarkerLists& markers) {
    if (path_.empty()) return Fail("The job file is not open.");
    const std::string bytes = EncodeJobArchive(info, markers);
    // The job file keeps the earlier file's rights, else the usual ones.
    struct stat st {};
    // Takes the permission bits of the held file, or 0644 when no file has been made yet.
    const unsigned mode = fd_ >= 0 && fstat(fd_, &st) == 0 ? (st.st_mode & 07777) : 0644;
    platform::AtomicFileWriter writer(*io_);
    platform::ErrorRecord error;
    // Open, Write and Commit run in order and stop at the first failure, whose error code goes
    // into the message.
    if (!writer.Open(path_, error, mode) || !writer.Write(bytes, error) || !writer.Commit(error))
        return Fail(FileErrorText(path_, error.code));
    // The path now names the new file: hold and lock that one instead of the replaced one.
    const int now = OpenAndLock(path_);
    if (now < 0) {
        const int code = errno;
        // The path is copied because Close clears path_. When relocking fails the whole object is
        // closed.
        const std::string path = path_;
        Close();
        return Fail(LockErrorText(path, code));
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = now;
    return true;
}

bool CJobFile::Read(JobInformation& info, MarkerLists& markers, std::int32_t* version) {
    if (path_.empty()) return Fail("The job file is not open.");
    if (fd_ < 0) return Fail(path_ + ": the job file has not been saved yet.");
    try {
        // The reader reads by position with pread from offset 0, taking its size from fstat on the
        // held descriptor.
        CArchiveReader in(fd_, Size());
        const std::int32_t v = DecodeJobArchive(in, info, markers);
        if (version) *version = v;
        return true;
    } catch (const ArchiveError& e) {
        return Fail(path_ + ": " + e.what());
    }
}

// Clearing path_ makes IsOpen false; error_ is left as it was.
void CJobFile::Close() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    fd_ = -1;
    path_.clear();
}
