// read and record say how many lines of a source gave nothing, so that a source that "gives no
// records" has its reason: a loopback logger sends lines that are no header, comment or record.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "DocRig.h"
#include "support/RunProgram.h"

using namespace docrig;

namespace {

// Accepts one connection, sends the bytes and closes: a logger that ends its job.
class OneShotLogger {
public:
    explicit OneShotLogger(std::string bytes)
        : bytes_(std::move(bytes)), thread_([this] {
              const int fd = listener_.Accept(30000);
              if (fd < 0) return;
              SendAllBytes(fd, bytes_);
              ::shutdown(fd, SHUT_WR);
              // Until the client has read everything and closed its end.
              char sink[256];
              while (::recv(fd, sink, sizeof sink, 0) > 0) {
              }
              ::close(fd);
          }) {}
    ~OneShotLogger() { thread_.join(); }
    int Port() const { return listener_.Port(); }

private:
    LoopbackListener listener_;
    std::string bytes_;
    std::thread thread_;
};

std::vector<nlohmann::json> Events(const std::string& out) {
    std::vector<nlohmann::json> events;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) events.push_back(nlohmann::json::parse(line));
    return events;
}

}  // namespace

TEST(SkippedLines, ReadAndRecordCountLinesThatGaveNothing) {
    UtcZone zone;
    const std::int64_t t0 = 1772704800;  // 2026-03-05 10:00:00 UTC
    const std::string header = FormatHeaderText(ThreeVariableHeader());
    std::string crOnly = header + DataLine(t0, {1, 2, 3}) + DataLine(t0 + 1, {1, 2, 3});
    for (char& c : crOnly)
        if (c == '\n') c = '\r';
    struct Case {
        const char* what;
        std::string stream;
        long long records;
        unsigned long long skipped, overLong;  // 0 skipped: no "skipped" line at all
    };
    const std::vector<Case> cases{
        {"clean job", header + DataLine(t0, {1, 2, 3}) + "\r\n" + DataLine(t0 + 1, {4, 5, 6}), 2, 0, 0},
        {"garbage and an over-long data line",
         header + DataLine(t0, {1, 2, 3}) + "garbage\r\n" + std::string(2000, '7') + "\r\n" +
             DataLine(t0 + 1, {4, 5, 6}),
         2, 2, 1},
        // Lone CRs end lines too, so such a job gives all its records.
        {"CR-only line ends", crOnly, 2, 0, 0},
    };
    for (const Case& c : cases) {
        for (const std::string command : {"read", "record"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + command);
            TempDir home;
            WriteFileBytes(home.File("Helmscope.config"), LoopbackDefaultConfig());
            OneShotLogger logger(c.stream);
            RefusingPort noService;  // record's clock step fails at once and recording goes on
            std::vector<std::string> args{command, "--source",
                                          "tcp://127.0.0.1:" + std::to_string(logger.Port())};
            if (command == "record")
                args.insert(args.end(), {"--home", home.str(), "--utility-port",
                                         std::to_string(noService.Port()), "--no-reconnect"});
            const ProgramResult r = RunProgram(HELMSCOPE_CLI, args);
            // read counts a logger that closes as a failed source; record as the job's end.
            ASSERT_EQ(r.status, command == "read" ? 1 : 0) << r.out << r.err;
            long long records = 0;
            nlohmann::json skipped;
            for (const auto& e : Events(r.out)) {
                if (e["kind"] == "data") ++records;
                if (e["kind"] == "stopped" && e.contains("records")) records = e["records"];
                if (e["kind"] == "skipped") skipped = e;
            }
            EXPECT_EQ(records, c.records) << r.out;
            if (c.skipped == 0) {
                EXPECT_TRUE(skipped.is_null()) << r.out;
                EXPECT_EQ(r.err.find("gave nothing"), std::string::npos) << r.err;
                continue;
            }
            ASSERT_FALSE(skipped.is_null()) << r.out;
            EXPECT_EQ(skipped["lines"], c.skipped);
            EXPECT_EQ(skipped["overLong"], c.overLong);
            if (command == "record") {
                const std::string said = std::to_string(c.skipped) + (c.skipped == 1 ? " line" : " lines") +
                                         " of the source gave nothing";
                EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
            }
        }
    }
}
