// The data file and the job file on a disk that fills up and frees again, through the file
// writers' system-call seam: every line on disk whole or not at all, the header first, a job file
// replaced whole or left as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "jobdata/CsvFile.h"
#include "jobdata/JobFile.h"
#include "platform/FileIo.h"
#include "support/TempDir.h"

namespace {

// A disk with a byte budget: a write takes what is left of it (a short write) and then fails with
// ENOSPC, as a filling disk does. chunk > 0 also cuts every write to that many bytes.
class FillingDisk : public platform::FileIo {
public:
    long long budget = -1;  // bytes still accepted; -1: no limit
    std::size_t chunk = 0;
    bool failTruncate = false;
    int fsyncError = 0;

    ssize_t Pwrite(int fd, const void* data, std::size_t size, off_t offset) override {
        if (chunk > 0 && size > chunk) size = chunk;
        if (budget >= 0) {
            if (budget == 0) {
                errno = ENOSPC;
                return -1;
            }
            if (static_cast<long long>(size) > budget) size = static_cast<std::size_t>(budget);
            budget -= static_cast<long long>(size);
        }
        return FileIo::Pwrite(fd, data, size, offset);
    }
    int Ftruncate(int fd, off_t length) override {
        if (failTruncate) {
            errno = EIO;
            return -1;
        }
        return FileIo::Ftruncate(fd, length);
    }
    int Fsync(int fd) override {
        if (fsyncError) {
            errno = fsyncError;
            return -1;
        }
        return FileIo::Fsync(fd);
    }
};

JobHeader Header() {
    JobHeader h;
    h.varCount = 2;
    h.names[0] = "Pressure";
    h.names[1] = "Rate";
    h.units[0] = "psi";
    h.units[1] = "bpm";
    h.serialNumber = "SN-1042";
    return h;
}

Data Record(int sec, double a, double b) {
    Data d;
    d.tm.year = 126;
    d.tm.mon = 3;
    d.tm.mday = 7;
    d.tm.hour = 9;
    d.tm.min = 30;
    d.tm.sec = sec;
    d.values[d.count++] = a;
    d.values[d.count++] = b;
    return d;
}

std::string Line(const Data& d) {
    char buf[kCsvRecordMaxLength];
    return std::string(buf, FormatCsvRecord(d, buf));
}

std::string HeaderText() {
    return FormatCsvHeader(Header(), HelmscopeVersionText());
}

}  // namespace

