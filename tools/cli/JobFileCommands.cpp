// jobfile dump / jobfile write: a job file's content as JSON and back.
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "Command.h"
#include "JobJson.h"
#include "jobdata/JobFile.h"

using ojson = nlohmann::ordered_json;

namespace {

// Used as the prefix of every message and as the registered command name.
constexpr const char* kCommand = "jobfile";

int Dump(const std::string& path) {
    JobInformation info;
    MarkerLists markers;
    std::int32_t version = 0;
    std::string error;
    // A file that cannot be read is a file error with exit 1 and the errno text, while a file that
    // ReadJobFile cannot parse is treated as bad input with exit 2.
    if (::access(path.c_str(), R_OK) != 0) {
        std::fprintf(stderr, "helmscope-cli %s: %s\n", kCommand, FileErrorText(path, errno).c_str());
        return 1;
    }
    if (!ReadJobFile(path, info, markers, &version, &error)) return CliUsageError(kCommand, error);
    ojson out = ojson::object();
    // The version is the one read from the file; write always produces version 7.
    out["version"] = version;
    out["jobInformation"] = JobInfoToJson(info);
    ojson lists = ojson::object();
    // One list of times per marker kind, keyed by its name; ordered_json keeps the keys in
    // kMarkerKindNames order.
    for (int k = 0; k < kMarkerKindCount; ++k) lists[std::string(kMarkerKindNames[k])] = markers.times[k];
    out["markers"] = std::move(lists);
    // Text that is not valid UTF-8 is printed with replaced bytes instead of throwing.
    std::cout << out.dump(-1, ' ', false, ojson::error_handler_t::replace) << "\n";
    return 0;
}

int Write(const std::string& path) {
    const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    const ojson j = ojson::parse(input, nullptr, false);
    if (j.is_discarded()) return CliUsageError(kCommand, "standard input is not valid JSON");
    JobInformation info;
    MarkerLists markers;
    try {
        // Conversion errors, such as a wrong type, become usage errors before the file is created.
        JobFileFromJson(j, info, markers);
    } catch (const std::exception& e) {
        return CliUsageError(kCommand, e.what());
    }
    CJobFile file;
    // Save is called only when Create succeeded, and ErrorText reports whichever of the two
    // failed.
    if (!file.Create(path) || !file.Save(info, markers)) {
        std::fprintf(stderr, "helmscope-cli %s: %s\n", kCommand, file.ErrorText().c_str());
        return 1;
    }
    file.Close();
    return 0;
}

int Run(const CliArgs& args) {
    // Exactly an action and a path; anything else is a usage error.
    if (args.size() != 2) return CliUsageError(kCommand, "expects dump FILE or write FILE");
    if (args[0] == "dump") return Dump(args[1]);
    if (args[0] == "write") return Write(args[1]);
    return CliUsageError(kCommand, "unknown action \"" + args[0] + "\" (dump or write)");
}

std::string HelpText() {
    std::string texts;
    for (const auto& f : JobInfoStringFields()) {
        std::string label = f.label;
        // Newlines in a caption are replaced with spaces, so each field takes one line of the
        // help.
        for (auto pos = label.find('\n'); pos != std::string::npos; pos = label.find('\n'))
            label.replace(pos, 1, " ");
        const std::string key(f.key);
        // Keys are padded to a 24-character column: a 7-character key gets 17 spaces, and a key of
        // 24 or more characters gets one.
        texts += "    " + key + std::string(key.size() < 24 ? 24 - key.size() : 1, ' ') + label + "\n";
    }
    std::string flags;
    for (const auto& f : JobInfoFlagFields()) flags += (flags.empty() ? "" : ", ") + std::string(f.key);
    std::string kinds;
    // Each kind name is quoted and joined with commas, such as "a", "b".
    for (auto k : kMarkerKindNames) kinds += (kinds.empty() ? "\"" : ", \"") + std::string(k) + "\"";
    return "dump FILE prints the job file (versions 1 to 7) as one JSON object:\n"
           "  {\"version\": N, \"jobInformation\": {...}, \"markers\": {KIND: [TIME, ...], ...}}\n"
           "write FILE reads such an object from standard input and writes a version 7 job file\n"
           "(absent fields are empty; \"version\" is accepted and ignored).\n\n"
           "jobInformation keys:\n"
           "  texts (key, caption on the job-information pages):\n" +
           texts +
           "  spareTable              8 rows of 4 texts shown on no page\n"
           "  toolString              8 rows of 4 texts: component description, OD, length,\n"
           "                          fishing neck size\n"
           "  flags (true or false):  " +
           flags +
           "\n"
           "  letterCode              character code of the job type letter (87 W, 83 S, 80 P, 67 C)\n\n"
           "markers: lists of 64-bit times for the kinds " +
           kinds +
           ".\n\n"
           "Exit status: 0 done, 1 the file cannot be read or written, 2 bad input or usage.";
}

// HelpText runs while this static object is initialized, so the help lists the fields and kinds
// the tables hold.
const CliRegistration reg{kCommand, "dump FILE | write FILE", HelpText(), &Run};

}  // namespace
