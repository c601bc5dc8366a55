#pragma once
// Typed readers and writers of the configuration sections that start-up and the main frame use.
// Absent elements and attributes keep the built-in defaults below.
#include <array>
#include <string>

#include "app/CurveSettings.h"
#include "platform/UiHost.h"

class Config;

// "1" is true, anything else (absent included) false.
bool FlagIsOne(const char* text);
// Only "0" is false; anything else (absent included) true.
bool FlagNotZero(const char* text);

struct TickSettings {
    int count;
    int thickness;
    Rgb color;
    friend bool operator==(const TickSettings&, const TickSettings&) = default;
};

struct TrackSettings {
    static constexpr std::size_t kTitleCapacity = 63;
    std::string title;
    double min = -1000;
    double max = 5000;
    bool autoArrange = false;
    TickSettings major{4, 3, 0xA9A9A9};
    TickSettings minor{2, 1, 0x708090};
    friend bool operator==(const TrackSettings&, const TrackSettings&) = default;
};

inline constexpr int kMaxTracks = 4;

// The four tracks, each element applied in document order over the built-in values. A track number
// outside 1..4 is reported and its element skipped.
std::array<TrackSettings, kMaxTracks> ReadTrackSettings(const Config& config, platform::IUiHost& ui);
// "total" of tracks: 1..4, anything else 4.
int ReadTrackCount(const Config& config);
// Stores the track count and saves.
bool WriteTrackCount(Config& config, int total);

struct AverageSettings {
    bool enabled = true;
    int points = 4;
    bool displayAveraged = false;
    bool unitsShown = false;
};
AverageSettings ReadAverageSettings(const Config& config);

struct WellboreSettings {
    std::string fileName;  // as written, "%MY_DOCS%" not yet expanded
    int trackNumber = 1;   // 1-based
    bool visible = false;
};
WellboreSettings ReadWellboreSettings(const Config& config);

struct OverlaySettings {
    std::string fileName;     // as written
    std::string timeLagText;  // "MM:SS" or plain seconds
    int timeLag = 0;          // seconds
    bool timeInSeconds = false;
    bool enabled = false;
    bool hideOverlay = false;
    int format = 0;
    std::array<int, kMaxTracks> trackColumns{0, 1, 2, 3};
};
OverlaySettings ReadOverlaySettings(const Config& config);
// Every attribute of the overlay element (created when absent); the file is not saved.
void WriteOverlaySettings(Config& config, const OverlaySettings& o);
// "MM:SS" as minutes and seconds, else whole seconds.
int ParseTimeLag(const std::string& text);

struct StravikDeviceSettings {
    static constexpr const char* kDefaultAddress = "192.168.0.5";
    static constexpr int kDefaultPort = 5000;
    std::string ip = kDefaultAddress;
    int port = kDefaultPort;
    std::string localFolder = "%MY_DOCS%";
    std::string downloadDir = "%MY_DOCS%\\Data";
    bool autoConnect = false;
    bool autoFullScreen = false;
    int lastDataSource = 0;  // 0 logger, 2 remote or cloud
    // The logger's configuration service (clock, zeroing, comments); 5009 on a real logger.
    static constexpr int kDefaultUtilityPort = 5009;
    int utilityPort = kDefaultUtilityPort;
    // The FTP server of a newer logger's SD card; 21 on a real logger.
    static constexpr int kDefaultFtpPort = 21;
    int ftpPort = kDefaultFtpPort;
};
StravikDeviceSettings ReadStravikDevice(const Config& config);
// Writes every attribute of stravikDevice and saves.
bool WriteStravikDevice(Config& config, const StravikDeviceSettings& s);

// showDial of dialType equals 1 (true when absent).
bool ReadShowDial(const Config& config);
// value of miscSettings/usePCTimeForCSVFileName.
bool ReadUsePcTimeForCsvFileName(const Config& config);
