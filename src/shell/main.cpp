// helmscope: the desktop program.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Version.h"
#include "platform/DescriptorLimit.h"
#include "shell/TidemarkApp.h"

namespace {

// A display counts as present when any of the three variables is set and non-empty. A set
// QT_QPA_PLATFORM (for example "offscreen") is enough even without DISPLAY or WAYLAND_DISPLAY.
bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* v = std::getenv(name);
        if (v && *v) return true;
    }
    return false;
}

// Printed by --help, and the body of the manual page (resources/man/helmscope.1.in).
constexpr const char* kHelp =
    "Usage: helmscope [FILE]\n"
    "\n"
    "The desktop program: reads a Stravik field logger (or a WITS0, Modbus, network, MQTT or\n"
    "cloud source), plots the job on a strip chart with read-outs, a dial and alarms, and records\n"
    "each job day as a job file (.tdg) and a data file (.csv).\n"
    "\n"
    "  FILE         a job file (.tdg) to open, or a data file (.csv) to play back\n"
    "  --help       print this help and exit\n"
    "  --version    print the version and exit\n"
    "Qt's own options (-platform NAME, -display DISPLAY, ...) are accepted as well.\n"
    "\n"
    "Environment:\n"
    "  HELMSCOPE_HOME         the base folder (configuration, data, reports), in place of the\n"
    "                         folder the rules below choose\n"
    "  HELMSCOPE_DATA_SERVER  ADDRESS:PORT the data server listens on, for this run only\n"
    "  XDG_DATA_HOME          the per-user base folder is $XDG_DATA_HOME/Helmscope\n"
    "                         (default ~/.local/share/Helmscope)\n"
    "  XDG_CONFIG_HOME        the user's configuration of a system-wide installation is\n"
    "                         $XDG_CONFIG_HOME/Helmscope (default ~/.config/Helmscope)\n"
    "\n"
    "Files:\n"
    "  BASE/Helmscope.config  the configuration (sources, tracks, curves, alarms, outputs)\n"
    "  BASE/Helmscope.ini     window placement, recent files, theme and port choices\n"
    "  BASE/Data              job and data files (the configuration may name another folder)\n"
    "  BASE/Reports           report templates and reports\n"
    "  HelmscopeData          next to the program: a portable installation's base folder\n"
    "  system_wide.txt        next to the program: the base folder is /var/lib/Helmscope\n"
    "  /usr/share/helmscope   the shipped defaults, copied into BASE when missing there\n"
    "\n"
    "Exit status: 0, or 3 when there is no display.\n";

}  // namespace

int main(int argc, char** argv) {
    // --help, -h and --version are handled before Qt is touched, so they work without a display.
    // The first of them on the command line wins: "--version --help" prints only the version.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--version")) {
            // Only the version text and a newline go to stdout; the exit status is 0.
            std::printf("%s\n", HELMSCOPE_VERSION);
            return 0;
        }
    }
    // Without a display Qt would abort; say what to use instead.
    if (!HasDisplay()) {
        std::fprintf(stderr,
                     "helmscope: no display available (DISPLAY and WAYLAND_DISPLAY are not set).\n"
                     "Use helmscope-cli to record and inspect jobs without a window (helmscope-cli --help),\n"
                     "or set QT_QPA_PLATFORM=offscreen to run the desktop program without a screen.\n");
        // Status 3 is the no-display code the help text documents.
        return 3;
    }
    // A recording that serves viewers must not run out of descriptors at the soft default.
    platform::RaiseDescriptorLimit();
    // QApplication consumes Qt's own options (-platform and the like) from argc/argv before the
    // program sees them.
    QApplication qapp(argc, argv);
    CTidemarkApp app;
    // arguments() gives what is left after Qt took its options; dropping the first element (the
    // program) leaves at most the FILE operand for InitInstance.
    QStringList args = QApplication::arguments();
    if (!args.isEmpty()) args.removeFirst();
    // When start-up fails, the exit status is whatever ExitInstance returns, and the event loop
    // never runs.
    if (!app.InitInstance(args)) return app.ExitInstance();
    // After a normal run the status is the event loop's code, and ExitInstance's return value is
    // ignored.
    const int code = QApplication::exec();
    app.ExitInstance();
    return code;
}
