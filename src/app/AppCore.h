#pragma once
// The application's state without a window: folders, the configuration tree, the profile, the
// logger address and the copy of the current job header. The desktop program's application object
// and the command line both start through it, so they settle folders and load the configuration the
// same way.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/AppFolders.h"
#include "app/Config.h"
#include "app/ConfigSections.h"
#include "app/RecentFiles.h"
#include "jobdata/JobHeader.h"
#include "platform/ProfileStore.h"
#include "platform/SerialPorts.h"
#include "platform/UiHost.h"

struct FirmwareVersion {
    int major = 0;
    int minor = 0;
    char letter = 0;  // 0: none
    friend bool operator==(const FirmwareVersion&, const FirmwareVersion&) = default;
};

// The firmware version found in text: the first digits "." digits with an optional letter right
// after. Fields that are not found keep the values of `previous`.
FirmwareVersion ExtractFirmwareVersion(std::string_view text, FirmwareVersion previous);

// "major.minor.patch" of this build.
std::string GetVersionText();

// Serial ports with a device behind them; COM0..COM9's counterparts (/dev/ttyS0..9) when the
// system's port list cannot be read at all. sysRoot is "" on a real system.
std::vector<platform::SerialPortInfo> ListSerialPorts(const std::string& sysRoot = "");

// The launcher of a sibling program: "<dir>/Stravik Systems/<name>.desktop" in the user's
// applications folder, else in the system's. name may carry ".desktop" or the old ".lnk".
std::string FindProgramShortcut(const std::string& name);
std::string FindProgramShortcut(const std::string& name, const std::vector<std::string>& applicationDirs);
// The applications folders searched, the user's first.
std::vector<std::string> ApplicationDirs();

// The job file named on the command line (the first argument that is not an option), made absolute.
std::optional<std::string> JobFileFromCommandLine(const std::vector<std::string>& args);

// The download-folder check: a folder is accepted only when a temporary file can be made in it.
bool CheckDownloadFolder(const std::string& folder, platform::IUiHost& ui);

class AppCore {
public:
    static constexpr const char* kProfileFileName = "Helmscope.ini";
    static constexpr const char* kSecondAddress = "127.0.0.1";

    explicit AppCore(platform::IUiHost& ui, InstallRoots roots = InstallRoots::FromEnvironment());
    AppCore(const AppCore&) = delete;
    AppCore& operator=(const AppCore&) = delete;

    // Settles the folders, loads the configuration, reads the start-up settings (creating the data
    // and local folders) and writes the default files that are missing.
    void Start();

    platform::IUiHost& Ui() { return ui_; }
    Config& Configuration() { return config_; }
    const Config& Configuration() const { return config_; }
    platform::ProfileStore& Profile() { return *profile_; }
    // File menu's recent files, kept in the profile; nullptr before Start.
    RecentFileList* RecentFiles() { return recent_.get(); }
    // Adds a job file to the recent files (nothing before Start). Any thread.
    void AddRecentFile(const std::string& path);
    const FolderLayout& Folders() const { return folders_; }
    // Where the shipped default files come from (report templates included).
    ShippedData Shipped() const { return ShippedData{roots_.shippedData}; }

    std::string BaseFolderFile(const std::string& name) const;
    std::string ExpandMyDocs(std::string_view text) const;

    const std::string& DataFolder() const { return dataFolder_; }
    const std::string& ReportFolder() const { return folders_.reports; }
    const std::string& LocalFolder() const { return localFolder_; }
    const std::string& WellboreFile() const { return wellboreFile_; }
    const std::string& OverlayFile() const { return overlayFile_; }
    const WellboreSettings& Wellbore() const { return wellbore_; }
    const OverlaySettings& Overlay() const { return overlay_; }
    bool ShowDial() const { return showDial_; }
    bool UsePcTimeForCsvFileName() const { return usePcTime_; }

    // The address of the local relay tools (the hub on this computer); not stored.
    const std::string& SecondAddress() const { return secondAddress_; }
    void SetSecondAddress(std::string address) {
        secondAddress_ = address.empty() ? kSecondAddress : std::move(address);
    }

    // stravikDevice as read (paths as written, with "%MY_DOCS%").
    const StravikDeviceSettings& Device() const { return device_; }
    const std::string& LoggerAddress() const { return device_.ip; }
    int LoggerPort() const { return device_.port; }
    bool AutoConnect() const { return device_.autoConnect; }
    bool AutoFullScreen() const { return device_.autoFullScreen; }
    int LastDataSource() const { return device_.lastDataSource; }
    int UtilityPort() const { return device_.utilityPort; }
    int FtpPort() const { return device_.ftpPort; }
    // The configuration service's port (1..65535; false and unchanged otherwise); the caller
    // stores it with WriteStravikDevice.
    bool SetUtilityPort(int port);
    // The logger card's FTP port (1..65535; false and unchanged otherwise); stored by
    // WriteStravikDevice.
    bool SetFtpPort(int port);

    // Stores lastDataSource and saves.
    bool SetLastDataSource(int source);
    // "a.b.c.d" or "a.b.c.d:port": false and nothing changed unless the address is IPv4 and the
    // port (when given) a number up to 65535; no port or port 0 means 5000.
    bool SetLoggerAddress(const std::string& text);
    // Writes every attribute of stravikDevice from the state and saves.
    bool WriteStravikDevice();
    // A new data folder (as written, "%MY_DOCS%" allowed); the caller stores it in the configuration.
    void SetDataFolder(const std::string& text);
    // The Data Options settings that the configuration also holds; the caller stores them there.
    // Kept here too so that a later WriteStravikDevice does not write the old values back.
    void SetStartupFlags(bool autoConnect, bool autoFullScreen);
    void SetWellboreFile(const std::string& path);
    // The wellbore plot's track (1-based) and visibility, and the overlay settings, as "Chart
    // Options" changed them; the caller stores them in the configuration.
    void SetWellboreDisplay(bool visible, int trackNumber) {
        wellbore_.visible = visible;
        wellbore_.trackNumber = trackNumber;
    }
    void SetOverlay(const OverlaySettings& overlay);
    void SetUsePcTimeForCsvFileName(bool on) { usePcTime_ = on; }

    // Keeps a copy of the header (unless it is the copy itself) and takes the firmware version from
    // its firmware text. Any thread.
    void SetJobHeader(const JobHeader& header);
    JobHeader CurrentJobHeader() const;
    FirmwareVersion Firmware() const;
    void SetFirmware(const FirmwareVersion& v);

private:
    platform::IUiHost& ui_;
    InstallRoots roots_;
    Config config_;
    std::unique_ptr<platform::ProfileStore> profile_;
    std::unique_ptr<RecentFileList> recent_;
    FolderLayout folders_;
    StravikDeviceSettings device_;
    WellboreSettings wellbore_;
    OverlaySettings overlay_;
    std::string dataFolder_;
    std::string localFolder_;
    std::string wellboreFile_;
    std::string overlayFile_;
    bool showDial_ = true;
    std::string secondAddress_ = kSecondAddress;
    bool usePcTime_ = false;

    mutable std::mutex headerMutex_;
    JobHeader jobHeader_;
    FirmwareVersion firmware_;
};
