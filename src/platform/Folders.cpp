/*
 * Resolves per-user folders from the environment, falling back to the password database and to
 * fixed paths rather than failing.
 */
#include "platform/Folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace platform {

namespace {
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    // An unset variable and an empty one both give "", which callers treat as absent.
    return v ? std::string(v) : std::string();
}
}  // namespace

std::string HomeFolder() {
    std::string home = Env("HOME");
    if (!home.empty()) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    // With neither HOME nor a password entry, /tmp gives the derived folders a base.
    return "/tmp";
}

std::string UserDataHome() {
    const std::string v = Env("XDG_DATA_HOME");
    return v.empty() ? HomeFolder() + "/.local/share" : v;
}

std::string UserConfigHome() {
    const std::string v = Env("XDG_CONFIG_HOME");
    return v.empty() ? HomeFolder() + "/.config" : v;
}

std::string ExecutableFolder() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // When /proc/self/exe cannot be read, the working folder "." is returned.
    return ec ? std::string(".") : exe.parent_path().string();
}

std::string HelmscopeHomeOverride() {
    return Env("HELMSCOPE_HOME");
}

}  // namespace platform
