// cloud: lists the companies, or one company's boxes, from the Stravik cloud's directory.
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>

#include "Command.h"
#include "Interrupt.h"
#include "app/AppCore.h"
#include "network/CloudClient.h"
#include "network/CloudSettings.h"
#include "platform/ScriptedUiHost.h"

namespace {

// error_handler_t::replace swaps invalid UTF-8 for the replacement character instead of throwing.
// The flush puts each line out at once.
void Print(const nlohmann::json& j) {
    std::cout << j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n" << std::flush;
}

// Returns 1 so callers can return its result as the exit status.
int PrintError(const platform::ErrorRecord& e) {
    Print({{"kind", "error"}, {"code", e.code}, {"text", e.message}});
    return 1;
}

// The error line of a request that failed or was stopped by Ctrl+C / SIGTERM.
int PrintFailure(const network::CloudClient& client) {
    // Interruption is checked first, so a request that the handler cancelled reports the
    // interruption rather than the client's error.
    if (cli::Interrupted()) return PrintError({true, 0, "The operation was interrupted"});
    return PrintError(client.GetError());
}

int RunCloud(const CliArgs& args) {
    cli::InstallInterruptHandling();
    if (args.empty()) return CliUsageError("cloud", "companies or boxes COMPANY_ID is required");
    const std::string sub = args[0];
    std::size_t i = 1;
    int companyId = 0;
    if (sub == "boxes") {
        char* end = nullptr;
        // strtol runs only when an argument is there, and the short-circuit keeps end from being
        // read otherwise. An empty argument leaves end at its terminator, hence the separate empty
        // check. "12x", "-1" and anything above 0x7fffffff are refused.
        const long id = i < args.size() ? std::strtol(args[i].c_str(), &end, 10) : 0;
        if (i >= args.size() || args[i].empty() || *end || id < 0 || id > 0x7fffffff)
            return CliUsageError("cloud", "boxes takes a company id (a whole number)");
        companyId = static_cast<int>(id);
        ++i;
    } else if (sub != "companies") {
        return CliUsageError("cloud", "unknown subcommand " + sub + " (companies or boxes)");
    }
    std::optional<std::string> directory, lookup;
    std::string home;
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Every option takes a value, so an option with nothing after it is refused before its
        // name is even checked.
        if (i + 1 >= args.size()) return CliUsageError("cloud", a + " needs a value");
        if (a == "--directory")
            directory = args[++i];
        else if (a == "--lookup-page")
            lookup = args[++i];
        else if (a == "--home")
            home = args[++i];
        else
            return CliUsageError("cloud", "unknown option " + a);
    }

    network::CloudDirectorySettings settings;
    // The configuration is read only when neither URL is given. With one of them given, the other
    // keeps the default it has in settings.
    if (!directory && !lookup) {
        // Without either on the command line, the configuration's (primaryServer) are used.
        if (!home.empty()) ::setenv("HELMSCOPE_HOME", home.c_str(), 1);
        // The UI answers No and is given stderr.
        platform::ScriptedUiHost ui(platform::MsgAnswer::No, stderr);
        AppCore app(ui);
        app.Start();
        settings = network::ReadCloudDirectorySettings(app.Configuration());
    }
    if (directory) settings.directoryUrl = *directory;
    if (lookup) settings.lookupPage = *lookup;

    network::CloudClient client(settings);
    // Ctrl+C or SIGTERM wakes the request's wait at once, while it connects or waits for an answer.
    cli::OnInterrupt stop([&client] { client.Cancel(); });
    client.ResolveAddress();
    // An interrupt during address resolution stops the command here, before any request is made.
    if (cli::Interrupted()) return PrintFailure(client);
    if (sub == "companies") {
        std::vector<network::CloudCompany> companies;
        if (!client.GetCompanies(companies)) return PrintFailure(client);
        // Each company is printed on its own line, in the order the client returned them.
        for (const auto& c : companies) Print({{"kind", "company"}, {"id", c.id}, {"name", c.name}});
        return 0;
    }
    std::vector<network::CloudBox> boxes;
    if (!client.GetBoxes(companyId, boxes)) return PrintFailure(client);
    for (const auto& b : boxes)
        Print({{"kind", "box"},
               {"serialNumber", b.serialNumber},
               {"nickname", b.nickname},
               {"caption", network::CloudBoxCaption(b)},
               {"isSample", b.sample},
               {"dataPort", b.dataPort}});
    return 0;
}

// Binds the subcommand name to its usage line, its help text and RunCloud.
const CliRegistration reg{
    "cloud", "companies | boxes COMPANY_ID [--directory URL] [--lookup-page URL] [--home DIR]",
    "Asks the Stravik cloud's directory for its companies, or for the boxes (loggers) of one company,\n"
    "and prints one JSON line per element: {\"kind\":\"company\",\"id\",\"name\"} or {\"kind\":\"box\",\n"
    "\"serialNumber\",\"nickname\",\"caption\",\"isSample\",\"dataPort\"}. On failure it prints\n"
    "{\"kind\":\"error\",\"code\",\"text\"} and exits with 1; Ctrl+C or SIGTERM stops it at any point\n"
    "with the text \"The operation was interrupted\" and exit status 1.\n"
    "The directory is --directory URL (http:// or https://); --lookup-page URL names a page whose\n"
    "meta refresh gives the directory's address. Without either, both come from the configuration's\n"
    "primaryServer (attributes directory and lookupPage, in HELMSCOPE_HOME or --home DIR). With\n"
    "neither set, nothing is contacted. A box is then read or recorded with --source\n"
    "cloud://HOST[:PORT]?company=ID&box=SERIAL[&password=P].",
    &RunCloud};

}  // namespace