// A record that fails part-way is cut off, so the next one starts a line of its own, and a disk
// that stays full never leaves half a record at the end. Short writes that do go through are
// joined into whole lines.
TEST(DataFileOnFullDisk, EveryLineIsWholeOrAbsent) {
    struct Case {
        const char* name;
        long long budgetAfterFirst;  // bytes the disk takes after the header and the first line
        std::size_t chunk;
        bool failTruncate;  // the cut itself fails at first: the next line still overwrites the piece
        bool freedAgain;
    };
    const Case cases[] = {
        {"fills mid-line, frees again", 10, 0, false, true},
        {"fills mid-line, stays full", 10, 0, false, false},
        {"full before the line", 0, 0, false, true},
        {"one byte per write", -1, 1, false, true},
        {"cut fails, frees again", 10, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        FillingDisk disk;
        CCSVFile f;
        f.SetFileIo(&disk);
        ASSERT_TRUE(f.Open(dir.File("a.csv")));
        ASSERT_TRUE(f.WriteHeader(Header()));
        const Data first = Record(1, 1234.5, 0.01), second = Record(2, 7412.25, 3.5),
                   third = Record(3, 15.0, 2.0);
        ASSERT_TRUE(f.WriteRecord(first));
        std::string expected = HeaderText() + Line(first);

        disk.chunk = c.chunk;
        disk.budget = c.budgetAfterFirst;
        disk.failTruncate = c.failTruncate;
        const bool secondWritten = f.WriteRecord(second);
        EXPECT_EQ(secondWritten, c.budgetAfterFirst < 0);
        if (secondWritten) {
            expected += Line(second);
        } else {
            EXPECT_NE(f.ErrorText().find("No space left"), std::string::npos) << f.ErrorText();
            if (!c.failTruncate) {
                EXPECT_EQ(ReadFileBytes(f.Path()), expected) << "the piece is cut off at once";
            }
        }
        disk.failTruncate = false;
        if (c.freedAgain) {
            disk.budget = -1;
            ASSERT_TRUE(f.WriteRecord(third)) << f.ErrorText();
            expected += Line(third);
        } else {
            EXPECT_FALSE(f.WriteRecord(third));
        }
        EXPECT_EQ(ReadFileBytes(f.Path()), expected);
    }
}

// A header that could not be written is not taken as written: it is tried again before the next
// record, and no record reaches the file before it.
TEST(DataFileOnFullDisk, HeaderIsWrittenBeforeAnyRecord) {
    TempDir dir;
    FillingDisk disk;
    CCSVFile f;
    f.SetFileIo(&disk);
    ASSERT_TRUE(f.Open(dir.File("a.csv")));
    disk.budget = 40;  // part of the header block
    EXPECT_FALSE(f.WriteHeader(Header()));
    EXPECT_FALSE(f.HeaderWritten());
    EXPECT_EQ(ReadFileBytes(f.Path()), "");
    EXPECT_FALSE(f.WriteRecord(Record(1, 1, 2))) << "no record before the header";
    EXPECT_FALSE(f.WriteComment("note"));
    EXPECT_EQ(ReadFileBytes(f.Path()), "");

    disk.budget = -1;
    ASSERT_TRUE(f.WriteRecord(Record(2, 3, 4))) << f.ErrorText();
    EXPECT_TRUE(f.HeaderWritten());
    EXPECT_TRUE(f.WriteHeader(Header())) << "a header given again is not repeated";
    ASSERT_TRUE(f.WriteComment("note"));
    EXPECT_EQ(ReadFileBytes(f.Path()), HeaderText() + Line(Record(2, 3, 4)) + "##,note\r\n");
}

// A failed save (full disk while writing, failed fsync) leaves the earlier job file exactly as it
// was, and no temporary file behind; a first save that fails leaves no file at all (never a 0-byte
// job file that cannot be read).
TEST(JobFileOnFullDisk, FailedSaveKeepsTheEarlierFile) {
    JobInformation before, after;
    before.client = "Before";
    after.client = std::string(5000, 'A');
    MarkerLists markers;
    markers.times[2] = {1700000000};
    struct Case {
        const char* name;
        long long budget;
        int fsyncError;
    };
    for (const Case& c :
         {Case{"full while writing", 100, 0}, Case{"full at once", 0, 0}, Case{"fsync fails", -1, EIO}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.File("04072026.tdg");
        FillingDisk disk;
        {
            CJobFile first;
            first.SetFileIo(&disk);
            ASSERT_TRUE(first.Create(path));
            disk.budget = c.budget;
            disk.fsyncError = c.fsyncError;
            EXPECT_FALSE(first.Save(before, markers));
            EXPECT_FALSE(first.ErrorText().empty());
            EXPECT_FALSE(std::filesystem::exists(path)) << "no empty job file";
        }
        disk.budget = -1;
        disk.fsyncError = 0;
        CJobFile f;
        f.SetFileIo(&disk);
        ASSERT_TRUE(f.Create(path));
        ASSERT_TRUE(f.Save(before, markers)) << f.ErrorText();
        const std::string saved = ReadFileBytes(path);
        disk.budget = c.budget;
        disk.fsyncError = c.fsyncError;
        EXPECT_FALSE(f.Save(after, markers));
        EXPECT_EQ(ReadFileBytes(path), saved);
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"04072026.tdg"}) << "no temporary file left";
        // Still held: the next save goes through, and a second writer is still refused.
        disk.budget = -1;
        disk.fsyncError = 0;
        ASSERT_TRUE(f.Save(after, markers)) << f.ErrorText();
        JobInformation back;
        MarkerLists backMarkers;
        std::string error;
        ASSERT_TRUE(ReadJobFile(path, back, backMarkers, nullptr, &error)) << error;
        EXPECT_EQ(back.client, after.client);
        CJobFile second;
        EXPECT_FALSE(second.Create(path));
    }
}
