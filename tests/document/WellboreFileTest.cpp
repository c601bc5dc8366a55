// The wellbore file as the document reads it (depth lists) and as the completion-diagram page
// keeps it (lines), on real files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>

#include "app/AppCore.h"
#include "app/AppTestSupport.h"
#include "document/TidemarkDoc.h"
#include "document/WellboreFile.h"
#include "platform/ScriptedUiHost.h"
#include "resources/Resources.h"
#include "support/TempDir.h"

namespace {

using Lists = std::vector<std::vector<double>>;

// The eleven lists of a text read in blocks of `block` bytes.
Lists Read(std::string_view text, std::size_t block = 1024, std::size_t* skipped = nullptr) {
    // Slicing the text into blocks of the given size makes tokens and section names straddle Feed
    // calls. Finish flushes whatever is still held after the last slice.
    CWellboreReader r;
    for (std::size_t i = 0; i < text.size(); i += block) r.Feed(text.substr(i, block));
    r.Finish();
    if (skipped) *skipped = r.Skipped();
    return Lists(r.Depths().begin(), r.Depths().end());
}

// Starts with one empty list per component and fills only the given indices. For example,
// With({{3, {5}}}) gives eleven lists where only index 3 holds 5.
Lists With(std::initializer_list<std::pair<int, std::vector<double>>> set) {
    Lists l(kWellboreComponentCount);
    for (const auto& [i, v] : set) l[static_cast<std::size_t>(i)] = v;
    return l;
}

TEST(WellboreFile, ShippedDefaultGivesOneCollarAtZero) {
    const auto file = resources::Find("Wellbore.txt");
    ASSERT_TRUE(file);
    // The byte count pins the shipped resource, so any edit to the default file fails here before
    // the depth check.
    ASSERT_EQ(file->size(), 52u);
    EXPECT_EQ(Read(*file), With({{0, {0}}}));
}

TEST(WellboreFile, EveryComponentSectionFillsItsOwnList) {
    std::string text = "#\tTidemark\r\n# Wellbore Information File\r\n";
    Lists expected(kWellboreComponentCount);
    // Section i gets i + 1 depths of 1000 * i + 12.5 * k; for example, section 2 holds 2012.5,
    // 2025 and 2037.5. Every list then has its own length and range, so a depth filed under the
    // wrong section would show.
    for (int i = 0; i < kWellboreComponentCount; ++i) {
        text += "[" + std::string(kWellboreNames[static_cast<std::size_t>(i)]) + "]\r\n";
        for (int k = 1; k <= i + 1; ++k) {
            const double d = 1000.0 * i + 12.5 * k;
            // to_string writes six decimals, for example "2012.500000", which the reader must
            // parse back to the same double.
            text += std::to_string(d) + "\r\n";
            expected[static_cast<std::size_t>(i)].push_back(d);
        }
    }
    // Any block size: a depth cut by a block's end is completed by the next block.
    for (std::size_t block : {1u, 7u, 1024u, 100000u}) EXPECT_EQ(Read(text, block), expected) << block;
}

// The cases show these rules. Depths before any section go to list 0. Text after the closing
// bracket is ignored. A repeated section adds to its earlier list. A '#' ends the line's content.
// A bracket that is never closed produces nothing. A token with trailing letters, such as "12ft",
// is skipped whole. NaN, infinities and overflowing numbers are each skipped and counted.
TEST(WellboreFile, TokenRules) {
    struct Case {
        const char* text;
        Lists depths;
        std::size_t skipped;
    } cases[] = {
        {"1 2\t3\n", With({{0, {1, 2, 3}}}), 0},
        {"[valve] and more text\n5\n", With({{3, {5}}}), 0},
        {"[Collar]\n7\n[valve]\n8\n", With({{0, {7}}, {3, {8}}}), 0},
        {"[nipple]\n1\n[valve]\n2\n[nipple]\n3\n", With({{3, {2}}, {5, {1, 3}}}), 0},
        {"#123\n4 # 5\n", With({{0, {4}}}), 0},
        {"[valve", With({}), 0},
        {"[safety valve]\r\n-12.5e1\r\n", With({{4, {-125}}}), 0},
        // Unsound entries are skipped and counted, never made depths.
        {"abc\n1\n", With({{0, {1}}}), 1},
        {"12ft 13\n", With({{0, {13}}}), 1},
        {"nan inf 1e999 -1e999 2\n", With({{0, {2}}}), 4},
        {"\x01\xff\x7f 3", With({{0, {3}}}), 1},
    };
    // Every case is read in a single 1024-byte block and checked for both its depths and its skip
    // count.
    for (const Case& c : cases) {
        std::size_t skipped = 0;
        EXPECT_EQ(Read(c.text, 1024, &skipped), c.depths) << c.text;
        EXPECT_EQ(skipped, c.skipped) << c.text;
    }
}

// An oversized section header and a 100000-digit token must not make the reader grow without
// bound. The depths that follow still land in list 0, and the list stops at kMaxDepths.
TEST(WellboreFile, HugeInputStaysBounded) {
    CWellboreReader r;
    const std::string longToken(100000, '7');
    r.Feed("[" + std::string(100000, 'x') + "]\n");
    r.Feed(longToken + "\n");
    for (int i = 0; i < 10000; ++i) r.Feed("1\n");
    r.Finish();
    EXPECT_EQ(r.Depths()[0].size(), CWellboreReader::kMaxDepths);
    // One skip for the long token, plus one for each "1" fed after list 0 reached its cap.
    EXPECT_EQ(r.Skipped(), 1u + 10000u - CWellboreReader::kMaxDepths);
    EXPECT_NE(r.FirstProblem().find("line 2: an entry of more than 255 characters"), std::string::npos);
}

// Builds a real AppCore from a temporary home holding a loopback config. The view records OnUpdate
// hints, so the test sees both what the document loaded and whether the views were told.
TEST(WellboreFile, DocumentReadsTheFileAndTellsTheViews) {
    TempDir dir;
    const std::string home = dir.File("home");
    std::filesystem::create_directories(home);
    WriteFileBytes(home + "/Helmscope.config", LoopbackDefaultConfig());
    platform::ScriptedUiHost ui{platform::MsgAnswer::Yes};
    InstallRoots roots;
    roots.programFolder = dir.File("bin");
    roots.homeOverride = home;
    AppCore app(ui, roots);
    app.Start();
    CTidemarkDoc doc(app);
    struct HintView : IDocumentView {
        std::vector<int> hints;
        void OnHeader(const JobHeader&) override {}
        void OnNewRecord(const Data&) override {}
        void OnComment(const std::string&, int) override {}
        void OnUpdate(int hint) override { hints.push_back(hint); }
    } view;
    doc.SetView(&view);

    const std::string path = dir.File("wb.txt");
    WriteFileBytes(path, "[landing nipple]\r\n100\r\n200 300\r\n[wireline entry guide]\r\n9000\r\nbad\r\n");
    doc.SetWellboreFile(path);
    doc.LoadWellboreFile();
    const WellboreDepthLists depths = doc.WellboreDepths();
    EXPECT_EQ(Lists(depths.begin(), depths.end()), With({{6, {100, 200, 300}}, {10, {9000}}}));
    // A successful load sends exactly one reload hint.
    EXPECT_EQ(view.hints, std::vector<int>{IDocumentView::kHintWellboreReloaded});
    const auto shown = ui.Texts(platform::ScriptedUiHost::Entry::Kind::Show);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0],
              "Wellbore file '" + path + "': 1 entry was skipped (line 6: \"bad\" is not a depth).");

    // A missing file: the message, the old lists kept, no hint.
    doc.SetWellboreFile(dir.File("missing.txt"));
    // A failed open keeps the previous lists and sends no hint, so the views keep what they last
    // showed.
    doc.LoadWellboreFile();
    EXPECT_EQ(doc.WellboreDepths()[6].size(), 3u);
    EXPECT_EQ(view.hints.size(), 1u);
    const auto after = ui.Texts(platform::ScriptedUiHost::Entry::Kind::Show);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1], "Could not open wellbore file '" + dir.File("missing.txt") +
                            "'. Detail Error: No such file or directory");
    // Quiet: no box.
    doc.SetQuiet(true);
    // In quiet mode the same failure adds no shown message.
    doc.LoadWellboreFile();
    EXPECT_EQ(ui.Texts(platform::ScriptedUiHost::Entry::Kind::Show).size(), 2u);
}

