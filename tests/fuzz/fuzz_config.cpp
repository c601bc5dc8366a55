// Helmscope.config from any bytes: loading must either succeed or leave the configuration disabled
// with its messages, never crash; every reader must come back with values inside their ranges; and
// a loaded file must save and load again to the same bytes (a save loses nothing it could read).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "app/Config.h"
#include "app/ConfigSections.h"
#include "app/CurveSettings.h"
#include "platform/ScriptedUiHost.h"

namespace {

// One private folder per process, removed at exit.
struct Folder {
    std::string path;
    Folder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_config.XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        path = pattern;
    }
    ~Folder() {
        ::unlink((path + "/Helmscope.config").c_str());
        ::rmdir(path.c_str());
    }
};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Check(bool ok) {
    if (!ok) std::abort();
}

void ReadEverything(const Config& config, platform::IUiHost& ui) {
    const CurveSettingsMap curves = ReadCurveSettings(config);
    if (!config.Enabled()) Check(curves.size() == 16);
    for (const auto& [name, s] : curves) {
        Check(!name.empty() && name == s.name);
        Check(s.track >= 0 && s.track <= 3);
        Check(s.precision >= 0 && s.precision <= 6);
        Check(s.color <= 0xFFFFFF && s.overlayColor <= 0xFFFFFF);
    }
    for (const TrackSettings& t : ReadTrackSettings(config, ui))
        Check(t.title.size() <= TrackSettings::kTitleCapacity * 4);
    const int total = ReadTrackCount(config);
    Check(total >= 1 && total <= kMaxTracks);
    (void)ReadAverageSettings(config);
    (void)ReadWellboreSettings(config);
    (void)ReadOverlaySettings(config);
    (void)ReadStravikDevice(config);
    (void)ReadShowDial(config);
    (void)ReadUsePcTimeForCsvFileName(config);
    Check(config.Version() != 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Folder folder;
    const std::string path = folder.path + "/Helmscope.config";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        Check(static_cast<bool>(out));
    }
    platform::ScriptedUiHost ui(platform::MsgAnswer::No);
    Config config(ui);
    const bool loaded = config.LoadConfig(path);
    Check(loaded == config.Enabled());
    if (!loaded) {
        Check(!ui.Texts(platform::ScriptedUiHost::Entry::Kind::Show).empty());
        Check(!config.SaveConfig());
        Check(ReadAll(path) == std::string_view(reinterpret_cast<const char*>(data), size));
    }
    ReadEverything(config, ui);
    if (!loaded) return 0;

    // Saving twice gives the same bytes: what was read survives a save.
    Check(config.SaveConfig());
    const std::string first = ReadAll(path);
    Config again(ui);
    Check(again.LoadConfig(path));
    Check(ReadCurveSettings(again) == ReadCurveSettings(config));
    ReadEverything(again, ui);
    Check(again.SaveConfig());
    Check(ReadAll(path) == first);
    return 0;
}
