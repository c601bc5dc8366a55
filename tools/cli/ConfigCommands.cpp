// config folders|curves|get NAME|logger ADDRESS: the folders and the configuration as the program sees them.
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "Command.h"
#include "JobJson.h"
#include "app/AppCore.h"
#include "app/CurveSettings.h"
#include "platform/Numbers.h"
#include "platform/ScriptedUiHost.h"

namespace {

constexpr const char* kHidden = "********";

bool IsSecret(std::string_view attribute) {
    std::string lower(attribute);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("password") != std::string::npos;
}

nlohmann::json CurveToJson(const CurveSettings& s) {
    return {{"name", s.name},
            {"color", FormatColor(s.color)},
            {"overlayColor", FormatColor(s.overlayColor)},
            {"marker", s.marker},
            {"track", s.track},
            {"thickness", s.thickness},
            {"overlayThickness", s.overlayThickness},
            {"offset", s.offset},
            {"visible", s.visible},
            {"digitalVisible", s.digitalVisible},
            {"canBeZeroed", s.canBeZeroed},
            {"canBeZeroedWithPressure", s.canBeZeroedWithPressure},
            {"precision", s.precision}};
}

nlohmann::json ElementToJson(const pugi::xml_node& node) {
    nlohmann::json attributes = nlohmann::json::object();
    for (const pugi::xml_attribute& a : node.attributes())
        attributes[a.name()] = IsSecret(a.name()) ? kHidden : a.value();
    nlohmann::json children = nlohmann::json::array();
    for (const pugi::xml_node& c : node.children())
        if (c.type() == pugi::node_element) children.push_back(c.name());
    nlohmann::json j = {{"name", node.name()}, {"attributes", attributes}, {"children", children}};
    const std::string text = node.text().get();
    if (!text.empty()) j["text"] = IsSecret(node.name()) ? kHidden : text;
    return j;
}

int RunConfig(const CliArgs& args) {
    if (args.empty())
        return CliUsageError("config", "missing subcommand (folders, curves, get NAME or logger ADDRESS)");
    const std::string& sub = args[0];
    if ((sub == "folders" || sub == "curves") && args.size() != 1)
        return CliUsageError("config", sub + " takes no arguments");
    if (sub == "get" && args.size() != 2) return CliUsageError("config", "get takes one element name");
    // logger ADDRESS [--utility-port N] [--auto-connect]
    int utilityPort = 0;
    bool autoConnect = false;
    if (sub == "logger") {
        if (args.size() < 2) return CliUsageError("config", "logger takes one address");
        for (std::size_t i = 2; i < args.size(); ++i) {
            if (args[i] == "--auto-connect") {
                autoConnect = true;
            } else if (args[i] == "--utility-port" && i + 1 < args.size()) {
                utilityPort = platform::LeadingInt(args[++i]);
                if (utilityPort <= 0 || utilityPort > 65535)
                    return CliUsageError("config", "--utility-port takes a port from 1 to 65535");
            } else {
                return CliUsageError("config", "logger: unexpected argument " + args[i]);
            }
        }
    }
    if (sub != "folders" && sub != "curves" && sub != "get" && sub != "logger")
        return CliUsageError("config", "unknown subcommand " + sub);

    // Messages of the loading sequence go to standard error; questions are answered No.
    platform::ScriptedUiHost ui(platform::MsgAnswer::No, stderr);
    AppCore app(ui);
    app.Start();

    if (sub == "folders") {
        const FolderLayout& f = app.Folders();
        const nlohmann::json j = {{"base", f.base},
                                  {"config", f.config},
                                  {"configFile", f.configFile},
                                  {"data", app.DataFolder()},
                                  {"reports", f.reports},
                                  {"portable", f.portable},
                                  {"systemWide", f.systemWide}};
        std::cout << DumpJson(j) << "\n";
        return 0;
    }
    if (sub == "curves") {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& [name, s] : ReadCurveSettings(app.Configuration())) list.push_back(CurveToJson(s));
        std::cout << DumpJson(list) << "\n";
        return 0;
    }
    if (sub == "logger") {
        if (!app.SetLoggerAddress(args[1])) {
            std::fprintf(stderr,
                         "helmscope-cli config: \"%s\" is not a logger address (IPv4, optionally :PORT up to "
                         "65535)\n",
                         args[1].c_str());
            return 2;
        }
        if (utilityPort != 0) app.SetUtilityPort(utilityPort);
        // Auto-connect to the logger at start (the last data source becomes the logger).
        if (autoConnect) {
            app.SetStartupFlags(true, app.AutoFullScreen());
            app.SetLastDataSource(0);
        }
        if (!app.WriteStravikDevice()) {
            std::fprintf(stderr, "helmscope-cli config: could not save %s\n",
                         app.Folders().configFile.c_str());
            return 1;
        }
        nlohmann::json out = {{"ip", app.LoggerAddress()}, {"port", app.LoggerPort()}};
        if (utilityPort != 0) out["utilityPort"] = app.UtilityPort();
        if (autoConnect) out["autoConnect"] = true;
        std::cout << DumpJson(out) << "\n";
        return 0;
    }
    const pugi::xml_node node = app.Configuration().Find(args[1]);
    if (!node) {
        std::fprintf(stderr, "helmscope-cli config: no element \"%s\" in %s\n", args[1].c_str(),
                     app.Folders().configFile.c_str());
        return 1;
    }
    std::cout << DumpJson(ElementToJson(node)) << "\n";
    return 0;
}

const CliRegistration reg{
    "config", "folders | curves | get NAME | logger ADDRESS [--utility-port N] [--auto-connect]",
    "Starts as the desktop program does (settling the folders, creating Helmscope.config and the\n"
    "default files when missing, loading the configuration; messages go to standard error), then:\n"
    "  folders   prints "
    "{\"base\",\"config\",\"configFile\",\"data\",\"reports\",\"portable\",\"systemWide\"}\n"
    "  curves    prints the curve settings of every plot variable as a JSON array\n"
    "  get NAME  prints the first element that \"//NAME\" selects: its name, attributes, child element\n"
    "            names and text; exit status 1 when there is none. Passwords print as \"********\".\n"
    "  logger ADDRESS  stores the logger's address (IPv4, optionally :PORT; no port means 5000) and\n"
    "            prints {\"ip\",\"port\"} (with \"utilityPort\" and \"autoConnect\" when given); exit "
    "status\n"
    "            2 for an invalid address, 1 when it cannot be saved. --utility-port N: the logger's "
    "configuration\n"
    "            service (default 5009); --auto-connect: connect to the logger when the program starts\n"
    "HELMSCOPE_HOME, when set, is the base and configuration folder.",
    &RunConfig};

}  // namespace