TEST(WellboreLines, PageKeepsEveryLineAndWritesOneSectionPerComponent) {
    const std::string text =
        "#\tTidemark\r\n  # 42\r\n[valve]\r\n\t100 200\r\n\r\n[Collar]\r\n5\r\n[valve] more\r\n300\r\n[x";
    // Lines are keyed by component index, with -1 for lines before the first section. Leading
    // whitespace is stripped, blank lines are kept, and a repeated section joins its earlier
    // lines. The final unclosed "[x" makes no key, so there are three.
    const WellboreLineMap lines = ParseWellboreLines(text);
    ASSERT_EQ(lines.size(), 3u);
    ASSERT_EQ(lines.at(-1).size(), 2u);
    EXPECT_EQ(lines.at(-1)[1].text, "# 42");
    EXPECT_FALSE(lines.at(-1)[1].isLocation);
    ASSERT_EQ(lines.at(3).size(), 3u);
    EXPECT_EQ(lines.at(3)[0].text, "100 200");
    EXPECT_TRUE(lines.at(3)[0].isLocation);
    EXPECT_EQ(lines.at(3)[1].text, "");
    EXPECT_EQ(lines.at(0).size(), 1u);
    // Formatting writes the header lines first, then each component once in index order under its
    // own lowercase name, with CRLF endings.
    EXPECT_EQ(FormatWellboreLines(lines),
              "#\tTidemark\r\n# 42\r\n[collar]\r\n5\r\n[valve]\r\n100 200\r\n\r\n300\r\n");
    // What the page writes reads back the same.
    EXPECT_EQ(ParseWellboreLines(FormatWellboreLines(lines)).at(3).size(), 3u);
}

