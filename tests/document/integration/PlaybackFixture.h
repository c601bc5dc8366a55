#pragma once
// Shared by the playback tests: a program home on loopback and data files in the format the
// acquisition writes.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/AppCore.h"
#include "app/AppTestSupport.h"
#include "document/TidemarkDoc.h"
#include "jobdata/CsvFile.h"
#include "platform/ScriptedUiHost.h"
#include "support/TempDir.h"

struct PlaybackHome {
    TempDir dir;
    platform::ScriptedUiHost ui{platform::MsgAnswer::Yes};
    std::unique_ptr<AppCore> app;
    PlaybackHome() {
        const std::string home = dir.File("home");
        std::filesystem::create_directories(home);
        WriteFileBytes(home + "/Helmscope.config", LoopbackDefaultConfig());
        InstallRoots roots;
        roots.programFolder = dir.File("bin");
        roots.homeOverride = home;
        app = std::make_unique<AppCore>(ui, roots);
        app->Start();
    }
};

// A data file's header block for two columns named `first` and "Rate".
inline std::string CsvHeader(const std::string& first = "Pressure") {
    JobHeader h;
    CTidemarkDoc::SetDefaultColumns(h);
    h.varCount = 2;
    h.names[0] = first;
    h.names[1] = "Rate";
    return FormatCsvHeader(h, HelmscopeVersionText());
}

// Data lines "01/02/26,HH:MM:SS,v,v+0.5" from `start` seconds after 10:00:00, one per second.
inline std::string CsvRecords(int start, int count, double firstValue) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        const int s = start + i;
        char line[96];
        std::snprintf(line, sizeof line, "01/02/26,%02d:%02d:%02d,%g,%g\r\n", 10 + s / 3600, s / 60 % 60,
                      s % 60, firstValue + i, firstValue + i + 0.5);
        out += line;
    }
    return out;
}
