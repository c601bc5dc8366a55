/*
 * Helpers here handle start-up tasks that need no window: reading a firmware version from text,
 * finding a sibling program's launcher, finding the job file on the command line and testing a
 * download folder. AppCore holds the settled folders, the configuration and the device settings.
 * Start must run first, because the folder-based paths, the profile and the recent-file list all
 * come from the layout it settles. Most setters change only memory; SetLastDataSource and
 * WriteStravikDevice save. The job header and the firmware version share one mutex.
 */
#include "app/AppCore.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "Version.h"
#include "platform/Folders.h"
#include "platform/Numbers.h"
#include "platform/SystemError.h"
#include "platform/TempFile.h"

namespace fs = std::filesystem;

// The scan starts at each digit and looks for digits, a dot, then a digit, so "FW v12.3b" gives
// 12, 3, 'b'. A failed run is passed one character at a time, so "build 7 v2.1" still yields 2.1.
// The result starts as a copy of previous, so a version without a letter keeps previous's letter.
FirmwareVersion ExtractFirmwareVersion(std::string_view text, FirmwareVersion previous) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!digit(text[i])) continue;
        std::size_t j = i;
        while (j < text.size() && digit(text[j])) ++j;
        // The j + 1 test ensures there is a character after the dot, so a trailing "12." is
        // rejected.
        if (j + 1 >= text.size() || text[j] != '.' || !digit(text[j + 1])) continue;
        std::size_t k = j + 1;
        while (k < text.size() && digit(text[k])) ++k;
        FirmwareVersion v = previous;
        v.major = platform::LeadingInt(text.substr(i, j - i));
        v.minor = platform::LeadingInt(text.substr(j + 1, k - j - 1));
        if (k < text.size() && std::isalpha(static_cast<unsigned char>(text[k]))) v.letter = text[k];
        return v;
    }
    return previous;
}

std::string GetVersionText() {
    return std::to_string(HELMSCOPE_VERSION_MAJOR) + "." + std::to_string(HELMSCOPE_VERSION_MINOR) + "." +
           std::to_string(HELMSCOPE_VERSION_PATCH);
}

// Only whether sysRoot's /sys/class/tty can be opened decides between the fallback list and the
// enumeration; with sysRoot "" that is /sys/class/tty itself.
std::vector<platform::SerialPortInfo> ListSerialPorts(const std::string& sysRoot) {
    std::error_code ec;
    fs::directory_iterator probe(sysRoot + "/sys/class/tty", ec);
    if (ec) return platform::FallbackSerialPorts();
    return platform::EnumerateSerialPorts(sysRoot);
}

// Empty entries, from "a::b" or a trailing colon, are skipped, so "/opt/share:" adds only
// /opt/share/applications after the user's folder. The loop runs while start <= size, so a final
// empty piece is seen and then dropped.
std::vector<std::string> ApplicationDirs() {
    std::vector<std::string> dirs{platform::UserDataHome() + "/applications"};
    const char* env = std::getenv("XDG_DATA_DIRS");
    std::string list = env && *env ? env : "/usr/local/share:/usr/share";
    std::size_t start = 0;
    while (start <= list.size()) {
        const auto colon = list.find(':', start);
        const std::string d =
            list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!d.empty()) dirs.push_back(d + "/applications");
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return dirs;
}

std::string FindProgramShortcut(const std::string& name, const std::vector<std::string>& applicationDirs) {
    std::string file = name;
    // The size must exceed four, so ".lnk" alone is not stripped. "Reel.lnk" and "Reel" both
    // become "Reel.desktop".
    if (file.size() > 4 && file.compare(file.size() - 4, 4, ".lnk") == 0) file.resize(file.size() - 4);
    if (file.size() < 8 || file.compare(file.size() - 8, 8, ".desktop") != 0) file += ".desktop";
    // The name picks a file in one folder; it never walks out of it.
    if (file.find('/') != std::string::npos || file == ".desktop") return {};
    // The first folder holding a regular file wins, so with ApplicationDirs' order the user's
    // launcher shadows the system's.
    for (const std::string& dir : applicationDirs) {
        const std::string path = dir + "/Stravik Systems/" + file;
        std::error_code ec;
        if (fs::is_regular_file(path, ec)) return path;
    }
    return {};
}

