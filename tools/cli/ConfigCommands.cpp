// config folders|curves|get NAME|set ELEMENT ATTRIBUTE VALUE|logger ADDRESS: the folders and the
// configuration as the program sees them.
#include <cctype>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "Command.h"
#include "JobJson.h"
#include "app/AppCore.h"
#include "app/CurveSettings.h"
#include "platform/Numbers.h"
#include "platform/ScriptedUiHost.h"

namespace {

// Implements the config subcommand. RunConfig checks every argument before it starts an AppCore,
// whose start may create the configuration and default files, then prints folders, curve settings,
// one element or the outcome of a change as JSON. Elements are printed by ElementToJson, which
// masks password-like attributes and text. For set, ParseElementPath turns the path into steps,
// FindOrMakeElement finds or builds the element, RunSet writes its attributes and saves. For
// logger, the address and ports are stored through AppCore and saved through WriteStravikDevice.
constexpr const char* kHidden = "********";

// Case-insensitive substring test: "FtpPassword" and "PASSWORD" are secret, "pass" is not.
bool IsSecret(std::string_view attribute) {
    std::string lower(attribute);
    // Each byte is widened to unsigned char before tolower, because a negative char value is
    // outside the range tolower accepts.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("password") != std::string::npos;
}

// Flattens one curve's settings into a JSON object; the two colors go through FormatColor and the
// other fields are written as they are.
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

// Describes one element without its subtree. The output holds all attributes, the names of element
// children only (in document order, repeats kept) and the text when it is not empty. Attribute
// values are masked by their own names; the text is masked by the element's name.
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

// Accepts a restricted XML name. The first character must be a letter, an underscore or a byte
// from 0x80 up; later ones may also be digits, '-' or '.'. So "xAxis" and "a-1.b" pass, while
// "2a", "-a", "a b", "a:b" and the empty name fail.
bool IsXmlName(std::string_view name) {
    if (name.empty()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        const bool letter = std::isalpha(c) || c == '_' || c >= 0x80;
        if (!letter && (i == 0 || !(std::isdigit(c) || c == '-' || c == '.'))) return false;
    }
    return true;
}

// One step of an element path: a name, optionally with one [@attribute='value'] condition.
struct PathStep {
    // attribute and value stay empty for a plain name step; value is the text between the quotes,
    // without the quotes.
    std::string name, attribute, value;
};

// Splits "tracks/track[@number='2']/xAxis" into its steps; false when the path has another form.
bool ParseElementPath(std::string_view path, std::vector<PathStep>& steps) {
    // Cleared first, so the steps never include any from an earlier call; on failure they hold
    // only the steps read before it.
    steps.clear();
    while (!path.empty()) {
        const std::size_t bracket = path.find('[');
        const std::size_t slash = path.find('/');
        PathStep step;
        // The bracket belongs to this step only when it comes before the next slash; in
        // "tracks/track[@n='2']" the first step meets the slash first and takes the plain branch.
        if (bracket != std::string_view::npos && (slash == std::string_view::npos || bracket < slash)) {
            step.name = path.substr(0, bracket);
            const std::size_t close = path.find(']', bracket);
            if (close == std::string_view::npos) return false;
            std::string_view cond = path.substr(bracket + 1, close - bracket - 1);  // @a='v'
            const std::size_t eq = cond.find('=');
            // The condition must start with '@' and hold '=' with at least one character after it;
            // "@n='2'" gives eq 2, attribute "n" and quoted "'2'".
            if (cond.empty() || cond[0] != '@' || eq == std::string_view::npos || eq + 2 > cond.size())
                return false;
            step.attribute = cond.substr(1, eq - 1);
            std::string_view quoted = cond.substr(eq + 1);
            // Either quote kind is allowed, but the closing quote must match the opening one, and
            // the value may not contain it.
            if (quoted.size() < 2 || (quoted[0] != '\'' && quoted[0] != '"') || quoted.back() != quoted[0])
                return false;
            step.value = quoted.substr(1, quoted.size() - 2);
            if (step.value.find(quoted[0]) != std::string::npos || !IsXmlName(step.attribute)) return false;
            path.remove_prefix(close + 1);
            // After the ']' only a slash or the end may follow, so "a[@b='c']d" is rejected.
            if (!path.empty() && path[0] != '/') return false;
        } else {
            step.name = path.substr(0, slash);
            // Stops at the slash and leaves it for the slash handling below; without a slash, the
            // rest of the path is the last name.
            path.remove_prefix(slash == std::string_view::npos ? path.size() : slash);
        }
        // This also rejects the empty name produced by a leading slash or by "//".
        if (!IsXmlName(step.name)) return false;
        if (!path.empty()) {
            path.remove_prefix(1);  // the slash
            // A trailing slash is rejected rather than ending the path.
            if (path.empty()) return false;
        }
        steps.push_back(std::move(step));
    }
    // The step list is empty here only when the path itself was empty.
    return !steps.empty();
}

// The first element that the path selects anywhere ("//PATH"); without one, the path made under
// the root (existing steps reused, the conditions' attributes set on new elements).
pugi::xml_node FindOrMakeElement(Config& config, const std::string& path, std::string& error) {
    std::vector<PathStep> steps;
    if (!ParseElementPath(path, steps)) {
        // RunSet picks exit status 2 by finding "not an element path" in this text, so the phrase
        // must stay here and must not appear in the load error below.
        error = "\"" + path +
                "\" is not an element path (names separated by \"/\", each optionally with one "
                "[@attribute='value'])";
        return {};
    }
    // An existing match anywhere is used as it is, even when it lies outside the chain the steps
    // would build from the root.
    if (pugi::xml_node found = config.Find(path)) return found;
    pugi::xml_node node = config.Root();
    if (!node) {
        error = "the configuration could not be loaded";
        return {};
    }
    // Walks down from the root one step at a time. For each step, the first child with the name
    // (and the condition's value, when there is a condition) is reused; otherwise a new child is
    // appended. Example: with <tracks> present but no track numbered 2, tracks is reused, and
    // track number="2" and xAxis are created.
    for (const PathStep& step : steps) {
        pugi::xml_node next;
        for (pugi::xml_node c = node.child(step.name.c_str()); c && !next;
             c = c.next_sibling(step.name.c_str()))
            if (step.attribute.empty() || step.value == c.attribute(step.attribute.c_str()).value()) next = c;
        if (!next) {
            next = node.append_child(step.name.c_str());
            // The condition's attribute is set so that the new element matches the same path next
            // time.
            if (!step.attribute.empty()) next.append_attribute(step.attribute.c_str()) = step.value.c_str();
        }
        node = next;
    }
    return node;
}

// config set ELEMENT ATTRIBUTE VALUE [ATTRIBUTE VALUE ...]
int RunSet(const CliArgs& args, AppCore& app) {
    std::string error;
    Config& config = app.Configuration();
    // args[1] is the element path; RunConfig has already checked that the pairs are complete and
    // that each attribute name is an XML name.
    pugi::xml_node node = FindOrMakeElement(config, args[1], error);
    if (!node) {
        std::fprintf(stderr, "helmscope-cli config: %s\n", error.c_str());
        // Exit status 2 for a malformed path, 1 for a configuration that did not load.
        return error.find("not an element path") != std::string::npos ? 2 : 1;
    }
    // Pairs start at index 2: "set tracks/track[@number='2']/xAxis min 0 max 10" sets min, then
    // max. An attribute named twice keeps the last value.
    for (std::size_t i = 2; i + 1 < args.size(); i += 2) {
        pugi::xml_attribute a = node.attribute(args[i].c_str());
        // A missing attribute is appended after the existing ones; an existing one keeps its place
        // and only changes its value.
        if (!a) a = node.append_attribute(args[i].c_str());
        a = args[i + 1].c_str();
    }
    // Changes stay in memory until saved; when the save fails, the element is not printed and the
    // exit status is 1.
    if (!config.SaveConfig()) {
        std::fprintf(stderr, "helmscope-cli config: could not save %s\n", app.Folders().configFile.c_str());
        return 1;
    }
    // Prints the element as get does, masking included, so the result of the change can be
    // checked.
    std::cout << DumpJson(ElementToJson(node)) << "\n";
    return 0;
}

int RunConfig(const CliArgs& args) {
    // Every argument check comes before AppCore is created, so a usage error never starts the
    // loading sequence.
    if (args.empty())
        return CliUsageError("config",
                             "missing subcommand (folders, curves, get NAME, set ELEMENT ATTRIBUTE VALUE or "
                             "logger ADDRESS)");
    const std::string& sub = args[0];
    if ((sub == "folders" || sub == "curves") && args.size() != 1)
        return CliUsageError("config", sub + " takes no arguments");
    if (sub == "get" && args.size() != 2) return CliUsageError("config", "get takes one element name");
    if (sub == "set") {
        // set needs the subcommand, a path and at least one pair, which gives an even count of 4,
        // 6, 8 and so on.
        if (args.size() < 4 || args.size() % 2 != 0)
            return CliUsageError("config", "set takes an element path and ATTRIBUTE VALUE pairs");
        for (std::size_t i = 2; i < args.size(); i += 2)
            if (!IsXmlName(args[i]))
                return CliUsageError("config", "set: \"" + args[i] + "\" is not an attribute name");
    }
    // logger ADDRESS [--utility-port N] [--ftp-port N] [--auto-connect]
    int utilityPort = 0, ftpPort = 0;
    bool autoConnect = false;
    if (sub == "logger") {
        if (args.size() < 2) return CliUsageError("config", "logger takes one address");
        // Options follow the address at index 1. A port option with no value after it falls to the
        // last branch and is reported as unexpected.
        for (std::size_t i = 2; i < args.size(); ++i) {
            if (args[i] == "--auto-connect") {
                autoConnect = true;
            } else if (args[i] == "--utility-port" && i + 1 < args.size()) {
                utilityPort = platform::LeadingInt(args[++i]);
                if (utilityPort <= 0 || utilityPort > 65535)
                    return CliUsageError("config", "--utility-port takes a port from 1 to 65535");
            } else if (args[i] == "--ftp-port" && i + 1 < args.size()) {
                ftpPort = platform::LeadingInt(args[++i]);
                if (ftpPort <= 0 || ftpPort > 65535)
                    return CliUsageError("config", "--ftp-port takes a port from 1 to 65535");
            } else {
                return CliUsageError("config", "logger: unexpected argument " + args[i]);
            }
        }
    }
    // Unknown subcommands are caught only here, because the checks above only look at known names.
    if (sub != "folders" && sub != "curves" && sub != "get" && sub != "logger" && sub != "set")
        return CliUsageError("config", "unknown subcommand " + sub);

    // Messages of the loading sequence go to standard error; questions are answered No.
    platform::ScriptedUiHost ui(platform::MsgAnswer::No, stderr);
    AppCore app(ui);
    // Started before any branch runs, so every subcommand sees the folders and configuration this
    // start settles.
    app.Start();

    if (sub == "folders") {
        const FolderLayout& f = app.Folders();
        // data comes from AppCore's DataFolder, not from the folder layout like the other paths.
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
    if (sub == "set") return RunSet(args, app);
    if (sub == "logger") {
        // An invalid address exits 2 before any port or flag is changed or anything is saved.
        if (!app.SetLoggerAddress(args[1])) {
            std::fprintf(stderr,
                         "helmscope-cli config: \"%s\" is not a logger address (IPv4, optionally :PORT up to "
                         "65535)\n",
                         args[1].c_str());
            return 2;
        }
        if (utilityPort != 0) app.SetUtilityPort(utilityPort);
        if (ftpPort != 0) app.SetFtpPort(ftpPort);
        // Auto-connect to the logger at start (the last data source becomes the logger).
        if (autoConnect) {
            // Turns on connecting at start and passes the current full-screen flag back unchanged.
            app.SetStartupFlags(true, app.AutoFullScreen());
            app.SetLastDataSource(0);
        }
        // A failure here is reported as the configuration file not being saved, with exit status
        // 1.
        if (!app.WriteStravikDevice()) {
            std::fprintf(stderr, "helmscope-cli config: could not save %s\n",
                         app.Folders().configFile.c_str());
            return 1;
        }
        // ip and port are read back from AppCore; the optional keys appear only for the options
        // that were given.
        nlohmann::json out = {{"ip", app.LoggerAddress()}, {"port", app.LoggerPort()}};
        if (utilityPort != 0) out["utilityPort"] = app.UtilityPort();
        if (ftpPort != 0) out["ftpPort"] = app.FtpPort();
        if (autoConnect) out["autoConnect"] = true;
        std::cout << DumpJson(out) << "\n";
        return 0;
    }
    // Only get reaches this point, and its argument count was checked, so args[1] exists.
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
    "config",
    "folders | curves | get NAME | set ELEMENT ATTRIBUTE VALUE [ATTRIBUTE VALUE ...]\n"
    "       | logger ADDRESS [--utility-port N] [--ftp-port N] [--auto-connect]",
    "Starts as the desktop program does (settling the folders, creating Helmscope.config and the\n"
    "default files when missing, loading the configuration; messages go to standard error), then:\n"
    "  folders   prints "
    "{\"base\",\"config\",\"configFile\",\"data\",\"reports\",\"portable\",\"systemWide\"}\n"
    "  curves    prints the curve settings of every plot variable as a JSON array\n"
    "  get NAME  prints the first element that \"//NAME\" selects: its name, attributes, child element\n"
    "            names and text; exit status 1 when there is none. Passwords print as \"********\".\n"
    "  set ELEMENT ATTRIBUTE VALUE ...  sets attributes (as text) of the first element that\n"
    "            \"//ELEMENT\" selects; without one, ELEMENT is made under the root. ELEMENT is a path\n"
    "            of names separated by \"/\", each optionally with one [@attribute='value'] (for\n"
    "            example \"tracks/track[@number='2']/xAxis\" or \"plotVariables/variable[@id='Rate']\").\n"
    "            Saves the file and prints the element as get does; exit status 2 for a bad path or\n"
    "            name, 1 when it cannot be saved.\n"
    "  logger ADDRESS  stores the logger's address (IPv4, optionally :PORT; no port means 5000) and\n"
    "            prints {\"ip\",\"port\"} (with \"utilityPort\", \"ftpPort\" and \"autoConnect\" when "
    "given); exit "
    "status\n"
    "            2 for an invalid address, 1 when it cannot be saved. --utility-port N: the logger's "
    "configuration\n"
    "            service (default 5009); --ftp-port N: the FTP port of a newer logger's SD card (default\n"
    "            21); --auto-connect: connect to the logger when the program starts\n"
    "HELMSCOPE_HOME, when set, is the base and configuration folder.",
    &RunConfig};

}  // namespace
