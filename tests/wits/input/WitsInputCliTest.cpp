// helmscope-cli reading and recording WITS0 input from the generator (loopback TCP and a
// pseudo-terminal).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

// helmscope-wits-gen as a child process; its "wits-tcp PORT" and "wits-serial PATH" lines are read.
class Generator {
public:
    // Starts the generator with its standard output on a pipe. It then reads lines until it has as
    // many wits-tcp ports as --tcp asked for and, with --serial, a wits-serial path, or until the
    // output ends.
    explicit Generator(const std::vector<std::string>& args) {
        int fds[2];
        // If the pipe fails, ports and serialPath stay empty and the tests' size checks fail.
        if (pipe(fds) != 0) return;
        pid_ = fork();
        // In the child, standard output becomes the pipe's write end; both original descriptors
        // are then closed.
        if (pid_ == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            std::vector<char*> argv{const_cast<char*>(HELMSCOPE_WITS_GEN)};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(HELMSCOPE_WITS_GEN, argv.data());
            // Reached only if execv fails. _exit leaves without running the parent's exit handlers
            // in the child.
            _exit(127);
        }
        // The parent closes its write end, so fgets sees end of file once the child's output ends.
        close(fds[1]);
        out_ = fdopen(fds[0], "r");
        int tcp = 0;
        bool serial = false;
        for (const auto& a : args) {
            if (a == "--serial") serial = true;
        }
        // The value after the last --tcp is the number of ports to wait for.
        for (std::size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == "--tcp") tcp = std::stoi(args[i + 1]);
        char line[512];
        // If fdopen failed, out_ is null and no line is read.
        while ((static_cast<int>(ports.size()) < tcp || (serial && serialPath.empty())) && out_ &&
               std::fgets(line, sizeof line, out_)) {
            std::string s(line);
            if (!s.empty() && s.back() == '\n') s.pop_back();
            // "wits-tcp " is 9 characters and "wits-serial " is 12, so substr keeps only what
            // follows the prefix.
            if (s.rfind("wits-tcp ", 0) == 0) ports.push_back(std::stoi(s.substr(9)));
            if (s.rfind("wits-serial ", 0) == 0) serialPath = s.substr(12);
        }
    }
    // SIGTERM and then waitpid, so the child is reaped before the pipe is closed.
    ~Generator() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (out_) std::fclose(out_);
    }
    std::vector<int> ports;
    std::string serialPath;

private:
    pid_t pid_ = -1;
    FILE* out_ = nullptr;
};

// Each non-empty output line must be one JSON object; parse throws on a line that is not.
std::vector<nlohmann::json> JsonLines(const std::string& text) {
    std::vector<nlohmann::json> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) out.push_back(nlohmann::json::parse(line));
    return out;
}

// at throws if a line has no kind field.
std::vector<nlohmann::json> OfKind(const std::vector<nlohmann::json>& lines, const char* kind) {
    std::vector<nlohmann::json> out;
    for (const auto& j : lines)
        if (j.at("kind") == kind) out.push_back(j);
    return out;
}

}  // namespace

TEST(WitsInputCli, ReadMergesTwoTcpSourcesEachWithItsHomeMapping) {
    TempDir home;
    // One mapping file per source, DefaultWITS0 for the first and DefaultWITS1 for the second. The
    // header asserted below lists only Depth and DepthTwo, with no column for the rows given var
    // number 0.
    WriteFileBytes(home.File("DefaultWITS0.csv"), "0,1705,2,R,Date\n0,1706,2,R,Time\n1,1708,2,R,Depth\n");
    WriteFileBytes(home.File("DefaultWITS1.csv"), "1,1708,2,R,Depth Two\n");
    // Two TCP sources at rate 10 for up to 60 seconds. The run ends sooner, once the CLI has its
    // two records.
    Generator gen({"--tcp", "2", "--rate", "10", "--seconds", "60"});
    ASSERT_EQ(gen.ports.size(), 2u);
    // --modbus-serve with port 0 leaves the port choice to the system; the output must report
    // serving exactly once.
    const ProgramResult r = RunProgram(
        HELMSCOPE_CLI, {"read", "--source",
                        "wits-tcp://127.0.0.1:" + std::to_string(gen.ports[0]) +
                            ",127.0.0.1:" + std::to_string(gen.ports[1]),
                        "--home", home.path().string(), "--records", "2", "--modbus-serve", "127.0.0.1:0"});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    const auto lines = JsonLines(r.out);
    ASSERT_EQ(OfKind(lines, "modbus-serving").size(), 1u);
    const auto headers = OfKind(lines, "header");
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_EQ(headers[0].at("names"), nlohmann::json({"Depth", "DepthTwo"}));
    const auto data = OfKind(lines, "data");
    ASSERT_EQ(data.size(), 2u);
    // Every line carries the same two values, one column per source.
    for (const auto& d : data) EXPECT_EQ(d.at("values"), nlohmann::json({2450.0, 2451.0}));
}

