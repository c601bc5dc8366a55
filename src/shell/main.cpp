// helmscope: the desktop program.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "platform/DescriptorLimit.h"
#include "shell/TidemarkApp.h"

namespace {

bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* v = std::getenv(name);
        if (v && *v) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // Without a display Qt would abort; say what to use instead.
    if (!HasDisplay()) {
        std::fprintf(stderr,
                     "helmscope: no display available (DISPLAY and WAYLAND_DISPLAY are not set).\n"
                     "Use helmscope-cli to record and inspect jobs without a window (helmscope-cli --help),\n"
                     "or set QT_QPA_PLATFORM=offscreen to run the desktop program without a screen.\n");
        return 3;
    }
    // A recording that serves viewers must not run out of descriptors at the soft default.
    platform::RaiseDescriptorLimit();
    QApplication qapp(argc, argv);
    CTidemarkApp app;
    QStringList args = QApplication::arguments();
    if (!args.isEmpty()) args.removeFirst();
    if (!app.InitInstance(args)) return app.ExitInstance();
    const int code = QApplication::exec();
    app.ExitInstance();
    return code;
}
