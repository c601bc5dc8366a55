#pragma once
// A configuration loaded from a file in a fresh temporary folder, for the settings tests: either
// the file's whole text, or the body of a <Helmscope> document (ConfigBody). What loading told the
// user is cleared; the tests look at what the sections read.
#include <gtest/gtest.h>

#include <string>

#include "app/Config.h"
#include "platform/ScriptedUiHost.h"
#include "support/TempDir.h"

inline std::string ConfigBody(const std::string& body) {
    return "<?xml version=\"1.0\"?>\r\n<Helmscope version=\"2\">" + body + "</Helmscope>\r\n";
}

struct LoadedConfig {
    TempDir dir;
    platform::ScriptedUiHost ui;
    Config config{ui};
    explicit LoadedConfig(const std::string& content) {
        WriteFileBytes(dir.File("Helmscope.config"), content);
        EXPECT_TRUE(config.LoadConfig(dir.File("Helmscope.config")));
        ui.Clear();
    }
};