TEST(WitsInputCli, TheMappingOptionReplacesSourceZerosAndBadSourcesAreRefused) {
    TempDir home;
    WriteFileBytes(home.File("DefaultWITS0.csv"), "1,1708,2,R,Depth\n");
    // This file replaces source 0's home mapping. Its Time row makes TIME, and Pressure and Stage
    // follow.
    WriteFileBytes(home.File("m.csv"), "0,1706,2,R,Time\n1,1712,2,R,Pressure\n2,1724,2,R,Stage\n");
    Generator gen({"--serial", "--rate", "5", "--seconds", "60"});
    ASSERT_FALSE(gen.serialPath.empty());
    const ProgramResult r = RunProgram(
        HELMSCOPE_CLI, {"read", "--source", "wits-serial:" + gen.serialPath, "--home", home.path().string(),
                        "--wits-mapping", home.File("m.csv"), "--records", "2"});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    const auto lines = JsonLines(r.out);
    EXPECT_EQ(OfKind(lines, "header").at(0).at("names"), nlohmann::json({"TIME", "Pressure", "Stage"}));
    for (const auto& d : OfKind(lines, "data")) EXPECT_EQ(d.at("values").at(2), 1.0);

    // Each command must exit with status 2: a TCP source without a port, five TCP sources, an
    // empty serial path, and --wits-mapping with a source that is not WITS. The source argument,
    // bad[2], is printed on failure.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"read", "--source", "wits-tcp://127.0.0.1"},
          {"read", "--source", "wits-tcp://a:1,b:2,c:3,d:4,e:5"},
          {"read", "--source", "wits-serial:"},
          {"read", "--source", "tcp://127.0.0.1:1", "--wits-mapping", "x.csv"}})
        EXPECT_EQ(RunProgram(HELMSCOPE_CLI, bad).status, 2) << bad[2];
}

TEST(WitsInputCli, RecordWritesTheSerialInputAsAJob) {
    TempDir home;
    WriteFileBytes(home.File("DefaultWITS0.csv"), "0,1705,2,R,Date\n0,1706,2,R,Time\n1,1708,2,R,Depth\n");
    // --garble and --drop spoil and lose some frames. The run must still reach 5 records and write
    // a data file that holds Depth and 2450.
    Generator gen({"--serial", "--rate", "5", "--seconds", "60", "--garble", "0.2", "--drop", "0.1"});
    ASSERT_FALSE(gen.serialPath.empty());
    const ProgramResult r = RunProgram(HELMSCOPE_CLI, {"record", "--source", "wits-serial:" + gen.serialPath,
                                                       "--home", home.path().string(), "--records", "5"});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    const auto lines = JsonLines(r.out);
    const auto files = OfKind(lines, "files");
    ASSERT_EQ(files.size(), 1u);
    // The files line names the data file that the record command wrote.
    const std::string csv = ReadFileBytes(files[0].at("dataFile").get<std::string>());
    EXPECT_NE(csv.find("Depth"), std::string::npos) << csv;
    EXPECT_NE(csv.find("2450"), std::string::npos) << csv;
}

