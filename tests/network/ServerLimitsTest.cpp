// The data server's caps as the configuration file gives them.
#include "network/ServerLimits.h"

#include <gtest/gtest.h>

#include "platform/ScriptedUiHost.h"
#include "support/TempDir.h"

TEST(ServerLimits, ComeFromTheTcpServerElementOrKeepTheirDefaults) {
    struct Case {
        const char* element;
        int viewers;
        int pending;
    };
    const Case cases[] = {
        {"", 64, 16},
        {"<tcpServer port=\"9900\"/>", 64, 16},
        {"<tcpServer maxViewers=\"8\" maxPendingLogins=\"2\"/>", 8, 2},
        {"<tcpServer maxViewers=\"4096\" maxPendingLogins=\"1\"/>", 4096, 1},
        {"<tcpServer maxViewers=\"0\" maxPendingLogins=\"-3\"/>", 64, 16},
        {"<tcpServer maxViewers=\"4097\" maxPendingLogins=\"many\"/>", 64, 16},
        {"<tcpServer maxViewers=\"12x\" maxPendingLogins=\"\"/>", 64, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        TempDir dir;
        WriteFileBytes(dir.File("Helmscope.config"),
                       std::string("<?xml version=\"1.0\"?>\r\n<Helmscope version=\"2\">") + c.element +
                           "</Helmscope>\r\n");
        platform::ScriptedUiHost ui;
        Config config(ui);
        config.SetConfigFolder(dir.str());
        ASSERT_TRUE(config.LoadConfig(dir.File("Helmscope.config")));
        const network::ServerLimits limits = network::ReadServerLimits(config);
        EXPECT_EQ(limits.maxViewers, c.viewers);
        EXPECT_EQ(limits.maxPendingLogins, c.pending);
    }
}
