// The MQTT relay against a real mosquitto broker on 127.0.0.1 (started by each test on a free
// port): a recorded simulator job at mosquitto_sub with the header retained and every data line in
// order, the JSON form, a viewer that joins mid-job, a broker outage during recording, and a
// refused login.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "support/LinkPeers.h"
#include "support/MqttPeers.h"
#include "support/Poll.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

using json = nlohmann::json;
using namespace mqtt_test;
using namespace std::chrono_literals;
using test_support::Every;
using test_support::kPatience;

// Returns a predicate over the recorder's JSON lines: the "kind" field must equal kind, and when
// event is non-empty the "event" field must equal it too, so Kind("mqtt") matches every mqtt line
// whatever its event.
auto Kind(const std::string& kind, const std::string& event = "") {
    return [kind, event](const json& j) {
        return j.value("kind", "") == kind && (event.empty() || j.value("event", "") == event);
    };
}

// Builds mosquitto_sub's argument list: the host and this broker's port first, then the options
// the caller gives, in order.
std::vector<std::string> SubArgs(const Broker& b, std::vector<std::string> more) {
    std::vector<std::string> a = {"-h", "127.0.0.1", "-p", std::to_string(b.Port())};
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

// The records of a logger stream or data file as the command line's reader prints them.
std::vector<json> ReadRecords(const std::string& path) {
    // Runs the command line's reader on the file and keeps only the lines that parse as JSON with
    // kind "data", so header and other lines drop out of the count.
    const ProgramResult r = RunProgram(HELMSCOPE_CLI, {"read", "--source", "file:" + path});
    std::vector<json> out;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        // Parsing with exceptions off turns a line that is not JSON into a discarded value instead
        // of a throw, so stray text in the reader's output is skipped.
        json j = json::parse(line, nullptr, false);
        if (!j.is_discarded() && j.value("kind", "") == "data") out.push_back(std::move(j));
    }
    return out;
}

// The same record: time and every value (the data file keeps six decimals, the texts four).
bool SameRecord(const json& a, const json& b) {
    // Times must match exactly and the value counts must agree; only the values get a tolerance.
    if (a.at("time") != b.at("time") || a.at("values").size() != b.at("values").size()) return false;
    // The 0.00006 tolerance covers the four-decimal rounding of the texts: 1.234567 in the data
    // file and 1.2346 in a text differ by 0.000033 and pass.
    for (std::size_t i = 0; i < a.at("values").size(); ++i)
        if (std::abs(a["values"][i].get<double>() - b["values"][i].get<double>()) > 0.00006) return false;
    return true;
}

// Splits on '\n' only, so lines of CR LF text keep their trailing '\r'.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// Takes the last "files" line with a non-empty dataFile; gives an empty string if the recorder
// printed none.
std::string DataFileOf(const Spawned& recorder) {
    std::string file;
    for (const json& j : recorder.JsonLines())
        if (j.value("kind", "") == "files" && !j.value("dataFile", "").empty()) file = j["dataFile"];
    return file;
}

}  // namespace

