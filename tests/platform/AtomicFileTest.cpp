// The one writer that replaces a file: the target holds the old bytes or the new ones, never a
// mixture, whatever step fails (a full disk, a folder that cannot take a file, a kill before the
// rename), and no temporary file is left behind by a failure that the process lived through.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "platform/AtomicFile.h"
#include "support/TempDir.h"

namespace {

// Reads the whole file as bytes for exact comparison.
std::string ReadAll(const std::string& path) {
    return ReadFileBytes(path);
}

// Counts every entry in the folder, so a temporary file left beside the target would show up.
std::size_t FilesIn(const std::string& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

// Fails one system call the way a full disk does.
class FullDisk : public platform::FileIo {
public:
    // Chooses the one call that fails; each other call goes through to the real FileIo.
    enum class Step { kWrite, kShortWrite, kFsync, kRename };
    explicit FullDisk(Step s) : step(s) {}
    ssize_t Pwrite(int fd, const void* data, std::size_t size, off_t offset) override {
        // The comma expression sets errno to ENOSPC and returns -1, as a failed pwrite does.
        if (step == Step::kWrite) return errno = ENOSPC, -1;
        // The first write at offset 0 stores half the bytes; any write at a later offset fails.
        // With 10000 bytes, 5000 land and a write at offset 5000 gets ENOSPC.
        if (step == Step::kShortWrite) {
            if (offset > 0) return errno = ENOSPC, -1;
            return FileIo::Pwrite(fd, data, size / 2, offset);
        }
        return FileIo::Pwrite(fd, data, size, offset);
    }
    // A failed fsync reports EIO.
    int Fsync(int fd) override { return step == Step::kFsync ? (errno = EIO, -1) : FileIo::Fsync(fd); }
    int Rename(const char* a, const char* b) override {
        // EXDEV is rename's answer when source and target are on different file systems.
        return step == Step::kRename ? (errno = EXDEV, -1) : FileIo::Rename(a, b);
    }
    Step step;
};

TEST(AtomicFileWriter, ReplacesTheFileAndKeepsItsRights) {
    TempDir dir;
    const std::string path = dir.File("report.docx");
    { std::ofstream(path) << "old"; }
    ::chmod(path.c_str(), 0640);
    platform::AtomicFileWriter w;
    platform::ErrorRecord error;
    ASSERT_TRUE(w.Open(path, error)) << error.message;
    ASSERT_TRUE(w.Write("new ", error));
    ASSERT_TRUE(w.Write("contents", error));
    // Written bytes go elsewhere until Commit; the target still reads "old".
    EXPECT_EQ(ReadAll(path), "old");  // untouched until the commit
    ASSERT_TRUE(w.Commit(error)) << error.message;
    EXPECT_EQ(ReadAll(path), "new contents");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // One file only: the temporary is gone after the commit.
    EXPECT_EQ(FilesIn(dir.str()), 1u);
    // A given mode wins over the old file's.
    ASSERT_EQ(platform::WriteFileAtomically(path, "secret", 0600u), 0);
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(AtomicFileWriter, EveryFailedStepLeavesTheOldFileAndNoTemporary) {
    using Step = FullDisk::Step;
    // One fresh folder and writer for each failing step.
    for (const Step step : {Step::kWrite, Step::kShortWrite, Step::kFsync, Step::kRename}) {
        SCOPED_TRACE(static_cast<int>(step));
        TempDir dir;
        const std::string path = dir.File("a.pdf");
        { std::ofstream(path) << "the good copy"; }
        FullDisk io(step);
        platform::AtomicFileWriter w(io);
        platform::ErrorRecord error;
        ASSERT_TRUE(w.Open(path, error));
        // Short-circuit: the first failing call ends the chain, which may be a Write or the Commit
        // depending on the step.
        const bool ok = w.Write(std::string(10000, 'x'), error) && w.Write("more", error) && w.Commit(error);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(error.failed);
        EXPECT_NE(error.code, 0);
        // The error message names the target's path.
        EXPECT_NE(error.message.find(path), std::string::npos) << error.message;
        EXPECT_EQ(ReadAll(path), "the good copy");
        EXPECT_EQ(FilesIn(dir.str()), 1u);
    }
}

TEST(AtomicFileWriter, AFolderThatCannotTakeAFileFailsWithTheSystemsReason) {
    // Root ignores the folder's permissions, so the EACCES check cannot hold.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    TempDir dir;
    const std::string folder = dir.File("locked");
    std::filesystem::create_directory(folder);
    ::chmod(folder.c_str(), 0500);
    platform::AtomicFileWriter w;
    platform::ErrorRecord error;
    EXPECT_FALSE(w.Open(folder + "/out.las", error));
    EXPECT_EQ(error.code, EACCES);
    EXPECT_EQ(platform::WriteFileAtomically(folder + "/out.las", "x"), EACCES);
    // A parent folder that does not exist gives ENOENT.
    EXPECT_EQ(platform::WriteFileAtomically(dir.File("missing/out.las"), "x"), ENOENT);
    ::chmod(folder.c_str(), 0700);
}

// The writer is destroyed without Commit: no target appears and nothing else is left in the
// folder.
TEST(AtomicFileWriter, AbandonedOrDestroyedWritersLeaveTheTargetAsItWas) {
    TempDir dir;
    const std::string path = dir.File("job.tdg");
    {
        platform::AtomicFileWriter w;
        platform::ErrorRecord error;
        ASSERT_TRUE(w.Open(path, error));
        ASSERT_TRUE(w.Write("half", error));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(FilesIn(dir.str()), 0u);
}

TEST(AtomicFileWriter, ANewFileTakesAFreeNameAndNeverReplacesOne) {
    TempDir dir;
    const std::string taken = dir.File("Pumping-03152026.docx");
    { std::ofstream(taken) << "an earlier report"; }
    platform::AtomicFileWriter w;
    platform::ErrorRecord error;
    ASSERT_TRUE(w.Open(taken, error));
    ASSERT_TRUE(w.Write("the new report", error));
    // The name is taken: told so, the earlier file as it was, the bytes kept for another name.
    EXPECT_FALSE(w.CommitNew(error));
    EXPECT_EQ(error.code, EEXIST);
    EXPECT_EQ(ReadAll(taken), "an earlier report");
    error = {};
    const std::string next = dir.File("Pumping-03152026-0.docx");
    // The second argument gives another name for the same bytes.
    ASSERT_TRUE(w.CommitNew(error, next)) << error.message;
    EXPECT_EQ(ReadAll(next), "the new report");
    EXPECT_EQ(FilesIn(dir.str()), 2u) << "no temporary file left";
    // A failing sync leaves nothing under any name.
    FullDisk io(FullDisk::Step::kFsync);
    platform::AtomicFileWriter failing(io);
    ASSERT_TRUE(failing.Open(dir.File("third.docx"), error));
    // With nothing written, a failed fsync still leaves no file, temporary or target.
    EXPECT_FALSE(failing.CommitNew(error));
    EXPECT_FALSE(std::filesystem::exists(dir.File("third.docx")));
    EXPECT_EQ(FilesIn(dir.str()), 2u);
}

TEST(AtomicFileWriter, AKillBetweenWriteAndRenameLeavesTheOldFile) {
    TempDir dir;
    const std::string path = dir.File("good.tdg");
    { std::ofstream(path) << "the good copy"; }
    // The child writes 1 MiB and kills itself with SIGKILL before any commit; exit code 2 marks a
    // failed open or write instead.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::AtomicFileWriter w;
        platform::ErrorRecord error;
        if (!w.Open(path, error) || !w.Write(std::string(1 << 20, 'y'), error)) ::_exit(2);
        ::kill(::getpid(), SIGKILL);
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Death by signal shows the kill came after the write, not an early exit.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadAll(path), "the good copy");
}

}  // namespace
