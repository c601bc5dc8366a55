// Shutdown pressure and weight limits against the simulator's configuration service: what reaches
// the logger is read back from the simulator's command log as bytes.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/ScriptedUiHost.h"
#include "support/ConfigPeers.h"
#include "support/LinkPeers.h"
#include "support/TempDir.h"
#include "utility/HardwareSettings.h"
#include "utility/StravikUtility.h"

using platform::ScriptedUiHost;

namespace {

// Stands in for the user's dialogs: each Edit call first records what the procedure offered, then
// answers from the scripted fields and returns false, like a cancel, when no answer is left.
class ScriptedInput : public utility::IHardwareSettingsInput {
public:
    std::vector<std::pair<double, double>> limits;  // answers in turn; none left: cancel
    double pressure = -1;                           // -1: cancel
    double shownPressure = -1;
    std::vector<std::string> variables;
    int selected = -1;
    std::vector<std::string> comments;
    // Counts only SetBusy(true) calls, so it shows how often the busy state was entered but not
    // whether it was left again.
    int busy = 0;

    bool EditShutdownPressure(double& value) override {
        shownPressure = value;
        if (pressure < 0) return false;
        value = pressure;
        return true;
    }
    bool EditWeightLimits(const std::vector<std::string>& v, int s, double& high, double& low) override {
        variables = v;
        selected = s;
        // Answers are used front first: with {{50,100},{100,50}} the first prompt gets high 50 and
        // low 100, and the re-asked prompt gets high 100 and low 50.
        if (limits.empty()) return false;
        high = limits.front().first;
        low = limits.front().second;
        limits.erase(limits.begin());
        return true;
    }
    void AddJobComment(const std::string& text) override { comments.push_back(text); }
    void SetBusy(bool b) override { busy += b ? 1 : 0; }
};

// The float at offset of a logged write command's record ("7"/"L", index byte, 36 bytes).
float RecordFloat(const nlohmann::json& command, std::size_t offset) {
    std::string bytes;
    EXPECT_TRUE(utility::FromHex(command.value("hex", ""), bytes));
    float v = 0;
    // Skips the two leading bytes (command letter and index byte), so offset counts from the
    // record's data. A record too short for the float leaves 0, and the test's comparison then
    // fails without reading past the bytes.
    if (bytes.size() >= 2 + offset + 4) std::memcpy(&v, bytes.data() + 2 + offset, 4);
    return v;
}

// Keeps the simulator's logged commands in their logged order. An entry without a "command" field
// compares as the empty string and is never kept.
std::vector<nlohmann::json> Named(const ConfigSim& sim, const std::string& name) {
    std::vector<nlohmann::json> out;
    for (const auto& c : sim.Commands())
        if (c.value("command", "") == name) out.push_back(c);
    return out;
}

TEST(HardwareSettings, ShutdownPressureIsWrittenCommentedAndTold) {
    TempDir dir;
    ConfigSim sim(dir.File("sim"), {"--controller", "older"});
    ASSERT_GT(sim.Port(), 0);
    ScriptedUiHost ui;
    ScriptedInput input;
    input.pressure = 1234.5;
    ASSERT_TRUE(utility::SetShutdownPressure({"127.0.0.1", sim.Port(), 10}, ui, input))
        << ::testing::PrintToString(ui.Texts(ScriptedUiHost::Entry::Kind::Show));
    // The dialog must open on the value the logger held before the write, not on the scripted
    // answer.
    EXPECT_EQ(input.shownPressure, 5000.0);
    const auto writes = Named(sim, "7");
    ASSERT_EQ(writes.size(), 1u);
    // 1234.5 is exact as a float, so exact equality with the decoded record holds.
    EXPECT_EQ(RecordFloat(writes[0], 24), 1234.5f);
    // The comment text formats the pressure with two decimals, so 1234.5 becomes 1234.50.
    EXPECT_EQ(input.comments, std::vector<std::string>{"Shutdown Pressure set to 1234.50"});
    EXPECT_EQ(sim.Texts({"GC"}), std::vector<std::string>{"GC Shutdown Pressure set to 1234.50\r\n"});
    EXPECT_EQ(ui.Texts(ScriptedUiHost::Entry::Kind::Show),
              std::vector<std::string>{"Shutdown Pressure has been set successfully"});
}

TEST(HardwareSettings, ShutdownPressureRefusals) {
    TempDir dir;
    ConfigSim sim(dir.File("sim"), {"--controller", "older"});
    ASSERT_GT(sim.Port(), 0);
    // Variable 11 made a non-relay first: the procedure then changes nothing.
    {
        CStravikUtility u(true);
        ASSERT_TRUE(u.SetHost("127.0.0.1"));
        u.SetPort(sim.Port());
        utility::VariableSetupRecord r;
        ASSERT_EQ(u.ReadVariableSetup(r), 0);
        r.SetTypeCode(1);
        ASSERT_EQ(u.WriteVariableSetup(r), 0);
    }
    ScriptedUiHost ui;
    ScriptedInput input;
    input.pressure = 100;
    // The pressure is scripted, yet nothing may be written: the variable check comes before the
    // write.
    EXPECT_FALSE(utility::SetShutdownPressure({"127.0.0.1", sim.Port(), 10}, ui, input));
    EXPECT_EQ(Named(sim, "7").size(), 1u);  // only the set-up above
    EXPECT_EQ(
        ui.Texts(ScriptedUiHost::Entry::Kind::Show),
        std::vector<std::string>{"Variable #11 has not been properly setup for Shutdown Pressure. Please "
                                 "change the type to Relay using Stravik System Utility"});

    RefusingPort refusing;
    ScriptedUiHost ui2;
    // Same input, but a port that refuses connections, so the procedure fails at connecting and
    // tells the user the host.
    EXPECT_FALSE(utility::SetShutdownPressure({"127.0.0.1", refusing.Port(), 5}, ui2, input));
    EXPECT_EQ(ui2.Texts(ScriptedUiHost::Entry::Kind::Show),
              std::vector<std::string>{"Cannot connect to Stravik at 127.0.0.1"});
}

TEST(HardwareSettings, WeightLimitsRefuseLowAboveHighThenWrite) {
    TempDir dir;
    ConfigSim sim(dir.File("sim"), {"--controller", "older"});
    ASSERT_GT(sim.Port(), 0);
    ScriptedUiHost ui;
    ScriptedInput input;
    // The first pair has its low limit above its high one, so it is refused with a message and the
    // user is asked again; the second pair is written.
    input.limits = {{50.0, 100.0}, {100.0, 50.0}};
    ASSERT_TRUE(utility::SetWeightLimits({"127.0.0.1", sim.Port(), 10}, ui, input))
        << ::testing::PrintToString(ui.Texts(ScriptedUiHost::Entry::Kind::Show));
    ASSERT_GT(input.variables.size(), 12u);
    EXPECT_EQ(input.variables[0], "1 - Pressure");
    // selected is an index into the offered list and must point at the weight variable's entry.
    EXPECT_EQ(input.variables[static_cast<std::size_t>(input.selected)], "12 - Weight");
    EXPECT_EQ(ui.Texts(ScriptedUiHost::Entry::Kind::Show),
              (std::vector<std::string>{"Higher limit cannot be < Lower Limit",
                                        "Limits have been successfully set"}));
    const auto writes = Named(sim, "L");
    ASSERT_EQ(writes.size(), 1u);
    // High limit at offset 20 and low at 24, matching the second scripted pair (100, 50).
    EXPECT_EQ(RecordFloat(writes[0], 20), 100.0f);
    EXPECT_EQ(RecordFloat(writes[0], 24), 50.0f);

    // Cancel writes nothing.
    ScriptedInput cancel;
    // A fresh input with no answers cancels at the first prompt, so the log still holds only the
    // earlier write.
    EXPECT_FALSE(utility::SetWeightLimits({"127.0.0.1", sim.Port(), 10}, ui, cancel));
    EXPECT_EQ(Named(sim, "L").size(), 1u);
}

}  // namespace