TEST(MqttRelay, ARecordedJobArrivesAtMosquittoSubWithTheHeaderRetainedAndEveryLineInOrder) {
    REQUIRE_MOSQUITTO();
    TempDir dir;
    Broker broker(dir);
    // Subscribed before the job starts: -N keeps each text exactly as published (its own CR LF).
    Spawned sub(Which("mosquitto_sub"),
                SubArgs(broker, {"-i", "text-watch", "-q", "1", "-N", "-t", "jobs/rig7/+/header", "-t",
                                 "jobs/rig7/+/data"}),
                dir.File("sub.txt"));
    // Without -N each JSON message is printed with a newline, so every message is one line of
    // Output() for the loop below.
    Spawned jsonSub(Which("mosquitto_sub"),
                    SubArgs(broker, {"-i", "json-watch", "-q", "1", "-t", "jobs/rig7/+/json"}),
                    dir.File("json.txt"));
    // Waits for the broker to report both subscriptions, so nothing the recorder publishes can
    // arrive before the subscribers are listening.
    ASSERT_TRUE(broker.WaitSubscribed("text-watch", {"jobs/rig7/+/header", "jobs/rig7/+/data"}))
        << sub.Errors();
    ASSERT_TRUE(broker.WaitSubscribed("json-watch", {"jobs/rig7/+/json"})) << jsonSub.Errors();

    // A serial number with characters that are not one topic level.
    LoggerSimProcess sim({"--period", "20", "--records", "80", "--serial-number", "RIG/7#A"});
    ASSERT_TRUE(sim.Started());
    Spawned recorder(
        HELMSCOPE_CLI,
        {"record", "--no-reconnect", "--source", "tcp://127.0.0.1:" + std::to_string(sim.Port()), "--home",
         dir.File("home"), "--mqtt", broker.Url(), "--mqtt-prefix", "jobs/rig7", "--utility-port", "1"},
        dir.File("recorder.txt"));
    // The recorder stops by itself after the simulator's 80 records (--no-reconnect), then must
    // exit with status 0.
    ASSERT_TRUE(recorder.WaitFor(Kind("stopped"), 60000)) << recorder.Output() << recorder.Errors();
    ASSERT_EQ(recorder.Wait(10000), 0) << recorder.Errors();
    // The summary follows the exit: all 80 records published, none dropped, and the queue flushed
    // before the connection closed.
    const auto summary = recorder.WaitFor(Kind("mqtt", "summary"), 1000);
    ASSERT_TRUE(summary) << recorder.Output();
    EXPECT_EQ((*summary)["published"], 80);
    EXPECT_EQ((*summary)["dropped"], 0);
    EXPECT_TRUE((*summary)["flushed"].get<bool>());
    const auto header = recorder.WaitFor(Kind("header"), 1000);
    ASSERT_TRUE(header);
    const std::string serial = (*header)["serialNumber"];
    ASSERT_FALSE(serial.empty());

    // Every data line, in order, as the recording holds it.
    const std::vector<json> recorded = ReadRecords(DataFileOf(recorder));
    // The recording's own copy is the reference for the order and values that the subscriber must
    // show.
    ASSERT_EQ(recorded.size(), 80u);
    std::vector<json> received;
    // Each look runs the command line's reader: a few a second.
    test_support::WaitUntil(
        [&] {
            received = ReadRecords(dir.File("sub.txt"));
            return received.size() >= recorded.size();
        },
        kPatience, Every(100ms));
    ASSERT_EQ(received.size(), recorded.size());
    for (std::size_t i = 0; i < recorded.size(); ++i)
        ASSERT_TRUE(SameRecord(recorded[i], received[i])) << i << ": " << recorded[i] << " / " << received[i];
    // rfind with position 0 is a starts-with test: the subscriber's text must open with the
    // retained header's first two CR LF lines.
    const std::string text = ReadFileBytes(dir.File("sub.txt"));
    EXPECT_EQ(text.rfind("#  Tidemark Job Data\r\n# SerialNumber " + serial + "\r\n", 0), 0u)
        << text.substr(0, 200);

    // The JSON form parses and carries the data line's values under the header's names.
    std::vector<std::string> dataLines;
    // Data lines start with a digit (their date); header lines start with '#', so only data lines
    // are kept, in the order received.
    for (const std::string& l : Lines(text))
        if (!l.empty() && l[0] >= '0' && l[0] <= '9') dataLines.push_back(l);
    const std::vector<std::string> jsonLines = Lines(jsonSub.Output());
    ASSERT_EQ(jsonLines.size(), recorded.size());
    const json names = (*header)["names"];
    for (std::size_t i = 0; i < jsonLines.size(); ++i) {
        const json j = json::parse(jsonLines[i]);
        EXPECT_EQ(j.at("time"), recorded[i].at("time")) << i;
        // Each data line is a date, a time, then one value per header name in column order; the
        // values are matched to the JSON form's names by that position.
        std::istringstream fields(dataLines[i]);
        std::string date, time, value;
        fields >> date >> time;
        std::size_t column = 0;
        while (fields >> value) {
            const std::string name = names.at(column).get<std::string>();
            ASSERT_TRUE(j.at("values").contains(name)) << jsonLines[i];
            // Comparing dumps compares numbers, not spellings: a text value "1.5000" parses to 1.5
            // and dumps as the JSON's 1.5.
            EXPECT_EQ(j["values"][name].dump(), json::parse(value).dump()) << name << " in " << i;
            ++column;
        }
        // The JSON form may hold no name beyond the data line's columns.
        EXPECT_EQ(j.at("values").size(), column);
    }

    // A subscriber that comes after the job gets the retained header at once.
    EXPECT_EQ(serial, "RIG/7#A");
    // -C 1 ends after one message and -W 5 after five seconds, so this answers only if the
    // retained header is delivered at once.
    const ProgramResult late =
        RunProgram(Which("mosquitto_sub"),
                   SubArgs(broker, {"-N", "-C", "1", "-W", "5", "-t", "jobs/rig7/RIG_7_A/header"}));
    EXPECT_EQ(late.out.rfind("#  Tidemark Job Data\r\n", 0), 0u) << late.out << late.err;
}

