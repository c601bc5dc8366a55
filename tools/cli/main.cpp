// helmscope-cli: the core without a window (headless recording, reading sources, file and
// configuration inspection). Subcommands print JSON lines where they report data.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Command.h"
#include "Version.h"
#include "platform/DescriptorLimit.h"

std::vector<CliCommand>& CliCommands() {
    static std::vector<CliCommand> commands;
    return commands;
}

int CliUsageError(const std::string& command, const std::string& text) {
    std::fprintf(stderr, "helmscope-cli %s: %s\n", command.c_str(), text.c_str());
    return 2;
}

namespace {

void PrintHelp() {
    auto cmds = CliCommands();
    std::sort(cmds.begin(), cmds.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    std::printf("Helmscope command line %s\n\nUsage: helmscope-cli COMMAND [ARGS...]\n\nCommands:\n",
                HELMSCOPE_VERSION);
    for (const auto& c : cmds) std::printf("  %s %s\n", c.name.c_str(), c.usage.c_str());
    std::printf("\n'helmscope-cli COMMAND --help' describes one command.\n");
}

}  // namespace

int main(int argc, char** argv) {
    // A recording that serves viewers must not run out of descriptors at the soft default.
    platform::RaiseDescriptorLimit();
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        PrintHelp();
        return argc < 2 ? 2 : 0;
    }
    if (!std::strcmp(argv[1], "--version")) {
        std::printf("%s\n", HELMSCOPE_VERSION);
        return 0;
    }
    const std::string name = argv[1];
    for (const auto& c : CliCommands()) {
        if (c.name != name) continue;
        CliArgs args(argv + 2, argv + argc);
        if (std::find(args.begin(), args.end(), "--help") != args.end()) {
            std::printf("Usage: helmscope-cli %s %s\n\n%s\n", c.name.c_str(), c.usage.c_str(),
                        c.help.c_str());
            return 0;
        }
        return c.run(args);
    }
    std::fprintf(stderr, "helmscope-cli: unknown command \"%s\" (see helmscope-cli --help)\n", name.c_str());
    return 2;
}
