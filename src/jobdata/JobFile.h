#pragma once
// The job file (".tdg"): job information and the wellbore marker times of one job day, as a
// binary archive. CJobFile is the open file that the acquisition keeps and rewrites.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "jobdata/JobArchive.h"
#include "jobdata/JobInformation.h"
#include "platform/FileIo.h"

inline constexpr std::int32_t kJobFileVersion = 7;  // the version this program writes
inline constexpr std::int32_t kJobFileOldestVersion = 1;
inline constexpr std::uint32_t kMarkerSectionTag = 0xFA4422AB;

inline constexpr int kMarkerKindCount = 11;
// The wellbore marker kinds, in the order the job file stores them.
inline constexpr std::array<std::string_view, kMarkerKindCount> kMarkerKindNames = {"collar",
                                                                                    "cross over",
                                                                                    "gas lift mandrel",
                                                                                    "valve",
                                                                                    "safety valve",
                                                                                    "nipple",
                                                                                    "landing nipple",
                                                                                    "ported nipple",
                                                                                    "production packer",
                                                                                    "sliding side door",
                                                                                    "wireline entry guide"};

// Index of a kind name (exact text), -1 when it is none of the eleven.
int MarkerKindIndex(std::string_view name);

// The marker times of each kind, in the order of kMarkerKindNames.
struct MarkerLists {
    std::array<std::vector<std::int64_t>, kMarkerKindCount> times;
    friend bool operator==(const MarkerLists&, const MarkerLists&) = default;
};

// The archive bytes of a job file. The program writes kJobFileVersion; an older version leaves out
// what that version did not hold (used to produce files of older programs for tests).
std::string EncodeJobArchive(const JobInformation& info, const MarkerLists& markers,
                             std::int32_t version = kJobFileVersion);

// Reads a job archive into info and markers. Fields that the file's version does not hold keep
// their values, and so do the lists of kinds the file does not name; a list of a kind the file
// names is replaced. Nothing changes when reading fails. Returns the file's version; throws
// ArchiveError (truncated or damaged input, unsupported version).
std::int32_t DecodeJobArchive(CArchiveReader& in, JobInformation& info, MarkerLists& markers);

// Reads the job file at path (without taking it from its owner). False with error text on
// failure; version receives the file's version.
bool ReadJobFile(const std::string& path, JobInformation& info, MarkerLists& markers, std::int32_t* version,
                 std::string* error);

// "<path>: <system text>" for a failed file operation.
std::string FileErrorText(const std::string& path, int code);

// The open job file of an acquisition. The file at the path is held open and locked (flock,
// exclusive) so that a second program that plays by the same rules cannot write it while we hold
// it. It is only ever replaced whole: Save writes a temporary file beside it and renames it onto
// the path, so a failed save (a full disk) leaves the earlier file as it was, never a half-written
// or empty one, and the new file is then held and locked in its place.
class CJobFile {
public:
    CJobFile() = default;
    ~CJobFile();
    CJobFile(const CJobFile&) = delete;
    CJobFile& operator=(const CJobFile&) = delete;

    // Takes the path for a new archive: an existing file is locked (and refused when another
    // program holds it) but kept until the first Save replaces it; a missing one is made by Save.
    bool Create(const std::string& path);
    // Opens an existing file without changing it (when asked to, a missing file is taken as by
    // Create and made by the first Save).
    bool Open(const std::string& path, bool createIfMissing = false);
    bool IsOpen() const { return !path_.empty(); }
    const std::string& Path() const { return path_; }
    // Size of the file on disk in bytes (0 when closed, not made yet or unknown).
    std::uint64_t Size() const;

    // The system calls the save goes through (tests fail them); the real ones by default.
    void SetFileIo(platform::FileIo* io) { io_ = io ? io : &platform::SystemFileIo(); }

    // Replaces the file with the whole archive (temporary file, fsync, rename).
    bool Save(const JobInformation& info, const MarkerLists& markers);
    // Reads the archive from offset 0 (see DecodeJobArchive).
    bool Read(JobInformation& info, MarkerLists& markers, std::int32_t* version = nullptr);
    void Close();

    const std::string& ErrorText() const { return error_; }

private:
    bool Take(const std::string& path, bool mustExist);
    bool Fail(std::string text);

    int fd_ = -1;  // the file at path_, locked; -1 until the first save makes a missing file
    platform::FileIo* io_ = &platform::SystemFileIo();
    std::string path_;
    std::string error_;
};
