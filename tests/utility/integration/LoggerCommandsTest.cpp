// The logger command service against the simulator's configuration service and against a silent
// logger on loopback: queued commands reach the logger and report their outcome; a logger that
// does not answer holds no caller up, and the queue's bound refuses with a message.
#include "support/Poll.h"
#include "utility/LoggerCommands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/ScriptedUiHost.h"
#include "support/ConfigPeers.h"
#include "support/LinkPeers.h"
#include "support/TempDir.h"

using platform::ScriptedUiHost;
using utility::CommandResult;
using utility::LoggerCommands;
using utility::LoggerEndpoint;
using Kind = ScriptedUiHost::Entry::Kind;

TEST(LoggerCommands, QueuedCommandsReachTheLoggerAndReportTheirOutcome) {
    TempDir dir;
    ConfigSim sim(dir.str(), {"--controller", "older"});
    ASSERT_GT(sim.Port(), 0) << "the simulator did not start";
    ScriptedUiHost ui;
    LoggerCommands commands(ui, [&] { return LoggerEndpoint{"127.0.0.1", sim.Port(), 15}; });

    std::atomic<int> answered{0};
    auto count = [&](const CommandResult& r) {
        EXPECT_TRUE(r.ok) << r.error.message;
        ++answered;
    };
    ASSERT_TRUE(commands.PostZeroVariables({3, 7}, {"Volume", "TotalVolume"}, count));
    ASSERT_TRUE(commands.PostComment("03/15/24 10:11:12,Pump on", count));
    ASSERT_TRUE(commands.PostUndoZero(3, "Volume", count));
    ASSERT_TRUE(commands.PostSetValue(3, "Volume", 12.5, count));
    ASSERT_TRUE(commands.SetLoggerClock("127.0.0.1"));
    ASSERT_TRUE(commands.WaitIdle(60000));
    EXPECT_EQ(answered.load(), 4);

    EXPECT_EQ(sim.Texts({"GZ", "GU", "GS"}),
              (std::vector<std::string>{"GZ 3\r\n", "GZ 7\r\n", "GU 3\r\n", "GS 3 12.5000\r\n"}));
    EXPECT_EQ(ui.Texts(Kind::Show),
              std::vector<std::string>{"Variables: Volume,TotalVolume have been zeroed"});
    EXPECT_EQ(ui.Texts(Kind::Status), (std::vector<std::string>{"Changes to Volume have been undone",
                                                                "Value of Volume set to 12.5000"}));
    EXPECT_EQ(sim.Texts({"6"}).size(), 1u) << "the clock was not set";
}

TEST(LoggerCommands, ASilentLoggerHoldsNoCallerAndAFullQueueRefusesWithAMessage) {
    // Connections complete in the kernel's backlog, but nothing ever answers the greeting.
    LoopbackListener silent(64);
    ScriptedUiHost ui;
    std::atomic<int> failed{0};
    {
        LoggerCommands commands(ui, [&] { return LoggerEndpoint{"127.0.0.1", silent.Port(), 1}; });
        ASSERT_TRUE(commands.PostZeroVariables({1}, {"Volume"}, [&](const CommandResult& r) {
            if (!r.ok) ++failed;
        }));
        // The first command is in flight and waits for the logger; the caller went on at once.
        EXPECT_FALSE(commands.WaitIdle(200));
        // Fill the queue behind it: the one past the bound is refused and the user is told.
        std::size_t accepted = 0;
        for (std::size_t i = 0; i < LoggerCommands::kMaxPending + 3; ++i)
            if (commands.PostComment("comment " + std::to_string(i))) ++accepted;
        EXPECT_GE(accepted, LoggerCommands::kMaxPending - 1);
        EXPECT_LE(accepted, LoggerCommands::kMaxPending);
        const auto shown = ui.Texts(Kind::Show);
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back(),
                  "The logger has not answered the earlier commands yet; this command was not sent.");
        ui.Clear();
        // The in-flight command ends with its time-out and says why.
        test_support::WaitUntil([&] { return failed.load() != 0; });
        EXPECT_EQ(failed.load(), 1);
        // Leaving drops what still waits instead of replaying stale commands to the logger.
    }
    const auto shown = ui.Texts(Kind::Show);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front().rfind("Variable(s) could not be zeroed. Error: ", 0), 0u) << shown.front();
}

TEST(LoggerCommands, SynchronousFormsReportTheRecordsAndWrongHostsFailClearly) {
    RefusingPort refusing;
    const CommandResult refused = LoggerCommands::RunZero({"127.0.0.1", refusing.Port(), 2}, {4, 5});
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.error.failed);
    EXPECT_FALSE(refused.error.message.empty());
    EXPECT_EQ(refused.notDone, (std::vector<int>{4, 5}));

    const CommandResult badHost = LoggerCommands::RunFirmwareQuery({"not an address!", 5009, 1});
    EXPECT_FALSE(badHost.ok);
    EXPECT_NE(badHost.error.message.find("neither a host name nor an IPv4 address"), std::string::npos)
        << badHost.error.message;

    const CommandResult clock = LoggerCommands::RunSetClock({"127.0.0.1", refusing.Port()});
    EXPECT_FALSE(clock.ok);
    EXPECT_LT(clock.code, 0);
}
