// The calibration jobs' device against simulated meters on pseudo-terminals and a logger on a
// loopback port: the header it builds, the lines it writes, the switch comments and every way
// the job stops.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "CalibrationPeers.h"
#include "calibration/CalibrationSettings.h"
#include "calibration/SensorCalibration.h"
#include "platform/Numbers.h"
#include "platform/ProfileStore.h"
#include "support/Poll.h"
#include "support/TempDir.h"
#include "support/ThreadState.h"

using namespace calibration;

namespace {

// The next piece the device hands out: its text, or nothing with the error kept.
std::optional<std::string> Piece(CDevice& device) {
    // Read returns a byte count; zero or less means no piece. The cause is then read through
    // GetError.
    char buf[4096];
    const int n = device.Read(buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    return std::string(buf, static_cast<std::size_t>(n));
}

std::vector<double> Values(const std::string& line) {
    // "MM/DD/YY HH:MM:SS v v v ... \n"
    std::istringstream in(line.substr(18));
    std::vector<double> out;
    std::string word;
    while (in >> word) out.push_back(platform::LeadingDouble(word));
    return out;
}

TEST(CalibrationDevice, WithoutMetersEveryLineIsTheDeadWeightAndFourZeros) {
    TempDir dir;
    platform::ProfileStore profile(dir.File("profile.ini"));
    // The dead weight stored in the profile before the device opens is the value every line starts
    // with.
    ASSERT_TRUE(WriteDeadWeightPressure(profile, 4321.5));
    SensorCalibOptions o;
    // The options are left at their defaults, with no meter ports and no logger. The profile
    // supplies the dead weight.
    CSensorCalibrationDevice device(o, &profile);
    platform::ErrorRecord e;
    ASSERT_TRUE(device.Open(e)) << e.message;
    // The first piece is the whole job header; its unit and name lists each end with a trailing
    // space.
    EXPECT_EQ(Piece(device).value_or(""),
              "#  Stravik Job Data\n#\n# SerialNumber 0000000\n# JobType Sensor Calibration\n"
              "# DialVariable Pressure Min 0 Max 15000\n# UnitList psi psi C mA mA \n"
              "# DeadW-Pres PresGage TempGage Pres-Output Temp-Output \n");
    // Fixed six-decimal values: the dead weight first, then a zero for each of the four meters
    // that have no port.
    const std::regex form(
        R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d 4321\.500000 0\.000000 0\.000000 0\.000000 0\.000000 \n)");
    const std::string first = Piece(device).value_or("");
    EXPECT_TRUE(std::regex_match(first, form)) << first;
    // "Zero Totals" while the job runs: the next line carries the new value.
    device.SetDeadWeightPressure(100);
    const std::string second = Piece(device).value_or("");
    EXPECT_EQ(second.substr(18), "100.000000 0.000000 0.000000 0.000000 0.000000 \n");
}

// 30 logger variables plus the 5 own ones would make 35 header entries.
TEST(CalibrationDevice, LoggerHeaderIsCappedAtThirtyTwoVariables) {
    std::vector<std::pair<std::string, std::string>> vars;
    for (int i = 1; i <= 30; ++i) vars.push_back({"V" + std::to_string(i), "u"});
    // Every reading sends 30 values of 1.0.
    ScriptedLogger logger(vars, [](long long) { return std::vector<double>(30, 1.0); });
    SensorCalibOptions o;
    o.connectToLogger = true;
    o.loggerAddress = "127.0.0.1";
    o.loggerPort = logger.Port();
    CSensorCalibrationDevice device(o);
    platform::ErrorRecord e;
    ASSERT_TRUE(device.Open(e)) << e.message;
    // The first piece is the header, so Header() is only checked after it arrives.
    ASSERT_TRUE(Piece(device)) << device.GetError().message;
    const JobHeader& h = device.Header();
    // 5 own variables plus the first 27 logger variables gives 32.
    ASSERT_EQ(h.varCount, 32);
    const char* own[] = {"DeadW-Pres", "PresGage", "TempGage", "Pres-Output", "Temp-Output"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(h.names[i].str(), own[i]);
        // -1 marks the device's own variables. Logger variables carry their logger index, so
        // names[31], "V27", maps to 26.
        EXPECT_EQ(h.variableList[i], -1);
    }
    EXPECT_EQ(h.names[5].str(), "V1");
    EXPECT_EQ(h.names[31].str(), "V27");  // V28 to V30 fell off
    EXPECT_EQ(h.variableList[31], 26);
    EXPECT_EQ(h.units[2].str(), "C");
    // The line: own five, then every value the logger sent.
    const std::string line = Piece(device).value_or("");
    // The line is not capped: 5 own values plus all 30 logger values gives 35, although the header
    // stops at 32.
    EXPECT_EQ(Values(line).size(), 35u) << line;
}

struct FaultCase {
    const char* name;
    const char* meter;  // the meter simulator's meter
    int column;         // its value's place in the line (0 dead weight)
    int goodReadings;   // readings before the fault
};
void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class MeterFault : public ::testing::TestWithParam<FaultCase> {};

// The test expects a changing reading until the fault, then the last good value repeated while
// lines keep coming.
TEST_P(MeterFault, FailedReadingKeepsThePreviousValueAndTheJobGoesOn) {
    const FaultCase& c = GetParam();
    MeterSimProcess sim({c.meter});
    ASSERT_TRUE(sim.Started(1));
    SensorCalibOptions o;
    // Column 1 is pressure, 2 is temperature, 3 is pressure output, and any other column is
    // temperature output.
    std::string* port = c.column == 1   ? &o.pressurePort
                        : c.column == 2 ? &o.temperaturePort
                        : c.column == 3 ? &o.pressureOutputPort
                                        : &o.temperatureOutputPort;
    *port = sim.Path(0);
    CSensorCalibrationDevice device(o);
    platform::ErrorRecord e;
    ASSERT_TRUE(device.Open(e)) << e.message;
    ASSERT_TRUE(Piece(device)) << device.GetError().message;
    std::vector<double> seen;
    // Two lines past the good readings show that the frozen value persists.
    for (int i = 0; i < c.goodReadings + 2; ++i) {
        const std::optional<std::string> line = Piece(device);
        ASSERT_TRUE(line) << device.GetError().message;
        seen.push_back(Values(*line).at(static_cast<std::size_t>(c.column)));
    }
    // Good readings must differ from one another, since the simulated meter steps with each
    // answer.
    for (int i = 1; i < c.goodReadings; ++i) EXPECT_NE(seen[i], seen[i - 1]) << "reading " << i;
    for (std::size_t i = static_cast<std::size_t>(c.goodReadings); i < seen.size(); ++i)
        EXPECT_EQ(seen[i], seen[static_cast<std::size_t>(c.goodReadings) - 1]) << "line " << i;
    // The first value is a real reading, not the zero used when a meter has no port.
    EXPECT_NE(seen[0], 0.0);
}

// Each case pairs a meter spec with the column its value lands in: the gauge in 1, the temperature
// meter in 2, the multimeter on the pressure-output port in 3.
INSTANTIATE_TEST_SUITE_P(Meters, MeterFault,
                         ::testing::Values(FaultCase{"SilentGauge", "pressure:silent@3", 1, 2},
                                           FaultCase{"GarblingMultimeter", "multimeter:garbage@6", 3, 2},
                                           FaultCase{"ShortTemperatureReply", "temp:garbage@2", 2, 2},
                                           FaultCase{"UnpluggedTemperatureMeter", "temp:vanish@2", 2, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Paths 0, 1 and 2 go to pressure output, pressure and temperature. Both the multimeter and the
// gauge are silent, and the gauge's error is reported, so slot order decides, not the order of the
// paths.
TEST(CalibrationDevice, FirstFailingMeterInSlotOrderStopsTheStart) {
    MeterSimProcess sim({"multimeter:silent", "pressure:silent", "temp"});
    ASSERT_TRUE(sim.Started(3));
    SensorCalibOptions o;
    o.pressureOutputPort = sim.Path(0);
    o.pressurePort = sim.Path(1);
    o.temperaturePort = sim.Path(2);
    CSensorCalibrationDevice device(o);
    platform::ErrorRecord e;
    ASSERT_TRUE(device.Open(e)) << e.message;
    // Open succeeds; the meters are only queried on the first Read, which fails here.
    EXPECT_FALSE(Piece(device));
    EXPECT_EQ(device.GetError().message, "Could not find response delimiter for command: 255:R:MRMD:");
}

TEST(CalibrationDevice, OnePortForTwoMetersIsRefusedAtOpen) {
    PtyPair pty;
    SensorCalibOptions o;
    o.pressurePort = pty.SlavePath();
    o.temperaturePort = pty.SlavePath();
    CSensorCalibrationDevice device(o);
    platform::ErrorRecord e;
    // Open itself fails here, and the error is an open failure on the shared path rather than the
    // duplicate-port message.
    EXPECT_FALSE(device.Open(e));
    EXPECT_EQ(e.message.rfind(
                  "Could not open port: " + pty.SlavePath() + ". (Error occurred while opening COM port", 0),
              0u)
        << e.message;
    // The same pair, with temperature at index 3, does give the duplicate message from
    // DuplicatePortMessage.
    EXPECT_EQ(DuplicatePortMessage({o.pressurePort, "", "", o.temperaturePort, ""}).value_or(""),
              "COM Port: " + pty.SlavePath() + " cannot be used more than once");
}

TEST(CalibrationSettingsTest, DuplicatePortsAreFoundWhateverTheSpelling) {
    EXPECT_FALSE(DuplicatePortMessage({"", "", "", "", ""}));
    // No repeats here, even with "ttyS2" written without /dev/, so no message is returned.
    EXPECT_FALSE(DuplicatePortMessage({"/dev/ttyS0", "/dev/ttyS1", "", "ttyS2", ""}));
    // "ttyS1" and "/dev/ttyS1" count as the same port, and the message uses the /dev/ spelling.
    // Three entries are accepted as well as five.
    EXPECT_EQ(DuplicatePortMessage({"ttyS1", "", "/dev/ttyS1"}).value_or(""),
              "COM Port: /dev/ttyS1 cannot be used more than once");
}

TEST(CalibrationSettingsTest, ChoicesSurviveTheProfile) {
    TempDir dir;
    platform::ProfileStore profile(dir.File("p.ini"));
    EXPECT_EQ(ReadSensorCalibChoices(profile), SensorCalibChoices{});
    EXPECT_EQ(ReadPressureCalibChoices(profile).loggerAddress, "192.168.0.5");
    SensorCalibChoices s{
        {"/dev/ttyUSB0", "/dev/ttyUSB1", "", "/dev/ttyS3", "/dev/ttyS4"}, false, false, "10.1.2.250"};
    PressureCalibChoices p{"/dev/ttyUSB7", "127.0.0.1", false};
    ASSERT_TRUE(WriteSensorCalibChoices(profile, s));
    ASSERT_TRUE(WritePressureCalibChoices(profile, p));
    // A negative, fractional dead weight must come back exactly.
    ASSERT_TRUE(WriteDeadWeightPressure(profile, -12.25));
    // A second store on the same file, once reloaded, shows that the values reached the file and
    // not just the first store's memory.
    platform::ProfileStore again(dir.File("p.ini"));
    ASSERT_TRUE(again.Reload());
    EXPECT_EQ(ReadSensorCalibChoices(again), s);
    EXPECT_EQ(ReadPressureCalibChoices(again), p);
    EXPECT_EQ(ReadDeadWeightPressure(again), -12.25);
    // The address is kept as a number with its first byte most significant.
    EXPECT_EQ(static_cast<unsigned>(again.GetInt("SensorCalib", "IP", 0)), 0x0A0102FAu);
}

// Pressure, then PresSwitch1 to PresSwitch8.
std::vector<std::pair<std::string, std::string>> SwitchVariables(int switches) {
    // Pressure first, then the numbered switch variables; callers pass 8 for a full set or fewer
    // to leave some out.
    std::vector<std::pair<std::string, std::string>> v{{"Pressure", "psi"}};
    for (int n = 1; n <= switches; ++n) v.push_back({"PresSwitch" + std::to_string(n), "on"});
    return v;
}

SensorCalibOptions SwitchOptions(int port) {
    SensorCalibOptions o;
    // Switch mode with the pressure taken from the logger, so no gauge port is set.
    o.pressureSwitchMode = true;
    o.useLoggerPressure = true;
    o.connectToLogger = true;
    o.loggerAddress = "127.0.0.1";
    o.loggerPort = port;
    return o;
}

TEST(PressureSwitch, TrippedSwitchGivesOneCommentAfterItsLine) {
    // Switch 1 falls from 1 to 0, switch 2 from 0 to -1, switch 3 stays at 0.
    ScriptedLogger logger(SwitchVariables(8), [](long long i) {
        // Before row 12, switch 1 is 1 and switch 2 is 0; from row 12 on they are 0 and -1.
        const bool before = i < 12;
        // The pressure also changes, from 1500.25 to 1600.0, so lines after the change can be
        // recognised by their first value.
        return std::vector<double>{
            before ? 1500.25 : 1600.0, before ? 1.0 : 0.0, before ? 0.0 : -1.0, 0, 1, 1, 1, 1, 1};
    });
    CPressureSwitchCalibDevice device(SwitchOptions(logger.Port()));
    platform::ErrorRecord e;
    ASSERT_TRUE(device.Open(e)) << e.message;
    ASSERT_TRUE(Piece(device)) << device.GetError().message;
    // Nine is exactly the logger's variable count, so nothing of the device's own is added in
    // switch mode.
    EXPECT_EQ(device.Header().varCount, 9);  // no own variable: the logger's header as it is
    std::vector<std::string> pieces;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Until two lines after the switch values changed.
    int linesAfter = 0;
    // Stops after two lines carrying the new pressure, or after 20 seconds.
    while (linesAfter < 2 && std::chrono::steady_clock::now() < end) {
        const std::optional<std::string> p = Piece(device);
        ASSERT_TRUE(p) << device.GetError().message;
        pieces.push_back(*p);
        // Comment pieces start with "##" and are not parsed as data lines.
        if (p->rfind("##", 0) != 0 && Values(*p).at(0) == 1600.0) ++linesAfter;
    }
    std::vector<std::size_t> comments;
    for (std::size_t i = 0; i < pieces.size(); ++i)
        if (pieces[i].rfind("##", 0) == 0) comments.push_back(i);
    // Only switch 1's fall from 1 to 0 yields a comment here; switch 2 going from 0 to -1 yields
    // none.
    ASSERT_EQ(comments.size(), 1u);
    // The comment carries 1500.25, the pressure from before the change, not 1600.
    EXPECT_EQ(pieces[comments[0]], "##PresSwitch1 triggered at 1500.25 psi  \n");
    ASSERT_GT(comments[0], 0u);
    // The piece just before the comment is a full nine-value line in which switch 1 already reads
    // 0.
    EXPECT_EQ(Values(pieces[comments[0] - 1]).at(1), 0.0);  // after the line where it tripped
    EXPECT_EQ(Values(pieces[comments[0] - 1]).size(), 9u);
}

TEST(PressureSwitch, MissingSwitchVariableStopsTheJobNamingIt) {
    // Only two switch variables are offered, while the device needs eight.
    ScriptedLogger logger(SwitchVariables(2), [](long long) { return std::vector<double>{1, 1, 1}; });
    CPressureSwitchCalibDevice device(SwitchOptions(logger.Port()));
    platform::ErrorRecord e;
    ASSERT_TRUE(device.Open(e)) << e.message;
    // Open succeeds; the missing variable is found once the logger's header is read on the first
    // Read.
    EXPECT_FALSE(Piece(device));
    EXPECT_EQ(
        device.GetError().message,
        "PresSwitch3 variable not found. Please make sure Stravik has been setup to have PresSwitch1 to "
        "PresSwitch8 variables.");
}

TEST(CalibrationDevice, LoggerThatStopsSendingEndsTheJob) {
    // The logger sends rows 0 to 2, then sends nothing more.
    ScriptedLogger logger(SwitchVariables(8), [](long long i) -> std::optional<std::vector<double>> {
        if (i >= 3) return std::nullopt;
        return std::vector<double>(9, 1.0);
    });
    // The same logger setup, but the plain sensor device with switch mode off.
    CSensorCalibrationDevice device([&] {
        SensorCalibOptions o = SwitchOptions(logger.Port());
        o.pressureSwitchMode = false;
        return o;
    }());
    platform::ErrorRecord e;
    ASSERT_TRUE(device.Open(e)) << e.message;
    ASSERT_TRUE(Piece(device)) << device.GetError().message;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int lines = 0;
    while (std::chrono::steady_clock::now() < end && Piece(device)) ++lines;
    EXPECT_EQ(device.GetError().message, "Stravik timed out, no data was received from it.");
    EXPECT_GE(lines, 1);
}

TEST(CalibrationDevice, CancelEndsAWaitingReadAtOnce) {
    SensorCalibOptions o;
    CSensorCalibrationDevice device(o);
    platform::ErrorRecord e;
    ASSERT_TRUE(device.Open(e));
    ASSERT_TRUE(Piece(device));
    // Marks the current thread so the stopper can see when it is blocked inside Read.
    test_support::ThreadWatch self;
    self.Mark();
    std::thread stopper([&] {
        test_support::WaitUntil([&] { return self.Asleep(); });  // waiting in Read
        // Cancel(1) is called from another thread while the main thread waits in Read.
        device.Cancel(1);
    });
    char buf[256];
    // Whatever the timer's phase, a cancelled read answers "stopped".
    int r = device.Read(buf, sizeof buf);
    // If the first Read returned a line that was already due, the second Read is the one that
    // meets the cancel. -2 is the result expected after a cancel.
    if (r > 0) r = device.Read(buf, sizeof buf);
    stopper.join();
    EXPECT_EQ(r, -2);
}

}  // namespace
