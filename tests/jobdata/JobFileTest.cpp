/*
 * Exercises CJobFile, which takes one job archive path, and ReadJobFile, which decodes an archive
 * in a single call. Create takes a path without truncating or creating the file. Save replaces the
 * whole file but keeps its mode bits, and Read decodes it back along with its format version. A
 * second CJobFile is refused while the first still holds the path. ReadJobFile is also run on a
 * large archive, a truncated one, a missing path, a directory and a pipe.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "jobdata/JobFile.h"
#include "support/TempDir.h"

namespace {

// Only the client differs between calls, so equality checks tell records apart by it. The CR LF
// address, the tool-string cell, the flag and the letter code still have to survive each round
// trip.
JobInformation Info(const std::string& client) {
    JobInformation info;
    info.client = client;
    info.companyAddress = "1 Main St\r\nTown";
    info.toolString[2][1] = "1.75";
    info.jackUp = true;
    info.letterCode = 'S';
    return info;
}

}  // namespace

TEST(JobFile, SaveReplacesTheFileWholeAndRereads) {
    TempDir dir;
    const std::string path = dir.File("a.tdg");
    ::chmod(dir.str().c_str(), 0755);
    MarkerLists markers;
    markers.times[3] = {100, 200};
    {
        CJobFile f;
        ASSERT_TRUE(f.Create(path)) << f.ErrorText();
        // A 300-character client makes this first archive longer than the next one, so a save that
        // only overwrote in place would leave old bytes at the end.
        ASSERT_TRUE(f.Save(Info(std::string(300, 'L')), markers));
        ::chmod(path.c_str(), 0640);
        markers.times[3] = {100};
        ASSERT_TRUE(f.Save(Info("short"), markers));
        EXPECT_EQ(ReadFileBytes(path), EncodeJobArchive(Info("short"), markers)) << "no stale tail";
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u) << "the file's rights are kept";

        JobInformation info;
        MarkerLists back;
        std::int32_t version = 0;
        ASSERT_TRUE(f.Read(info, back, &version)) << f.ErrorText();
        EXPECT_EQ(version, 7);
        EXPECT_EQ(info, Info("short"));
        EXPECT_EQ(back, markers);
    }
    // Creating again keeps the earlier file until the first save replaces it.
    CJobFile f;
    ASSERT_TRUE(f.Open(path));
    EXPECT_GT(f.Size(), 300u);
    f.Close();
    // Create on an existing file leaves its contents alone, so the Read below still sees the
    // "short" record.
    ASSERT_TRUE(f.Create(path));
    JobInformation info;
    MarkerLists back;
    ASSERT_TRUE(f.Read(info, back));
    EXPECT_EQ(info, Info("short"));
    ASSERT_TRUE(f.Save(Info("new"), {}));
    ASSERT_TRUE(f.Read(info, back));
    EXPECT_EQ(info, Info("new"));
    // A path with no file yet is taken; the file appears with the first save.
    CJobFile fresh;
    ASSERT_TRUE(fresh.Create(dir.File("b.tdg")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("b.tdg")));
    EXPECT_FALSE(fresh.Read(info, back));
    EXPECT_FALSE(CJobFile().Open(dir.File("c.tdg"))) << "opening without creating needs the file";
}

TEST(JobFile, LargeFileIsReadThroughTheBuffer) {
    TempDir dir;
    const std::string path = dir.File("big.tdg");
    MarkerLists markers;
    // i % 11 spreads the times because 30000 = 11 × 2727 + 3: lists 0 to 2 get 2728 times each and
    // lists 3 to 10 get 2727.
    for (int i = 0; i < 30000; ++i) markers.times[i % 11].push_back(1700000000LL + i);
    JobInformation big = Info("x");
    big.comments = std::string(70000, 'c');  // crosses the read buffer's edge
    WriteFileBytes(path, EncodeJobArchive(big, markers));
    JobInformation info;
    MarkerLists back;
    std::int32_t version = 0;
    std::string error;
    ASSERT_TRUE(ReadJobFile(path, info, back, &version, &error)) << error;
    EXPECT_EQ(info, big);
    EXPECT_EQ(back, markers);

    const std::string bytes = ReadFileBytes(path);
    // Dropping the last three bytes leaves the final list short of its stored count of 2727, so
    // the read fails with a message naming that count.
    WriteFileBytes(path, bytes.substr(0, bytes.size() - 3));
    EXPECT_FALSE(ReadJobFile(path, info, back, &version, &error));
    EXPECT_NE(error.find("damaged: the marker list \"wireline entry guide\" claims 2727 times"),
              std::string::npos)
        << error;
    EXPECT_FALSE(ReadJobFile(dir.File("none.tdg"), info, back, &version, &error));
    EXPECT_NE(error.find("No such file"), std::string::npos);
    EXPECT_FALSE(ReadJobFile(dir.str(), info, back, &version, &error));
    // A pipe with no writer is refused at once rather than waited on.
    ASSERT_EQ(mkfifo(dir.File("pipe.tdg").c_str(), 0600), 0);
    EXPECT_FALSE(ReadJobFile(dir.File("pipe.tdg"), info, back, &version, &error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

TEST(JobFile, HeldFileRefusesASecondWriter) {
    TempDir dir;
    const std::string path = dir.File("a.tdg");
    CJobFile first;
    ASSERT_TRUE(first.Create(path));
    ASSERT_TRUE(first.Save(Info("mine"), {}));
    CJobFile second;
    // While first holds the path, both Create and Open fail, and the failed Create must leave the
    // file's bytes untouched.
    EXPECT_FALSE(second.Create(path));
    EXPECT_FALSE(second.Open(path));
    EXPECT_NE(second.ErrorText().find("in use by another program"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(path), EncodeJobArchive(Info("mine"), {})) << "not emptied by the refused create";
    first.Close();
    EXPECT_TRUE(second.Open(path));
    // Saving without a path taken by Create or Open fails.
    EXPECT_FALSE(CJobFile().Save(Info("x"), {}));
}
