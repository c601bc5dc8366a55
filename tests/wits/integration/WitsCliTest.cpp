// helmscope-cli wits: the table as JSON, a mapping file's entries, and frames on standard output
// with nothing else there.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "support/LinkPeers.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

// With no record given, table prints one JSON line per item, 1031 lines in all. Record 16 has 46
// items, and asking for record 26 ends with status 1.
TEST(WitsCli, TableListsEveryItemOrOneRecord) {
    const ProgramResult all = RunProgram(HELMSCOPE_CLI, {"wits", "table"});
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 1031);
    const ProgramResult one = RunProgram(HELMSCOPE_CLI, {"wits", "table", "--record", "16"});
    ASSERT_EQ(one.status, 0);
    std::istringstream lines(one.out);
    std::string line;
    int n = 0;
    nlohmann::json item41;
    while (std::getline(lines, line)) {
        // Each output line must parse as a JSON object on its own.
        const auto j = nlohmann::json::parse(line);
        EXPECT_EQ(j.at("record"), 16);
        if (j.at("item") == 41) item41 = j;
        ++n;
    }
    EXPECT_EQ(n, 46);
    // nlohmann::json keeps object keys sorted, so the dump of the parsed item has a fixed key
    // order whatever order the program wrote them in.
    EXPECT_EQ(
        item41.dump(),
        R"({"id":"1641","item":41,"name":"Show Comments","record":16,"register":2038,"registers":64,"type":"Ascii"})");
    EXPECT_EQ(RunProgram(HELMSCOPE_CLI, {"wits", "table", "--record", "26"}).status, 1);
}

// The mapping file has a comment line, a lower-case direction, extra empty columns and a quoted
// name containing a comma. The W rows come out before the R row, although the R row is first in
// the file.
TEST(WitsCli, MappingPrintsTheEntriesOutputRowsFirst) {
    TempDir dir;
    WriteFileBytes(dir.File("m.csv"),
                   "# x\n3,108,-1,r,Depth\n0,105,2,W,Date,,,\n1,120,2,W,\"Speed (surf,avg)\"\n");
    const ProgramResult r = RunProgram(HELMSCOPE_CLI, {"wits", "mapping", dir.File("m.csv")});
    ASSERT_EQ(r.status, 0) << r.err;
    // The first column becomes varNo. The row with -1 in its third column is printed with enabled
    // false, and the rows with 2 with enabled true. An id such as 0105 is split into record 1 and
    // item 5. Comparing the exact text also fixes the key order, which is not alphabetical here.
    EXPECT_EQ(
        r.out,
        "{\"direction\":\"W\",\"varNo\":0,\"record\":1,\"item\":5,\"id\":\"0105\",\"enabled\":true,\"name\":"
        "\"Date\"}\n"
        "{\"direction\":\"W\",\"varNo\":1,\"record\":1,\"item\":20,\"id\":\"0120\",\"enabled\":true,\"name\":"
        "\"Speed (surf,avg)\"}\n"
        "{\"direction\":\"R\",\"varNo\":3,\"record\":1,\"item\":8,\"id\":\"0108\",\"enabled\":false,\"name\":"
        "\"Depth\"}\n");
    // A file that does not exist also ends with status 1.
    EXPECT_EQ(RunProgram(HELMSCOPE_CLI, {"wits", "mapping", dir.File("none.csv")}).status, 1);
}

// A FIFO at the path would hang the reading, /dev/zero would grow it without end.
TEST(WitsCli, MappingReadsOnlyARegularFile) {
    TempDir dir;
    const std::string fifo = dir.File("m.fifo");
    // A FIFO made in the temporary folder and /dev/zero both exist as paths, so only the file-type
    // check can refuse them.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero")}) {
        const ProgramResult r = RunProgram(HELMSCOPE_CLI, {"wits", "mapping", path});
        EXPECT_EQ(r.status, 1) << path;
        // The message must name both the path and the reason.
        EXPECT_NE(r.err.find(path + " cannot be read: it is not a regular file"), std::string::npos) << r.err;
    }
}

TEST(WitsCli, EncodeWritesOnlyFrameBytes) {
    TempDir dir;
    WriteFileBytes(dir.File("m.csv"), "0,105,2,W,Date\n0,106,2,W,Time\n1,121,2,W,Pressure\n");
    // The simulator serves five records with a period of 20 from the given start time, and encode
    // stops after five records.
    LoggerSimProcess sim({"--period", "20", "--records", "5", "--start", "2025-03-14 08:05:09"});
    ASSERT_TRUE(sim.Started());
    const ProgramResult r =
        RunProgram(HELMSCOPE_CLI, {"wits", "encode", "--mapping", dir.File("m.csv"), "--source",
                                   "tcp://127.0.0.1:" + std::to_string(sim.Port()), "--records", "5"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Five frames, each "&&", date, time, pressure, "!!", CR LF everywhere.
    std::size_t frames = 0, at = 0;
    // The pattern ties the start of each frame to the date item 0105 with value 250314, taken from
    // the --start date. Moving on by four bytes, past "&&\r\n", keeps the same match from being
    // counted twice.
    while ((at = r.out.find("&&\r\n0105250314\r\n0106", at)) != std::string::npos) {
        ++frames;
        at += 4;
    }
    EXPECT_EQ(frames, 5u) << r.out;
    // rfind from position 0 is a starts-with check, so nothing precedes the first frame. The next
    // line checks that nothing follows the last one.
    EXPECT_EQ(r.out.rfind("&&\r\n", 0), 0u);
    EXPECT_EQ(r.out.substr(r.out.size() - 4), "!!\r\n");
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), std::count(r.out.begin(), r.out.end(), '\r'));
    // Five frames of five lines each (two markers, date, time and pressure) give 25 line ends.
    // Equal CR and LF counts leave no bare LF.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 25);
}
