#pragma once
// Subcommands of helmscope-cli. Each lives in its own file and registers itself:
//
//   static const CliRegistration reg{"parse-header", "usage line", "help text", &Run};
//
// Exit status: 0 done, 1 a negative answer (not found, refused), 2 bad input or usage.
#include <string>
#include <vector>

using CliArgs = std::vector<std::string>;
using CliRun = int (*)(const CliArgs& args);

struct CliCommand {
    std::string name;
    std::string usage;  // one line: arguments and options
    std::string help;   // what it does, printed by --help
    CliRun run;
};

std::vector<CliCommand>& CliCommands();

struct CliRegistration {
    CliRegistration(std::string name, std::string usage, std::string help, CliRun run) {
        CliCommands().push_back({std::move(name), std::move(usage), std::move(help), run});
    }
};

// Prints "helmscope-cli NAME: TEXT" to standard error and returns 2.
int CliUsageError(const std::string& command, const std::string& text);