TEST(MqttRelay, AViewerThatJoinsMidJobGetsTheHeaderFirst) {
    REQUIRE_MOSQUITTO();
    TempDir dir;
    Broker broker(dir);
    LoggerSimProcess sim({"--period", "50", "--comment-every", "7"});
    ASSERT_TRUE(sim.Started());
    Spawned recorder(HELMSCOPE_CLI,
                     {"record", "--source", "tcp://127.0.0.1:" + std::to_string(sim.Port()), "--home",
                      dir.File("home"), "--mqtt", broker.Url(), "--mqtt-prefix", "live", "--utility-port",
                      "1", "--every", "10", "--seconds", "60"},
                     dir.File("recorder.txt"));
    const auto header = recorder.WaitFor(Kind("header"));
    ASSERT_TRUE(header) << recorder.Output() << recorder.Errors();
    // Waits until at least 20 records are in, so the viewer below joins a job that is under way.
    ASSERT_TRUE(recorder.WaitFor(
        [](const json& j) { return j.value("kind", "") == "records" && j.value("count", 0) >= 20; }));
    const std::string source = "mqtt://127.0.0.1:" + std::to_string(broker.Port()) + "/live/" +
                               (*header)["serialNumber"].get<std::string>();
    const ProgramResult viewer =
        RunProgram(HELMSCOPE_CLI, {"read", "--source", source, "--records", "5", "--seconds", "20"});
    const std::vector<std::string> lines = Lines(viewer.out);
    // Six lines at least: the header plus five data records.
    ASSERT_GE(lines.size(), 6u) << viewer.out << viewer.err;
    // The header is the first line even though the viewer subscribed mid-job, which only a
    // retained header can give.
    const json first = json::parse(lines[0]);
    EXPECT_EQ(first.value("kind", ""), "header") << lines[0];
    EXPECT_EQ(first["names"], (*header)["names"]);
    int data = 0;
    // Each line must be JSON (parse throws otherwise); the bool adds 1 for each data line.
    for (const std::string& l : lines) data += json::parse(l).value("kind", "") == "data";
    EXPECT_EQ(data, 5);
    recorder.Terminate();
}

