// parse-header and format-header: the job header's text form and its JSON form.
#include <iostream>
#include <iterator>
#include <string>

#include "Command.h"
#include "JobJson.h"
#include "jobdata/HeaderText.h"
#include "jobdata/JobHeaderParser.h"

namespace {

int ParseHeader(const CliArgs& args) {
    bool csv = false;
    // --csv is the only argument accepted; anything else, a bare word included, is a usage error.
    for (const auto& a : args) {
        if (a == "--csv")
            csv = true;
        else
            return CliUsageError("parse-header", "unknown option " + a);
    }
    JobHeaderParser parser;
    parser.SetCsvMode(csv);
    // The variable list is preset before any line is fed, so the parser starts from its preset
    // list.
    parser.PresetVariableList();
    std::string line;
    while (std::getline(std::cin, line)) {
        // A trailing carriage return from CRLF input is dropped, so a line is judged and fed
        // without it.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Blank lines and lines not starting with "#" are skipped, so data rows piped in after the
        // header are ignored.
        if (line.empty() || line[0] != '#') continue;
        parser.FeedLine(line);
    }
    JobHeader header;
    // Complete is called even when no line was fed, so empty input still prints a completed
    // header.
    parser.Complete(header);
    std::cout << DumpJson(JobHeaderToJson(header, parser.SourceSeen())) << "\n";
    return 0;
}

int FormatHeader(const CliArgs& args) {
    if (!args.empty()) return CliUsageError("format-header", "takes no arguments");
    const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    // Parsing without exceptions: invalid text yields a discarded value, which is reported as a
    // usage error.
    const auto j = nlohmann::json::parse(input, nullptr, false);
    if (j.is_discarded()) return CliUsageError("format-header", "standard input is not valid JSON");
    JobHeader header;
    try {
        // Absent keys keep the values of a freshly constructed JobHeader; a wrong type throws with
        // the key's name, which becomes the usage message.
        JobHeaderFromJson(j, header);
    } catch (const std::exception& e) {
        return CliUsageError("format-header", e.what());
    }
    // No newline is added after the text that FormatHeaderText returns.
    std::cout << FormatHeaderText(header);
    return 0;
}

const CliRegistration parseReg{
    "parse-header", "[--csv]",
    "Reads header lines (each beginning with \"#\", the last one naming the columns) from standard\n"
    "input, completes the job header and prints it as one JSON object. --csv reads the data file's\n"
    "comma-separated header.",
    &ParseHeader};
const CliRegistration formatReg{
    "format-header", "",
    "Reads a job header as printed by parse-header from standard input and prints it as the\n"
    "logger writes its header.",
    &FormatHeader};

}  // namespace
