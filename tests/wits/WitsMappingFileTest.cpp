// Mapping files: the row pattern over the lines people and spreadsheets write, the header the
// writer puts out, read-modify-write of one half, and saves that fail.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/TempDir.h"
#include "wits/WitsMappingFile.h"

using namespace wits;

TEST(WitsMappingFile, ReadsTheRowsOfEachKindOfLine) {
    struct Case {
        const char* line;
        bool row;
        bool output;
        int varNo, record, item;
        bool enabled;
        const char* name;
    };
    const Case cases[] = {
        {"0,105,2,W,Date", true, true, 0, 1, 5, true, "Date"},
        // Precision -1 disables; "r" is an input row.
        {"3,108,-1,r,Depth", true, false, 3, 1, 8, false, "Depth"},
        // A run of commas after the name, as the installed file has.
        {"13,146,2,W,Pump Stroke Rate #4 (Custom Wits0 Record),,,,,,,,,,,,,,", true, true, 13, 1, 46, true,
         "Pump Stroke Rate #4 (Custom Wits0 Record)"},
        // Quoted: the commas belong to the name.
        {"1,120,2,w,\"Rotary Speed (surf,avg)\",,,", true, true, 1, 1, 20, true, "Rotary Speed (surf,avg)"},
        {"2,1108,2,R,Tank", true, false, 2, 11, 8, true, "Tank"},
        // "|" is admitted by the direction class and makes an input row.
        {"4,121,0,|,Pressure", true, false, 4, 1, 21, true, "Pressure"},
        // Searched, not matched whole; a CR of a Windows line end is no part of the name.
        {"x 5,122,2,W,Casing\r", true, true, 5, 1, 22, true, "Casing"},
        {"# Column 1 is DAQ Var Number 0 - 99,,,,,", false, false, 0, 0, 0, false, ""},
        {"", false, false, 0, 0, 0, false, ""},
        {"0,105,2,X,Date", false, false, 0, 0, 0, false, ""},
        {"0,105,2,W,", false, false, 0, 0, 0, false, ""},
        {"0,105,,W,Date", false, false, 0, 0, 0, false, ""},
    };
    for (const Case& c : cases) {
        const auto m = ParseWitsMappingLine(c.line);
        ASSERT_EQ(m.has_value(), c.row) << c.line;
        if (!m) continue;
        EXPECT_EQ(m->output, c.output) << c.line;
        EXPECT_EQ(m->field.varNo, c.varNo) << c.line;
        EXPECT_EQ(m->field.record, c.record) << c.line;
        EXPECT_EQ(m->field.item, c.item) << c.line;
        EXPECT_EQ(m->field.enabled, c.enabled) << c.line;
        EXPECT_EQ(m->field.name, c.name) << c.line;
        EXPECT_EQ(m->field.unit, "");
    }
}

TEST(WitsMappingFile, WritesTheHeaderThenOutputRowsThenInputRowsAndReadsThemBack) {
    TempDir dir;
    WitsMappingFile f;
    f.inputFields = {{"Depth", "", 1, 8, 3, true}, {"Off", "", 1, 9, 4, false}};
    f.outputFields = {{"Date", "", 1, 5, 0, true},
                      {"Weight (surf,avg)", "", 1, 16, 2, true},
                      {"\"Quoted\"", "", 1, 17, 5, true},
                      {"Spare", "", 1, 44, 6, false}};
    std::string error = "x";
    ASSERT_TRUE(f.Write(dir.File("m.csv"), error));
    EXPECT_EQ(error, "");
    const std::string bytes = ReadFileBytes(dir.File("m.csv"));
    EXPECT_EQ(WitsMappingFile::kHeader.size(), 464u);
    EXPECT_EQ(bytes.substr(0, 464), WitsMappingFile::kHeader);
    EXPECT_EQ(bytes.substr(464),
              "0,105,2,W,Date\n2,116,2,W,\"Weight (surf,avg)\"\n5,117,2,W,\"\"Quoted\"\"\n6,144,-1,W,Spare\n"
              "3,108,2,R,Depth\n4,109,-1,R,Off\n");

    WitsMappingFile back;
    ASSERT_TRUE(back.Read(dir.File("m.csv")));
    EXPECT_EQ(back.outputFields, f.outputFields);
    EXPECT_EQ(back.inputFields, f.inputFields);
    EXPECT_EQ(back.outputLines.size(), 4u);
    EXPECT_EQ(back.inputLines[1], "4,109,-1,R,Off");
}

TEST(WitsMappingFile, UpdateReplacesOneHalfAndKeepsTheOther) {
    TempDir dir;
    const std::string path = dir.File("DefaultWITS0.csv");
    WriteFileBytes(path, "# comment\n0,105,2,W,Date\n1,108,2,R,Depth\n2,121,2,W,Pressure\n");
    std::string error;
    ASSERT_TRUE(
        WitsMappingFile::Update(path, WitsMappingFile::Half::Output, {{"Rate", "", 1, 30, 7, true}}, error));
    WitsMappingFile back;
    ASSERT_TRUE(back.Read(path));
    ASSERT_EQ(back.outputFields.size(), 1u);
    EXPECT_EQ(back.outputFields[0].name, "Rate");
    ASSERT_EQ(back.inputFields.size(), 1u);
    EXPECT_EQ(back.inputFields[0].name, "Depth");

    // A new file gets the header and only the half that was saved.
    ASSERT_TRUE(WitsMappingFile::Update(dir.File("new.csv"), WitsMappingFile::Half::Output,
                                        {{"Date", "", 1, 5, 0, true}}, error));
    EXPECT_EQ(ReadFileBytes(dir.File("new.csv")), std::string(WitsMappingFile::kHeader) + "0,105,2,W,Date\n");
}

