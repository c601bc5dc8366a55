#pragma once
// The one fixture of a program's folders for tests that start the application: a fresh temporary
// folder with every install root inside it and a home folder holding Helmscope.config. The
// configuration's logger always points at the loopback address.
#include <filesystem>
#include <string>

#include "app/AppFolders.h"
#include "support/TempDir.h"

namespace test_support {

class AppHome {
public:
    // The configuration's body between the root element's tags; the default names the logger on
    // 127.0.0.1 and nothing else.
    static constexpr const char* kLoopbackLogger =
        "<tracks total=\"4\"/><plotVariables/>\r\n<stravikDevice ip=\"127.0.0.1\" port=\"5000\"/>\r\n";

    // The logger element of a program that connects at start to a logger (or the simulator) on
    // 127.0.0.1 at port, whose configuration service listens at configPort.
    static std::string AutoConnectLogger(int port, int configPort) {
        return "<stravikDevice ip=\"127.0.0.1\" port=\"" + std::to_string(port) + "\" utilityPort=\"" +
               std::to_string(configPort) + "\" autoConnect=\"1\" lastDataSource=\"0\"/>\r\n";
    }

    explicit AppHome(const std::string& configBody = kLoopbackLogger) {
        roots.programFolder = dir.File("bin");
        roots.systemDataFolder = dir.File("var-lib");
        roots.userDataHome = dir.File("data");
        roots.userConfigHome = dir.File("config");
        roots.homeOverride = dir.File("home");
        std::filesystem::create_directories(roots.homeOverride);
        WriteConfig(configBody);
    }
    // Replaces Helmscope.config with a version-2 document around body.
    void WriteConfig(const std::string& body) const {
        WriteConfigFile("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Helmscope version=\"2\">\r\n" + body +
                        "</Helmscope>\r\n");
    }
    // Replaces Helmscope.config with text as it stands.
    void WriteConfigFile(const std::string& text) const { WriteFileBytes(File("Helmscope.config"), text); }
    // A path inside the home folder.
    std::string File(const std::string& name) const { return roots.homeOverride + "/" + name; }
    const std::string& Home() const { return roots.homeOverride; }

    TempDir dir;
    InstallRoots roots;
};

}  // namespace test_support
