#pragma once
// The desktop's "open this file" for tests, with the real xdg-open: a throw-away XDG set-up in
// which either a viewer is registered for every type the program opens (it notes the file it was
// given) or none is, as on a machine without a viewer. Restores the environment when it goes.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "support/TempDir.h"

namespace test_support {

class DesktopViewer {
public:
    explicit DesktopViewer(bool installed) {
        const std::string data = dir_.File("data");
        const std::string config = dir_.File("config");
        std::filesystem::create_directories(dir_.File("home"));
        std::filesystem::create_directories(config);
        std::filesystem::create_directories(data + "/applications");
        const std::string viewer = dir_.File("viewer.sh");
        WriteFileBytes(viewer, "#!/bin/sh\nprintf '%s' \"$1\" > '" + dir_.File("opened") + "'\n");
        ::chmod(viewer.c_str(), 0755);
        if (installed) {
            WriteFileBytes(
                data + "/applications/testviewer.desktop",
                "[Desktop Entry]\nType=Application\nName=Test viewer\nExec=" + viewer +
                    " %f\nMimeType=application/pdf;text/plain;application/octet-stream;inode/directory;\n");
            WriteFileBytes(config + "/mimeapps.list",
                           "[Default Applications]\napplication/pdf=testviewer.desktop\n"
                           "text/plain=testviewer.desktop\napplication/octet-stream=testviewer.desktop\n"
                           "application/vnd.openxmlformats-officedocument.wordprocessingml.document="
                           "testviewer.desktop\napplication/zip=testviewer.desktop\ninode/"
                           "directory=testviewer.desktop\n");
        }
        // With a viewer, the system's MIME database tells the file's type (the viewer set here is
        // the default for it); without, nothing is known of any type.
        Set("XDG_DATA_DIRS", installed ? data + ":/usr/share" : data);
        Set("XDG_DATA_HOME", data);
        Set("XDG_CONFIG_HOME", config);
        Set("XDG_CONFIG_DIRS", config);
        Set("HOME", dir_.File("home"));
        Set("XDG_CURRENT_DESKTOP", "");
        Set("DESKTOP_SESSION", "");
        Set("BROWSER", "false");  // a browser installed on the machine is no viewer here
        if (!std::getenv("DISPLAY")) Set("DISPLAY", ":0");  // xdg-open asks programs only under X
    }
    ~DesktopViewer() {
        for (const auto& [name, value] : saved_) {
            if (value.second)
                ::setenv(name.c_str(), value.first.c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    DesktopViewer(const DesktopViewer&) = delete;
    DesktopViewer& operator=(const DesktopViewer&) = delete;

    // The file the viewer was given ("" while none).
    std::string Opened() const { return ReadFileBytes(dir_.File("opened")); }

private:
    void Set(const std::string& name, const std::string& value) {
        if (!saved_.contains(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = {old ? old : "", old != nullptr};
        }
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    TempDir dir_;
    std::map<std::string, std::pair<std::string, bool>> saved_;
};

}  // namespace test_support
