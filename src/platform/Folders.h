#pragma once
// Where the operating system keeps per-user and system-wide data (XDG base directories).
#include <string>

namespace platform {

// The user's home folder ($HOME, else the password database).
std::string HomeFolder();
// $XDG_DATA_HOME, else ~/.local/share.
std::string UserDataHome();
// $XDG_CONFIG_HOME, else ~/.config.
std::string UserConfigHome();
// The folder that all users share for the program's data.
inline std::string SystemDataFolder() {
    return "/var/lib";
}
// The folder that holds the running executable.
std::string ExecutableFolder();
// $HELMSCOPE_HOME when set and not empty, else "".
std::string HelmscopeHomeOverride();

}  // namespace platform