TEST(MqttRelay, ABrokerOutageNeverStallsRecordingAndTheQueueRefillsTheBroker) {
    REQUIRE_MOSQUITTO();
    TempDir dir;
    Broker broker(dir);
    // A persistent session (-c with a fixed id, QoS 1): what reaches the broker while this
    // subscriber reconnects after the restart is kept for it.
    Spawned sub(Which("mosquitto_sub"),
                SubArgs(broker, {"-c", "-i", "outage-watch", "-q", "1", "-N", "-t", "out/+/header", "-t",
                                 "out/+/data"}),
                dir.File("sub.txt"));
    ASSERT_TRUE(broker.WaitSubscribed("outage-watch", {"out/+/header", "out/+/data"})) << sub.Errors();
    LoggerSimProcess sim({"--period", "50"});  // 20 records a second
    ASSERT_TRUE(sim.Started());
    // The publisher's queue bound, passed as --mqtt-queue: at 20 records a second it holds two
    // seconds of data.
    constexpr int kBound = 40;
    Spawned recorder(HELMSCOPE_CLI,
                     {"record", "--source", "tcp://127.0.0.1:" + std::to_string(sim.Port()), "--home",
                      dir.File("home"), "--mqtt", broker.Url(), "--mqtt-prefix", "out", "--mqtt-queue",
                      std::to_string(kBound), "--utility-port", "1", "--every", "5", "--seconds", "60"},
                     dir.File("recorder.txt"));
    ASSERT_TRUE(recorder.WaitFor(Kind("mqtt", "connected"))) << recorder.Output() << recorder.Errors();
    ASSERT_TRUE(recorder.WaitFor(
        [](const json& j) { return j.value("kind", "") == "records" && j.value("count", 0) >= 20; }));

    // The highest count in any "records" line so far, or 0 if there is none yet.
    auto recordCount = [&] {
        long long n = 0;
        for (const json& j : recorder.JsonLines())
            if (j.value("kind", "") == "records") n = std::max<long long>(n, j.value("count", 0LL));
        return n;
    };
    broker.Stop();
    // Taken after the broker has stopped, so "during" counts only records made while it was away.
    const long long before = recordCount();
    const auto outageStart = std::chrono::steady_clock::now();
    ASSERT_TRUE(recorder.WaitFor(Kind("mqtt", "lost"), 5000)) << recorder.Output();
    // The outage itself: six seconds in which recording must go on without the broker.
    std::this_thread::sleep_for(6s);
    const double outage =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - outageStart).count();
    const long long during = recordCount() - before;
    // Recording went on at the logger's pace (20 a second) while the broker was away.
    EXPECT_GE(during, static_cast<long long>(outage * 20 * 0.7))
        << during << " records in " << outage << " s";
    // More records came in than the bound of 40 can hold, so the publisher must report dropping
    // some.
    EXPECT_TRUE(recorder.WaitFor(Kind("mqtt", "dropped"), 1000)) << recorder.Output();

    ASSERT_TRUE(broker.Start());
    // Counts every "connected" event: the first login plus one after the restart makes 2.
    const auto reconnected = [&] {
        int n = 0;
        for (const json& j : recorder.JsonLines()) n += Kind("mqtt", "connected")(j);
        return n;
    };
    // Reading the recorder's output while it records: a few looks a second leave it the machine.
    test_support::WaitUntil([&] { return reconnected() >= 2; }, kPatience, Every(100ms));
    // Exactly two: one reconnection for one restart.
    ASSERT_EQ(reconnected(), 2) << recorder.Output();
    // Two more seconds of the job (40 records) through the broker again before it stops.
    const long long atReconnection = recordCount();
    // Forty records, two seconds of the job, must pass through the restored broker before the
    // recorder is ended.
    ASSERT_TRUE(test_support::WaitUntil([&] { return recordCount() >= atReconnection + 40; }, kPatience,
                                        Every(100ms)))
        << recorder.Output();
    recorder.Terminate();
    const auto summary = recorder.WaitFor(Kind("mqtt", "summary"), 1000);
    ASSERT_TRUE(summary) << recorder.Output();
    const long long dropped = (*summary)["dropped"];
    // The records made during the outage, less the 40 the queue could keep, were dropped at least:
    // 86 − 40 gives 46.
    EXPECT_GE(dropped, static_cast<long long>(outage * 20 * 0.7) - kBound) << dropped;
    EXPECT_TRUE((*summary)["flushed"].get<bool>());

    // What the subscriber got: the recording in order, less exactly the dropped records (a record
    // in flight when the broker stopped may come twice).
    const std::vector<json> recorded = ReadRecords(DataFileOf(recorder));
    std::vector<json> received;
    // Received plus dropped must reach the recorded count before the order check can account for
    // every record.
    test_support::WaitUntil(
        [&] {
            received = ReadRecords(dir.File("sub.txt"));
            return static_cast<long long>(received.size()) + dropped >=
                   static_cast<long long>(recorded.size());
        },
        kPatience, Every(200ms));
    // r walks the recording; missing counts the recorded records that the subscriber never got.
    std::size_t r = 0, missing = 0;
    for (const json& got : received) {
        // A copy of the record just matched is a resend after the reconnection and is skipped
        // without moving r.
        if (r > 0 && SameRecord(recorded[r - 1], got)) continue;  // sent again after the reconnection
        // Recorded records passed over here are gaps: recorded A B C D against received A A C D
        // skips the second A, counts B as missing, matches C and D, so missing is 1.
        while (r < recorded.size() && !SameRecord(recorded[r], got)) {
            ++r;
            ++missing;
        }
        // Running off the recording's end means the received record matched nothing later, so it
        // came out of order.
        ASSERT_LT(r, recorded.size()) << "a record arrived out of order: " << got;
        ++r;
    }
    // Recorded records after the last one received count as missing too.
    missing += recorded.size() - r;
    EXPECT_EQ(static_cast<long long>(missing), dropped)
        << received.size() << " received of " << recorded.size();
    sub.Terminate();
}

