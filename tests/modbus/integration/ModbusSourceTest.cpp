// The Modbus source as the programs use it: the document's StartModbusInput, and helmscope-cli's
// read and record with modbus:DEVICE and the settings of a home folder's configuration.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "app/AppCore.h"
#include "app/Config.h"
#include "document/StoreView.h"
#include "document/TidemarkDoc.h"
#include "modbus/ModbusInput.h"
#include "platform/ScriptedUiHost.h"
#include "support/AppHome.h"
#include "support/ModbusSlavePeer.h"
#include "support/Poll.h"
#include "support/RunProgram.h"

using namespace modbus;

namespace {

// Four fields, of which only Spare has acquire="0". The tests count on three acquired fields named
// Flow, Temp and Count, with Spare fourth at index 3. The comport is empty, so each test supplies
// the slave peer's path, either in the settings or on the command line.
const char* kModbusConfig =
    "<tracks total=\"4\"/><plotVariables/>\r\n<stravikDevice ip=\"127.0.0.1\" port=\"5000\"/>\r\n"
    "<modbus><serial comport=\"\" baudRate=\"9600\" stravik=\"0\" ip=\"\">"
    "<field name=\"Flow\" unit=\"bpm\" regNo=\"40001\" type=\"0\" acquire=\"1\"/>"
    "<field name=\"Temp\" unit=\"degC\" regNo=\"40003\" type=\"0\" acquire=\"1\"/>"
    "<field name=\"Count\" unit=\"n\" regNo=\"40010\" type=\"1\" acquire=\"1\"/>"
    "<field name=\"Spare\" unit=\"n/a\" regNo=\"40020\" type=\"0\" acquire=\"0\"/>"
    "</serial></modbus>\r\n";

// Splits program output at line ends and parses each non-empty line as one JSON value. A line that
// is not JSON makes parse throw, which fails the calling test.
std::vector<nlohmann::json> JsonLines(const std::string& out) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

}  // namespace

// Runs the whole in-process path. The document is created, StartModbusInput connects a device
// built from edited settings, records reach the view's listener, and the edited settings end up in
// the home folder's configuration file.
TEST(ModbusSource, StartModbusInputStoresTheSettingsAndRecordsTheSlave) {
    ModbusSlavePeer slave;
    test_support::AppHome home(kModbusConfig);
    platform::ScriptedUiHost ui;
    AppCore app(ui, home.roots);
    app.Start();
    CTidemarkDoc doc(app);
    // Atomic because WaitUntil reads it here while the listener's record callback increments it.
    std::atomic<int> records{0};
    CStoreView::Listener listener;
    listener.record = [&](const Data&, std::size_t) { ++records; };
    CStoreView view(listener);
    doc.SetView(&view);
    ModbusInput input(app, doc);
    ASSERT_TRUE(doc.OnNewDocument());
    // Three acquired fields come from the configuration's flags, before Spare is switched on
    // below.
    ASSERT_EQ(input.Settings().Acquired().size(), 3u);

    ModbusSettings s = input.Settings();
    s.comport = slave.SlavePath();
    // Spare is the one field the configuration does not acquire. Switching it on is why the header
    // below holds four variables, with Spare as names[3].
    s.fields[3].acquire = true;
    // The callback receives the built device and hands it to the document in logger mode.
    ASSERT_TRUE(input.StartModbusInput(s, [&](std::unique_ptr<CDevice> d) {
        return doc.ConnectDevice(std::move(d), CTidemarkDoc::kLoggerMode);
    }));
    test_support::WaitUntil([&] { return records >= 2; });
    EXPECT_GE(records.load(), 2);
    const JobHeader h = doc.Header();
    EXPECT_EQ(h.varCount, 4);
    EXPECT_EQ(h.names[3].str(), "Spare");
    const Data d = doc.CurrentRecord();
    EXPECT_EQ(d.count, 4);
    // Subtracting 10.5 from values[0] gives the second that the slave peer's data came from, and
    // Temp must then equal FloatAt2 of that second. For example, a Flow of 13.5 gives second 3, so
    // values[1] must equal FloatAt2(3).
    EXPECT_EQ(d.values[1], ModbusSlavePeer::FloatAt2(static_cast<int>(d.values[0] - 10.5)));
    doc.Disconnect(false);

    // Written to the file, read back by the next document.
    platform::ScriptedUiHost ui2;
    // A separate Config with its own UI host loads Helmscope.config from disk. These checks
    // therefore see what was written to the file, not the settings held in memory.
    Config again(ui2);
    ASSERT_TRUE(again.LoadConfig(home.File("Helmscope.config")));
    const ModbusSettings stored = ReadModbusSettings(again);
    EXPECT_EQ(stored.comport, slave.SlavePath());
    EXPECT_TRUE(stored.fields[3].acquire);
}