std::string FindProgramShortcut(const std::string& name) {
    return FindProgramShortcut(name, ApplicationDirs());
}

// The first argument that is not an option is returned even if no such file exists. If it cannot
// be made absolute, its text comes back unchanged.
std::optional<std::string> JobFileFromCommandLine(const std::vector<std::string>& args) {
    for (const std::string& a : args) {
        if (a.empty() || a[0] == '-') continue;
        std::error_code ec;
        const fs::path p = fs::absolute(a, ec);
        return ec ? a : p.lexically_normal().string();
    }
    return std::nullopt;
}

// The temporary file only proves the folder is writable, so it is unlinked at once. The error text
// reads errno right after the failed call.
bool CheckDownloadFolder(const std::string& folder, platform::IUiHost& ui) {
    const auto temp = platform::CreateTempFile(folder, "QZD");
    if (!temp) {
        ui.Show("Error setting the download directory:\r\n" + platform::SystemErrorText(errno),
                platform::MsgIcon::Error);
        return false;
    }
    ::unlink(temp->c_str());
    return true;
}

AppCore::AppCore(platform::IUiHost& ui, InstallRoots roots)
    : ui_(ui), roots_(std::move(roots)), config_(ui) {}

void AppCore::AddRecentFile(const std::string& path) {
    if (recent_) recent_->Add(path);
}

std::string AppCore::BaseFolderFile(const std::string& name) const {
    return folders_.base + "/" + name;
}

std::string AppCore::ExpandMyDocs(std::string_view text) const {
    return ::ExpandMyDocs(text, folders_.base);
}

// The layout must come first, because BaseFolderFile, ExpandMyDocs and SetDataFolder's default all
// read folders_, and the profile lives in the config folder.
void AppCore::Start() {
    folders_ = SettleFolders(roots_, ui_);
    profile_ = std::make_unique<platform::ProfileStore>(folders_.config + "/" + kProfileFileName);
    recent_ = std::make_unique<RecentFileList>(*profile_);
    config_.SetConfigFolder(folders_.config);
    config_.SetShippedData(Shipped());
    config_.LoadConfig(folders_.configFile);

    showDial_ = ReadShowDial(config_);
    usePcTime_ = ReadUsePcTimeForCsvFileName(config_);
    device_ = ReadStravikDevice(config_);
    SetDataFolder(device_.downloadDir);
    localFolder_ = ExpandMyDocs(device_.localFolder);
    std::error_code ec;
    // Creation errors go into ec and are not reported here.
    if (!dataFolder_.empty()) fs::create_directories(dataFolder_, ec);
    if (!localFolder_.empty()) fs::create_directories(localFolder_, ec);

    wellbore_ = ReadWellboreSettings(config_);
    wellboreFile_ =
        wellbore_.fileName.empty() ? BaseFolderFile("wellbore.txt") : ExpandMyDocs(wellbore_.fileName);
    overlay_ = ReadOverlaySettings(config_);
    overlayFile_ =
        overlay_.fileName.empty() ? BaseFolderFile("overlay.txt") : ExpandMyDocs(overlay_.fileName);

    // Missing default files; a folder the user cannot write (a system-wide base folder) simply keeps
    // what the installer put there.
    CreateEmptyFileIfMissing(overlayFile_);
    // Each default is written only where no file exists, so edited copies survive a restart.
    const ShippedData shipped = Shipped();
    WriteDefaultFileIfMissing(shipped, "Wellbore.txt", wellboreFile_);
    WriteDefaultFileIfMissing(shipped, "Comments.txt", BaseFolderFile("Comments.txt"));
    WriteDefaultFileIfMissing(shipped, "DefaultWITS0.csv", BaseFolderFile("DefaultWITS0.csv"));
    // The coiled-tubing tools look for their empty reel database and catalogues here; a database the
    // user already has is never replaced.
    const std::string fatigue = BaseFolderFile("fatigue");
    fs::create_directories(fatigue, ec);
    if (fs::is_directory(fatigue, ec))
        for (const char* name : {"fatigue.rdb", "cttypes.dat", "coiltub.dat"})
            WriteDefaultFileIfMissing(shipped, name, fatigue + "/" + name);
}