TEST(WitsMappingFile, AFailedSaveReportsTheSystemErrorAndLeavesTheOldFile) {
    TempDir dir;
    std::string error;
    WitsMappingFile f;
    f.outputFields = {{"Date", "", 1, 5, 0, true}};
    EXPECT_FALSE(f.Write(dir.File("missing/m.csv"), error));
    EXPECT_EQ(error, "No such file or directory");
    // The rename is the last step: a name taken by a folder fails there, and no temporary file stays.
    ::mkdir(dir.File("taken.csv").c_str(), 0755);
    WriteFileBytes(dir.File("taken.csv/keep"), "old");
    EXPECT_FALSE(f.Write(dir.File("taken.csv"), error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ReadFileBytes(dir.File("taken.csv/keep")), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(WitsMappingFile, AFileInAReadOnlyFolderIsNotReplaced) {
    TempDir dir;
    std::string error;
    WitsMappingFile f;
    f.outputFields = {{"Date", "", 1, 5, 0, true}};
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
    const std::string sub = dir.File("ro");
    ::mkdir(sub.c_str(), 0755);
    WriteFileBytes(sub + "/m.csv", "old");
    ::chmod(sub.c_str(), 0555);
    EXPECT_FALSE(f.Write(sub + "/m.csv", error));
    EXPECT_EQ(error, "Permission denied");
    EXPECT_EQ(ReadFileBytes(sub + "/m.csv"), "old");
    ::chmod(sub.c_str(), 0755);
}

TEST(WitsMappingFile, AMissingFileReadsAsFalseAndLeavesTheLists) {
    WitsMappingFile f;
    f.outputFields = {{"Date", "", 1, 5, 0, true}};
    EXPECT_FALSE(f.Read("/nonexistent/DefaultWITS0.csv"));
    EXPECT_EQ(f.outputFields.size(), 1u);
}

// A mapping file is read for every new document: whatever stands at its path must neither hang
// the reader (a FIFO with no writer) nor fill the memory (/dev/zero, an endless or huge file).
TEST(WitsMappingFile, OnlyARegularFileWithinTheLimitIsReadOrReplaced) {
    TempDir dir;
    const std::string fifo = dir.File("fifo.csv");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ::mkdir(dir.File("folder.csv").c_str(), 0755);
    const std::string row = "1,108,2,R,Depth\n";
    std::string big;
    while (big.size() + row.size() <= WitsMappingFile::kMaxFileBytes) big += row;
    WriteFileBytes(dir.File("full.csv"), big);
    WriteFileBytes(dir.File("over.csv"),
                   big + std::string(WitsMappingFile::kMaxFileBytes - big.size() + 1, '#'));
    struct Case {
        std::string path;
        const char* why;
    } const cases[] = {
        {fifo, "it is not a regular file"},
        {"/dev/zero", "it is not a regular file"},
        {dir.File("folder.csv"), "it is not a regular file"},
        {dir.File("over.csv"), "it is larger than 1 MB"},
    };
    for (const Case& c : cases) {
        WitsMappingFile f;
        f.inputFields = {{"Kept", "", 1, 8, 1, true}};
        platform::ErrorRecord error;
        EXPECT_FALSE(f.Read(c.path, &error)) << c.path;
        EXPECT_EQ(error.message, c.why) << c.path;
        EXPECT_EQ(f.inputFields.size(), 1u) << c.path;
        // A save that cannot read the other half first does not replace the file.
        std::string saveError;
        EXPECT_FALSE(WitsMappingFile::Update(c.path, WitsMappingFile::Half::Output, {}, saveError)) << c.path;
        EXPECT_EQ(saveError, c.why) << c.path;
    }
    EXPECT_EQ(std::filesystem::file_size(dir.File("over.csv")), WitsMappingFile::kMaxFileBytes + 1);
    // Up to the limit a file reads whole; a link to one is followed.
    ASSERT_EQ(::symlink(dir.File("full.csv").c_str(), dir.File("link.csv").c_str()), 0);
    WitsMappingFile full;
    ASSERT_TRUE(full.Read(dir.File("link.csv")));
    EXPECT_EQ(full.inputFields.size(), big.size() / row.size());
}

TEST(WitsMappingFile, ASaveKeepsTheFilesPermissions) {
    TempDir dir;
    const std::string path = dir.File("m.csv");
    WriteFileBytes(path, "1,108,2,R,Depth\n");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    std::string error;
    ASSERT_TRUE(
        WitsMappingFile::Update(path, WitsMappingFile::Half::Output, {{"Date", "", 1, 5, 0, true}}, error))
        << error;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    WitsMappingFile back;
    ASSERT_TRUE(back.Read(path));
    EXPECT_EQ(back.inputFields.size(), 1u);
    EXPECT_EQ(back.outputFields.size(), 1u);
}