// The serial input with a mapping as the WITS input sources dialog saves it (the displayed items
// numbered from 0, the date and time items -1; names as typed, with blanks and commas): the data
// file names its columns as every viewer reads them, and each column holds its own item.
TEST(WitsInputCli, RecordPutsEverySerialItemUnderItsOwnName) {
    TempDir home;
    // The date and time rows have -1, and the Rate name is quoted because it holds a comma.
    WriteFileBytes(home.File("DefaultWITS0.csv"),
                   "-1,1705,2,R,Date\n-1,1706,2,R,Time\n0,1708,2,R,Depth Hole\n1,1712,2,R,Pump Pressure\n"
                   "2,1716,2,R,\"Rate (in,avg)\"\n");
    Generator gen({"--serial", "--rate", "5", "--seconds", "60"});
    ASSERT_FALSE(gen.serialPath.empty());
    const ProgramResult r = RunProgram(HELMSCOPE_CLI, {"record", "--source", "wits-serial:" + gen.serialPath,
                                                       "--home", home.path().string(), "--records", "3"});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    const auto files = OfKind(JsonLines(r.out), "files");
    ASSERT_EQ(files.size(), 1u);
    std::istringstream csv(ReadFileBytes(files[0].at("dataFile").get<std::string>()));
    std::string line;
    std::vector<std::string> rows;
    while (std::getline(csv, line))
        if (!line.empty() && line[0] != '#') rows.push_back(line.substr(0, line.find_last_not_of('\r') + 1));
    ASSERT_GE(rows.size(), 4u);
    // Date and Time are the file's own columns, followed by TIME and the three items, with blanks
    // and commas left out of the names.
    EXPECT_EQ(rows[0], "Date,Time,TIME,DepthHole,PumpPressure,Rate(inavg)");
    for (std::size_t i = 1; i < rows.size(); ++i) {
        std::vector<std::string> cells;
        std::istringstream cut(rows[i]);
        for (std::string cell; std::getline(cut, cell, ',');) cells.push_back(cell);
        // Exactly six cells also shows that the comma in Rate (in,avg) did not split the column
        // row.
        ASSERT_EQ(cells.size(), 6u) << rows[i];
        // TIME is the frame's time as HHMMSS, the line's own time.
        std::string hhmmss = cells[1];
        // The Time cell loses its colons, so 08:05:09 gives 080509, which compares equal to TIME
        // 80509 as a number.
        hhmmss.erase(std::remove(hhmmss.begin(), hhmmss.end(), ':'), hhmmss.end());
        EXPECT_EQ(std::stod(cells[2]), std::stod(hhmmss)) << rows[i];
        EXPECT_EQ(std::stod(cells[3]), 2450.0) << rows[i];                                 // depth
        EXPECT_NEAR(std::stod(cells[4]), 1500.0, 800.0) << rows[i];                        // pump pressure
        EXPECT_TRUE(std::stod(cells[5]) >= 2.0 && std::stod(cells[5]) <= 6.0) << rows[i];  // rate
    }
}

namespace {

// Today's local date as YYYYMMDD. It is taken before and after a run to see whether midnight
// passed.
std::string LocalDate() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y%m%d", &tm);
    return buf;
}

}  // namespace

// Garbled date items ("ZZZZZZ", "000000", impossible and far-off dates) on either input are
// corrupted input, not new days: the job keeps one pair of files.
TEST(WitsInputCli, GarbledDatesDoNotSplitTheJob) {
    // The same check runs on the serial input and on a single TCP source.
    for (const bool serial : {true, false}) {
        TempDir home;
        WriteFileBytes(home.File("DefaultWITS0.csv"), "0,1705,2,R,Date\n0,1706,2,R,Time\n1,1708,2,R,Depth\n");
        std::vector<std::string> args = {"--rate",      "10",  "--seconds", "120",
                                         "--bad-dates", "0.5", "--seed",    "7"};
        if (serial) {
            args.push_back("--serial");
        } else {
            args.insert(args.end(), {"--tcp", "1"});
        }
        Generator gen(args);
        const std::string source = serial ? "wits-serial:" + gen.serialPath
                                          : "wits-tcp://127.0.0.1:" + std::to_string(gen.ports.at(0));
        const std::string before = LocalDate();
        // The network input merges one line a second; the serial input takes every frame.
        const ProgramResult r = RunProgram(
            HELMSCOPE_CLI,
            {"record", "--source", source, "--home", home.path().string(), "--records", serial ? "60" : "8"});
        ASSERT_EQ(r.status, 0) << r.err << r.out;
        // If the local date changed during the run, a real new day may split the job, so two files
        // are accepted.
        const bool midnight = LocalDate() != before;
        std::size_t pairs = 0;
        // Counts the .csv files the job wrote into the home's Data directory.
        for (const auto& f : std::filesystem::directory_iterator(home.File("Data")))
            if (f.path().extension() == ".csv") ++pairs;
        EXPECT_EQ(pairs, midnight ? 2u : 1u) << (serial ? "serial" : "network") << "\n" << r.out;
        // The CLI must report one files line for each .csv file found.
        EXPECT_EQ(OfKind(JsonLines(r.out), "files").size(), pairs) << r.out;
    }
}