void AppCore::SetDataFolder(const std::string& text) {
    device_.downloadDir = text;
    // An empty text leaves the stored setting empty but points the data folder at the layout's
    // default Data folder.
    dataFolder_ = text.empty() ? folders_.data : ExpandMyDocs(text);
}

void AppCore::SetStartupFlags(bool autoConnect, bool autoFullScreen) {
    device_.autoConnect = autoConnect;
    device_.autoFullScreen = autoFullScreen;
}

void AppCore::SetWellboreFile(const std::string& path) {
    wellbore_.fileName = path;
    wellboreFile_ = path.empty() ? BaseFolderFile("wellbore.txt") : ExpandMyDocs(path);
}

void AppCore::SetOverlay(const OverlaySettings& overlay) {
    overlay_ = overlay;
    overlayFile_ = overlay.fileName.empty() ? BaseFolderFile("overlay.txt") : ExpandMyDocs(overlay.fileName);
}

bool AppCore::SetLastDataSource(int source) {
    device_.lastDataSource = source;
    // device_ changes even when the node cannot be had; in that case nothing is saved and false
    // comes back.
    pugi::xml_node n = config_.FindOrCreate("stravikDevice");
    if (!n) return false;
    pugi::xml_attribute a = n.attribute("lastDataSource");
    if (!a) a = n.append_attribute("lastDataSource");
    a = std::to_string(source).c_str();
    return config_.SaveConfig();
}

bool AppCore::SetLoggerAddress(const std::string& text) {
    const auto colon = text.find(':');
    const std::string address = text.substr(0, colon);
    in_addr parsed{};
    if (address.empty() || ::inet_pton(AF_INET, address.c_str(), &parsed) != 1) return false;
    int port = StravikDeviceSettings::kDefaultPort;
    if (colon != std::string::npos) {
        const std::string portText = text.substr(colon + 1);
        // A limit of five digits keeps stoi in range; 99999 passes this test and is caught by the
        // 65535 test.
        if (portText.size() > 5) return false;
        for (char c : portText)
            if (c < '0' || c > '9') return false;
        const int n = portText.empty() ? 0 : std::stoi(portText);
        if (n > 65535) return false;
        if (n != 0) port = n;
    }
    device_.ip = address;
    device_.port = port;
    return true;
}

bool AppCore::SetUtilityPort(int port) {
    if (port <= 0 || port > 65535) return false;
    device_.utilityPort = port;
    return true;
}

bool AppCore::SetFtpPort(int port) {
    if (port <= 0 || port > 65535) return false;
    device_.ftpPort = port;
    return true;
}

bool AppCore::WriteStravikDevice() {
    return ::WriteStravikDevice(config_, device_);
}

void AppCore::SetJobHeader(const JobHeader& header) {
    std::lock_guard lock(headerMutex_);
    // Both steps run under the lock, so a reader never sees one header paired with another
    // header's firmware.
    if (&header != &jobHeader_) jobHeader_ = header;
    firmware_ = ExtractFirmwareVersion(jobHeader_.firmwareVersion.str(), firmware_);
}

JobHeader AppCore::CurrentJobHeader() const {
    std::lock_guard lock(headerMutex_);
    return jobHeader_;
}

FirmwareVersion AppCore::Firmware() const {
    std::lock_guard lock(headerMutex_);
    return firmware_;
}

void AppCore::SetFirmware(const FirmwareVersion& v) {
    std::lock_guard lock(headerMutex_);
    firmware_ = v;
}