// Saving writes a temporary file in the target's folder and renames it over the target. The inode
// therefore changes, the 0640 mode is carried over, and only the target is left.
TEST(WellboreLines, SaveReplacesTheFileThroughATemporaryFileInItsFolder) {
    TempDir dir;
    const std::string path = dir.File("Wellbore.txt");
    WriteFileBytes(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    WellboreLineMap lines;
    lines[5].push_back(MakeWellboreLine("1234.5"));
    ASSERT_EQ(SaveWellboreLines(path, lines), 0);
    EXPECT_EQ(ReadFileBytes(path), "[nipple]\r\n1234.5\r\n");
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "a new file renamed over the old one";
    EXPECT_EQ(after.st_mode & 0777, 0640u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary left";

    // A folder that cannot take the temporary file: an error, the target untouched.
    const std::string locked = dir.File("locked");
    std::filesystem::create_directories(locked);
    WriteFileBytes(locked + "/Wellbore.txt", "keep");
    ASSERT_EQ(::chmod(locked.c_str(), 0500), 0);
    // Root ignores a folder's missing write permission, so the EACCES check runs only for other
    // users.
    if (::geteuid() != 0) {
        EXPECT_EQ(SaveWellboreLines(locked + "/Wellbore.txt", lines), EACCES);
        EXPECT_EQ(ReadFileBytes(locked + "/Wellbore.txt"), "keep");
    }
    ::chmod(locked.c_str(), 0700);
    // A folder that does not exist gives ENOENT instead.
    EXPECT_EQ(SaveWellboreLines(dir.File("no/such/folder/w.txt"), lines), ENOENT);
}

TEST(WellboreFile, OnlyRegularFilesAreRead) {
    TempDir dir;
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    WellboreReadResult result;
    WellboreLineMap lines;
    int error = 0;
    // A FIFO would block the reader for ever; it is refused at once.
    EXPECT_FALSE(ReadWellboreFile(fifo, result, error));
    EXPECT_EQ(error, EINVAL);
    // The line reader refuses a directory too, reporting EISDIR.
    EXPECT_FALSE(ReadWellboreLines(dir.str(), lines, error));
    EXPECT_EQ(error, EISDIR);
}

}  // namespace