// A second StartModbusInput while the first acquisition runs still returns true but does not reach
// the connect callback again. It only replaces the stored settings, as the baud rate shows.
TEST(ModbusSource, WhileAnAcquisitionRunsTheSettingsAreOnlySaved) {
    ModbusSlavePeer slave;
    test_support::AppHome home(kModbusConfig);
    platform::ScriptedUiHost ui;
    AppCore app(ui, home.roots);
    app.Start();
    CTidemarkDoc doc(app);
    CStoreView view;
    doc.SetView(&view);
    ModbusInput input(app, doc);
    ModbusSettings s = input.Settings();
    s.comport = slave.SlavePath();
    int connects = 0;
    auto connect = [&](std::unique_ptr<CDevice> d) {
        ++connects;
        return doc.ConnectDevice(std::move(d), CTidemarkDoc::kLoggerMode);
    };
    ASSERT_TRUE(input.StartModbusInput(s, connect));
    s.baudRate = 19200;
    EXPECT_TRUE(input.StartModbusInput(s, connect));
    // There is one connect in all, because the second call never invoked the callback.
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(input.Settings().baudRate, 19200);
    doc.Disconnect(false);
}

// helmscope-cli read prints one JSON line per item. First comes a header naming the acquired
// fields, then data lines whose values follow the same order. Spare, having acquire="0", is left
// out.
TEST(ModbusSource, CliReadPrintsTheHeaderAndDataOfTheConfiguredFields) {
    ModbusSlavePeer slave;
    test_support::AppHome home(kModbusConfig);
    const ProgramResult r = RunProgram(HELMSCOPE_CLI, {"read", "--source", "modbus:" + slave.SlavePath(),
                                                       "--home", home.Home(), "--records", "2"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto lines = JsonLines(r.out);
    // The header plus the two records requested with --records 2.
    ASSERT_GE(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0]["kind"], "header");
    EXPECT_EQ(lines[0]["names"], nlohmann::json({"Flow", "Temp", "Count"})) << r.out;
    for (int i = 1; i <= 2; ++i) {
        ASSERT_EQ(lines[i]["kind"], "data") << r.out;
        const auto& v = lines[i]["values"];
        ASSERT_EQ(v.size(), 3u);
        // The decoding matches the in-process test: the first value less 10.5 gives the peer's
        // second. From that second, Temp is checked with FloatAt2 and Count, the type 1 field,
        // with IntAt9.
        const int second = static_cast<int>(v[0].get<double>() - 10.5);
        EXPECT_EQ(v[1].get<double>(), ModbusSlavePeer::FloatAt2(second));
        EXPECT_EQ(v[2].get<double>(), ModbusSlavePeer::IntAt9(second));
    }
}

TEST(ModbusSource, CliReadOfASilentSlaveEndsWithTheTimeoutText) {
    // A slave in Silent mode gives no answer, so read exits with status 1 and prints an error line
    // with the timeout text.
    ModbusSlavePeer slave(1, ModbusSlavePeer::Mode::Silent);
    test_support::AppHome home(kModbusConfig);
    const ProgramResult r =
        RunProgram(HELMSCOPE_CLI, {"read", "--source", "modbus:" + slave.SlavePath(), "--home", home.Home()});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("{\"kind\":\"error\",\"text\":\"Timeout occurred while waiting for data\"}"),
              std::string::npos)
        << r.out;
}

// record reports the files it wrote on a line of kind "files". The data file it names must exist
// and mention the acquired fields.
TEST(ModbusSource, CliRecordWritesTheJobsDataFile) {
    ModbusSlavePeer slave;
    test_support::AppHome home(kModbusConfig);
    const ProgramResult r = RunProgram(HELMSCOPE_CLI, {"record", "--source", "modbus:" + slave.SlavePath(),
                                                       "--home", home.Home(), "--records", "2"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string dataFile;
    for (const auto& j : JsonLines(r.out))
        if (j["kind"] == "files") dataFile = j.value("dataFile", "");
    ASSERT_FALSE(dataFile.empty()) << r.out;
    std::ifstream in(dataFile);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("Flow"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("Count"), std::string::npos) << text.str();
}
