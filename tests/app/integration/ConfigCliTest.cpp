/*
 * Runs the helmscope-cli program's config command as a child process against a temporary
 * HELMSCOPE_HOME, and checks its exit status, its stderr text and the JSON it prints on stdout.
 * The subcommands tested are folders, get, curves, set and logger; each test writes a
 * Helmscope.config first, or lets the first run create one. Status 0 is success. get returns 1 for
 * an element it cannot find and for a malformed path, while missing arguments, unknown subcommands
 * and bad set or logger input return 2. Each test's files are saved by one run and read back by a
 * later run, so the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

// Runs "helmscope-cli config ARGS" with HELMSCOPE_HOME set to home.
ProgramResult Config(const std::string& home, std::vector<std::string> args) {
    ::setenv("HELMSCOPE_HOME", home.c_str(), 1);
    // setenv overwrites the variable in this process on each call, so each call points at its own
    // home.
    args.insert(args.begin(), "config");
    return RunProgram(HELMSCOPE_CLI, args);
}

}  // namespace

TEST(ConfigCli, FirstRunCreatesTheFilesOnceAndPrintsTheFolders) {
    TempDir dir;
    const std::string home = dir.File("home");
    const auto first = Config(home, {"folders"});
    // On a first run the only stderr output is the one-line notice that the configuration was
    // created.
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "Configuration file " + home +
                             "/Helmscope.config was not found, a default file has been created.\n");
    const auto j = nlohmann::json::parse(first.out);
    EXPECT_EQ(j["base"], home);
    EXPECT_EQ(j["config"], home);
    EXPECT_EQ(j["configFile"], home + "/Helmscope.config");
    EXPECT_EQ(j["data"], home + "/Data");
    EXPECT_EQ(j["reports"], home + "/Reports");
    EXPECT_EQ(j["portable"], false);
    EXPECT_EQ(j["systemWide"], false);
    // The same 52-byte built-in Wellbore.txt that the in-process start writes.
    EXPECT_EQ(ReadFileBytes(home + "/Wellbore.txt").size(), 52u);

    // Point the logger at the loopback address before anything else reads the file.
    std::string text = ReadFileBytes(home + "/Helmscope.config");
    // The default address is 11 characters long, which is why 11 characters are replaced below.
    const auto at = text.find("192.168.0.5");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 11, "127.0.0.1");
    WriteFileBytes(home + "/Helmscope.config", text);

    const auto second = Config(home, {"get", "stravikDevice"});
    ASSERT_EQ(second.status, 0) << second.err;
    // The file now exists, so no notice is printed.
    EXPECT_EQ(second.err, "") << "the file exists now";
    const auto device = nlohmann::json::parse(second.out);
    EXPECT_EQ(device["name"], "stravikDevice");
    EXPECT_EQ(device["attributes"]["ip"], "127.0.0.1");
    EXPECT_EQ(device["attributes"]["downloadDir"], "%MY_DOCS%\\Data");
}

// The curves output is built from plotVariables, with defaults filled in for every field.
TEST(ConfigCli, CurvesAndGetHidePasswords) {
    TempDir dir;
    const std::string home = dir.File("home");
    std::filesystem::create_directories(home);
    WriteFileBytes(home + "/Helmscope.config",
                   "<Helmscope version=\"2\"><stravikDevice ip=\"127.0.0.1\"/>"
                   "<primaryServer host=\"127.0.0.1\" Password=\"cloud-secret\" serialNo=\"7\"/>"
                   "<tcpServer password=\"server-secret\" port=\"9900\"/>"
                   "<companyInfo><crew>Blue</crew><logoFile>logo.png</logoFile></companyInfo>"
                   "<plotVariables><variable id=\"Depth\" trackNumber=\"2\" canBeZeroed=\"1\">"
                   "<curve color=\"#0000ff\" marker=\"3\"/></variable><variable id=\"Rate\"/></plotVariables>"
                   "</Helmscope>");
    const auto curves = Config(home, {"curves"});
    ASSERT_EQ(curves.status, 0) << curves.err;
    const auto list = nlohmann::json::parse(curves.out);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["name"], "Depth");
    // trackNumber="2" comes out as track 1, and the color is upper-cased.
    EXPECT_EQ(list[0]["track"], 1);
    EXPECT_EQ(list[0]["color"], "#0000FF");
    EXPECT_EQ(list[0]["marker"], 3);
    EXPECT_EQ(list[0]["canBeZeroed"], true);
    // The second variable has only an id, yet every field is present in its output.
    for (const char* key : {"overlayColor", "thickness", "overlayThickness", "offset", "visible",
                            "digitalVisible", "canBeZeroedWithPressure", "precision"})
        EXPECT_TRUE(list[1].contains(key)) << key;

    // Both the "Password" and the "password" attributes are printed as eight asterisks.
    for (const std::string name : {"primaryServer", "tcpServer"}) {
        const auto got = Config(home, {"get", name});
        ASSERT_EQ(got.status, 0) << got.err;
        EXPECT_EQ(got.out.find("secret"), std::string::npos) << got.out;
        EXPECT_NE(got.out.find("\"********\""), std::string::npos) << got.out;
    }
    const auto company = nlohmann::json::parse(Config(home, {"get", "companyInfo"}).out);
    // children lists the names of the child elements in document order.
    EXPECT_EQ(company["children"], nlohmann::json({"crew", "logoFile"}));
    // A slash in the path reaches a nested element, whose text content is printed as text.
    EXPECT_EQ(nlohmann::json::parse(Config(home, {"get", "companyInfo/crew"}).out)["text"], "Blue");

    // An absent element and an unbalanced bracket give status 1, while usage errors give 2.
    EXPECT_EQ(Config(home, {"get", "witsServer"}).status, 1);
    EXPECT_EQ(Config(home, {"get", "a["}).status, 1);
    EXPECT_EQ(Config(home, {"get"}).status, 2);
    EXPECT_EQ(Config(home, {"frobnicate"}).status, 2);
    EXPECT_EQ(Config(home, {}).status, 2);
}

TEST(ConfigCli, LoggerAddressIsStoredOrRefused) {
    TempDir dir;
    const std::string home = dir.File("home");
    std::filesystem::create_directories(home);
    WriteFileBytes(home + "/Helmscope.config",
                   "<Helmscope version=\"2\"><stravikDevice ip=\"127.0.0.1\"/></Helmscope>");
    const auto set = Config(home, {"logger", "127.0.0.1:5123"});
    ASSERT_EQ(set.status, 0) << set.err;
    // The reply is the parsed address with the port as a number; the file stores the port as the
    // attribute string "5123".
    EXPECT_EQ(nlohmann::json::parse(set.out), nlohmann::json({{"ip", "127.0.0.1"}, {"port", 5123}}));
    const auto device = nlohmann::json::parse(Config(home, {"get", "stravikDevice"}).out);
    EXPECT_EQ(device["attributes"]["port"], "5123");

    // Each refused address exits with status 2 and a message, and the saved port stays at 5123.
    for (const std::string bad : {"localhost", "127.0.0.1:70000", "127.0.0.1:x"}) {
        const auto refused = Config(home, {"logger", bad});
        EXPECT_EQ(refused.status, 2) << bad;
        EXPECT_NE(refused.err.find("is not a logger address"), std::string::npos) << refused.err;
    }
    EXPECT_EQ(nlohmann::json::parse(Config(home, {"get", "stravikDevice"}).out)["attributes"]["port"],
              "5123");
}

// set creates an element that is missing (yAxis) and changes one that exists. A predicate picks
// one of several siblings, and a predicate that matches nothing creates the element with that
// attribute already set.
TEST(ConfigCli, SetChangesOrMakesTheFirstElementOfAPath) {
    TempDir dir;
    const std::string home = dir.File("home");
    std::filesystem::create_directories(home);
    WriteFileBytes(home + "/Helmscope.config",
                   "<Helmscope version=\"2\"><stravikDevice ip=\"127.0.0.1\"/><tracks total=\"2\">"
                   "<track number=\"1\"><xAxis min=\"0\" max=\"1000\"/></track>"
                   "<track number=\"2\"><xAxis min=\"0\" max=\"1000\"/></track></tracks></Helmscope>");
    struct Case {
        std::vector<std::string> args;
        std::string element;                          // read back with get
        std::map<std::string, std::string> expected;  // attributes it must hold then
    } cases[] = {
        {{"yAxis", "max", "00:05"}, "yAxis", {{"max", "00:05"}}},
        {{"tracks/track[@number='2']/xAxis", "min", "8", "max", "10"},
         "tracks/track[@number='2']/xAxis",
         {{"min", "8"}, {"max", "10"}}},
        {{"plotVariables/variable[@id=\"Volume\"]", "trackNumber", "4", "canBeZeroed", "1"},
         "plotVariables/variable[@id='Volume']",
         {{"id", "Volume"}, {"trackNumber", "4"}, {"canBeZeroed", "1"}}},
        {{"plotVariables/variable[@id='Rate']", "trackNumber", "2"},
         "plotVariables/variable[@id='Rate']",
         {{"id", "Rate"}, {"trackNumber", "2"}}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "set");
        const auto set = Config(home, args);
        ASSERT_EQ(set.status, 0) << set.err;
        const auto got = Config(home, {"get", c.element});
        ASSERT_EQ(got.status, 0) << c.element;
        const auto j = nlohmann::json::parse(got.out);
        // Double and single quotes in a predicate select the same element, so the Volume variable
        // is read back with single quotes.
        for (const auto& [name, value] : c.expected) EXPECT_EQ(j["attributes"][name], value) << c.element;
    }
    // Track 1 kept its range; both variables went into one plotVariables element.
    EXPECT_EQ(nlohmann::json::parse(
                  Config(home, {"get", "tracks/track[@number='1']/xAxis"}).out)["attributes"]["max"],
              "1000");
    // Both set calls on plotVariables children used one new plotVariables element rather than
    // making a second.
    EXPECT_EQ(nlohmann::json::parse(Config(home, {"get", "plotVariables"}).out)["children"],
              nlohmann::json({"variable", "variable"}));
    const std::string text = ReadFileBytes(home + "/Helmscope.config");
    // The saved file uses CRLF line ends.
    EXPECT_NE(text.find("\r\n"), std::string::npos) << "saved as the program saves it";

    // The bad inputs are an odd count of name and value arguments, an attribute name starting with
    // a digit, an unbalanced bracket, a trailing slash and a predicate without @. Each exits with
    // status 2.
    for (const std::vector<std::string>& bad :
         std::vector<std::vector<std::string>>{{"set", "yAxis", "max"},
                                               {"set", "yAxis", "1max", "5"},
                                               {"set", "a[", "max", "5"},
                                               {"set", "tracks/", "max", "5"},
                                               {"set", "track[number='2']", "max", "5"}}) {
        EXPECT_EQ(Config(home, bad).status, 2) << bad[1];
    }
}

// Windows drive paths and relative paths are refused with a one-line warning, and the home Data
// folder is used instead. %MY_DOCS% is expanded against home, and an absolute POSIX path is used
// as written.
TEST(ConfigCli, WindowsFoldersAndCodePageTextFromAWindowsMachine) {
    TempDir dir;
    const std::string home = dir.File("home");
    std::filesystem::create_directories(home);
    struct Case {
        std::string downloadDir;
        std::string data;  // the data folder the program uses
        bool warned;
    } cases[] = {
        {"D:\\Jobs", home + "/Data", true},      {"Jobs\\Data", home + "/Data", true},
        {"Jobs", home + "/Data", true},          {"%MY_DOCS%\\Jobs", home + "/Jobs", false},
        {home + "/jobs", home + "/jobs", false},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(c.downloadDir);  // nothing of an earlier run in the way
        // Written by the Windows program: its code page ("\xB0" is the degree sign) and its folders.
        WriteFileBytes(home + "/Helmscope.config",
                       "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<Helmscope version=\"2\">"
                       "<tracks total=\"1\"><track number=\"1\" title=\"Temp \xB0"
                       "F\"/></tracks><stravikDevice ip=\"127.0.0.1\" downloadDir=\"" +
                           c.downloadDir + "\"/></Helmscope>\r\n");
        const auto folders = Config(home, {"folders"});
        ASSERT_EQ(folders.status, 0) << folders.err;
        EXPECT_EQ(nlohmann::json::parse(folders.out)["data"], c.data) << c.downloadDir;
        if (c.warned) {
            EXPECT_EQ(folders.err.find("The folder \"" + c.downloadDir + "\" (downloadDir in "), 0u)
                << folders.err;
            EXPECT_NE(folders.err.find("The default folder is used instead."), std::string::npos);
            EXPECT_EQ(std::count(folders.err.begin(), folders.err.end(), '\n'), 1) << "one message";
            // A relative path would resolve against the current directory; it must not be created
            // there.
            EXPECT_FALSE(std::filesystem::exists(c.downloadDir)) << "nothing made in the current directory";
        } else {
            EXPECT_EQ(folders.err, "");
        }
    }
    // The windows-1252 byte B0 is read as U+00B0 and printed in UTF-8 as C2 B0.
    const auto track = nlohmann::json::parse(Config(home, {"get", "tracks/track"}).out);
    EXPECT_EQ(track["attributes"]["title"],
              "Temp \xC2\xB0"
              "F");
    // Saved again as UTF-8, and declared so.
    ASSERT_EQ(Config(home, {"logger", "127.0.0.1:5000"}).status, 0);
    // The logger command rewrote the file, so it is now saved as UTF-8, with its encoding
    // declaration changed to match.
    const std::string saved = ReadFileBytes(home + "/Helmscope.config");
    EXPECT_NE(saved.find("encoding=\"utf-8\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("Temp \xC2\xB0"
                         "F"),
              std::string::npos)
        << saved;
}