TEST(MqttRelay, ARefusedLoginGivesOneClearMessageAndNeverShowsThePassword) {
    REQUIRE_MOSQUITTO();
    TempDir dir;
    const std::string passwords = dir.File("passwords");
    // -b takes the password from the command line and -c creates the file, with the one user rig.
    const ProgramResult made =
        RunProgram(Which("mosquitto_passwd"), {"-b", "-c", passwords, "rig", "right-secret"});
    ASSERT_EQ(made.status, 0) << made.err;
    // The broker refuses anonymous logins and checks names and passwords against that file.
    Broker broker(dir, "allow_anonymous false\npassword_file " + passwords + "\n");
    LoggerSimProcess sim({"--period", "50"});
    ASSERT_TRUE(sim.Started());

    const std::string home = dir.File("home");
    ::setenv("HELMSCOPE_HOME", home.c_str(), 1);
    // Stores the wrong password in the home that HELMSCOPE_HOME points at, the same home the
    // recorder is given below.
    ASSERT_EQ(RunProgram(HELMSCOPE_CLI, {"config", "set", "mqtt", "user", "rig", "password", "wrong-secret"})
                  .status,
              0);
    Spawned refused(
        HELMSCOPE_CLI,
        {"record", "--source", "tcp://127.0.0.1:" + std::to_string(sim.Port()), "--home", home, "--mqtt",
         broker.Url(), "--mqtt-prefix", "auth", "--utility-port", "1", "--seconds", "4"},
        dir.File("refused.txt"));
    // A refused login still lets the recording run its four seconds and end with status 0.
    ASSERT_EQ(refused.Wait(30000), 0) << refused.Errors();
    int messages = 0;
    for (const json& j : refused.JsonLines())
        if (Kind("mqtt", "refused")(j)) {
            ++messages;
            EXPECT_NE(j["text"].get<std::string>().find("refused the user name or password"),
                      std::string::npos)
                << j;
        }
    // One message for the refused login, not one for each try.
    EXPECT_EQ(messages, 1) << refused.Output();
    // The password appears neither in the recorder's output nor in its errors nor in what config
    // get prints.
    EXPECT_EQ(refused.Output().find("wrong-secret"), std::string::npos);
    EXPECT_EQ(refused.Errors().find("wrong-secret"), std::string::npos);
    EXPECT_EQ(RunProgram(HELMSCOPE_CLI, {"config", "get", "mqtt"}).out.find("wrong-secret"),
              std::string::npos);

    // The right password publishes; the viewer's login is checked the same way.
    ASSERT_EQ(RunProgram(HELMSCOPE_CLI, {"config", "set", "mqtt", "password", "right-secret"}).status, 0);
    Spawned accepted(
        HELMSCOPE_CLI,
        {"record", "--source", "tcp://127.0.0.1:" + std::to_string(sim.Port()), "--home", home, "--mqtt",
         broker.Url(), "--mqtt-prefix", "auth", "--utility-port", "1", "--seconds", "30"},
        dir.File("accepted.txt"));
    const auto header = accepted.WaitFor(Kind("header"));
    ASSERT_TRUE(header) << accepted.Output();
    ASSERT_TRUE(accepted.WaitFor(Kind("mqtt", "connected"))) << accepted.Output();
    const std::string source = "mqtt://127.0.0.1:" + std::to_string(broker.Port()) + "/auth/" +
                               (*header)["serialNumber"].get<std::string>();
    const ProgramResult wrong = RunProgram(
        HELMSCOPE_CLI, {"read", "--source", source, "--user", "rig", "--password", "nope", "--records", "1"});
    // The viewer's login is refused with the same wording as the recorder's.
    EXPECT_NE(wrong.out.find("refused the user name or password"), std::string::npos)
        << wrong.out << wrong.err;
    const ProgramResult right = RunProgram(HELMSCOPE_CLI, {"read", "--source", source, "--user", "rig",
                                                           "--password", "right-secret", "--records", "2"});
    // With the right password the reader's first line is the header.
    EXPECT_EQ(right.out.rfind("{\"kind\":\"header\"", 0), 0u) << right.out << right.err;
    accepted.Terminate();
    ::unsetenv("HELMSCOPE_HOME");
}
