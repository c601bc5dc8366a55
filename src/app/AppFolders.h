#pragma once
// Where configuration, default files, data and reports live.
//
// Three kinds of installation:
//   portable     a "HelmscopeData" folder next to the executable is the base and configuration folder;
//   system-wide  a "system_wide.txt" file next to the executable puts the base folder under
//                /var/lib/Helmscope and each user's configuration under $XDG_CONFIG_HOME/Helmscope;
//   per-user     the base and configuration folder is $XDG_DATA_HOME/Helmscope.
// $HELMSCOPE_HOME, when set, is the base and configuration folder and wins over all three.
#include <string>
#include <string_view>
#include <vector>

#include "app/ShippedData.h"
#include "platform/UiHost.h"

// The folders the rules start from; tests point them at temporary folders.
struct InstallRoots {
    std::string programFolder;     // folder of the executable
    std::string systemDataFolder;  // shared by all users ("/var/lib")
    std::string userDataHome;      // $XDG_DATA_HOME
    std::string userConfigHome;    // $XDG_CONFIG_HOME; "" when it cannot be named
    std::string homeOverride;      // $HELMSCOPE_HOME
    std::string shippedData;       // the shipped data's folder ("": the copies built into the program)

    static InstallRoots FromEnvironment();
};

struct FolderLayout {
    std::string base;
    std::string config;
    std::string configFile;
    std::string data;
    std::string reports;
    bool portable = false;
    bool systemWide = false;
};

inline constexpr const char* kPortableFolderName = "HelmscopeData";
inline constexpr const char* kSystemWideMarker = "system_wide.txt";
inline constexpr const char* kAppFolderName = "Helmscope";
inline constexpr const char* kPlaceholder = "%MY_DOCS%";

// The default files written from the program's resources when missing, with where they go.
struct DefaultFile {
    const char* name;
    bool portableOnly;  // report templates: written only into a portable folder
};
const std::vector<DefaultFile>& DefaultFiles();

// Settles the folders (creating the configuration folder, filling a portable folder with the default
// files, refreshing a system-wide user's configuration copy), telling the user about problems.
// Data and report folders come out with their defaults; the configuration may change the data folder.
FolderLayout SettleFolders(const InstallRoots& roots, platform::IUiHost& ui);

// text with its first "%MY_DOCS%" replaced by base; the Windows separators after the placeholder
// become "/". Text without the placeholder is returned unchanged.
std::string ExpandMyDocs(std::string_view text, const std::string& base);

// Whether a folder named in the configuration can be used on this system: empty (the default),
// beginning with "%MY_DOCS%", or an absolute path without backslashes. A Windows path ("D:\Jobs")
// or a relative one would name a folder in whatever the current directory happens to be.
bool IsUsableFolderText(std::string_view text);
// Why IsUsableFolderText refuses text ("" when it does not).
std::string UnusableFolderReason(std::string_view text);

// Writes the shipped default file `name` to path when path does not exist. False with errno set
// when writing failed; true when the file exists or was written. A file the program does not ship is
// skipped (true).
bool WriteDefaultFileIfMissing(const ShippedData& shipped, const std::string& name, const std::string& path);
// Creates an empty file when missing (false with errno set on failure).
bool CreateEmptyFileIfMissing(const std::string& path);
