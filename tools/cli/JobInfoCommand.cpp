// jobinfo show / jobinfo set: the job information of a job file, read and written the way the
// "Job Information" sheet does it (the company and crew part also goes into the configuration).
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "Command.h"
#include "JobJson.h"
#include "app/AppCore.h"
#include "document/TidemarkDoc.h"
#include "jobdata/JobFile.h"
#include "reports/JobInfoSave.h"

namespace {

constexpr const char* kCommand = "jobinfo";

// No window: questions are answered No (opening a job file asks whether to play its data back),
// messages go to standard error.
class QuietHost : public platform::IUiHost {
public:
    platform::MsgAnswer Ask(const std::string&, platform::MsgButtons buttons, platform::MsgIcon,
                            const std::string&) override {
        return buttons == platform::MsgButtons::Ok ? platform::MsgAnswer::Ok : platform::MsgAnswer::No;
    }
    void Show(const std::string& text, platform::MsgIcon, const std::string&) override {
        std::fprintf(stderr, "helmscope-cli %s: %s\n", kCommand, text.c_str());
    }
    // Posted messages, status text and flashing have no effect without a window.
    void Post(int, std::int64_t, const std::string&) override {}
    void SetStatusText(const std::string&) override {}
    void Flash() override {}
};

int Show(const std::string& path) {
    // An unreadable file exits 1 with the errno text, while a load failure counts as bad input and
    // exits 2.
    if (::access(path.c_str(), R_OK) != 0) {
        std::fprintf(stderr, "helmscope-cli %s: %s\n", kCommand, FileErrorText(path, errno).c_str());
        return 1;
    }
    JobInformation info;
    MarkerLists markers;
    std::string error;
    if (!reports::LoadJobInformation(path, info, markers, error)) return CliUsageError(kCommand, error);
    std::cout << JobInfoToJson(info).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
              << "\n";
    return 0;
}

int Set(const std::string& path, const std::string& jsonPath) {
    std::string input;
    // "-" reads the JSON from standard input; any other value is a file path.
    if (jsonPath == "-") {
        input.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::ifstream in(jsonPath, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "helmscope-cli %s: %s\n", kCommand, FileErrorText(jsonPath, errno).c_str());
            return 1;
        }
        input.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const auto j = nlohmann::ordered_json::parse(input, nullptr, false);
    // The JSON is checked before the job file is looked at or opened, so bad input changes
    // nothing.
    if (j.is_discarded()) return CliUsageError(kCommand, jsonPath + " is not valid JSON");
    // Both read and write access are required up front, since the file is opened and then saved.
    if (::access(path.c_str(), R_OK | W_OK) != 0) {
        std::fprintf(stderr, "helmscope-cli %s: %s\n", kCommand, FileErrorText(path, errno).c_str());
        return 1;
    }

    QuietHost ui;
    AppCore app(ui);
    app.Start();
    // The document is opened the way the desktop program opens it: a new document first, then the
    // file.
    CTidemarkDoc doc(app);
    doc.OnNewDocument();
    if (!doc.OnOpenDocument(path)) return 1;
    // original is kept to compare against, and collected starts as a copy, so keys missing from
    // the JSON keep their values.
    const JobInformation original = doc.JobInfo();
    JobInformation collected = original;
    try {
        JobInfoFromJson(j, collected);
    } catch (const std::exception& e) {
        return CliUsageError(kCommand, e.what());
    }
    std::string error;
    // SaveJobInformation receives both versions and the configuration, so the company and crew
    // fields can be stored there too.
    const auto result = reports::SaveJobInformation(doc, app.Configuration(), original, collected, error);
    if (result == reports::JobInfoSaveResult::kFailed) {
        std::fprintf(stderr, "helmscope-cli %s: %s\n", kCommand, error.c_str());
        return 1;
    }
    // saved is true only for kSaved; any other result that is not kFailed prints false.
    std::cout << DumpJson({{"saved", result == reports::JobInfoSaveResult::kSaved}, {"jobFile", path}})
              << "\n";
    // The document is closed only on this success path.
    doc.OnCloseDocument();
    return 0;
}

int Run(const CliArgs& args) {
    // Only these two exact argument shapes are accepted; any other count or order is a usage
    // error.
    if (args.size() == 2 && args[0] == "show") return Show(args[1]);
    if (args.size() == 4 && args[0] == "set" && args[2] == "--json") return Set(args[1], args[3]);
    return CliUsageError(kCommand, "expects show JOBFILE or set JOBFILE --json FILE");
}

const CliRegistration reg{
    kCommand, "show JOBFILE | set JOBFILE --json FILE",
    "show JOBFILE prints the job information of a job file as one JSON object, with the keys that\n"
    "  jobfile dump prints under \"jobInformation\".\n"
    "set JOBFILE --json FILE reads such an object (FILE \"-\": standard input) and saves the keys it\n"
    "  names into the job file; the other fields stay as they are and an unknown key is refused.\n"
    "  Like the Job Information sheet's Save, a change also stores the company and crew fields in\n"
    "  the configuration (HELMSCOPE_HOME selects it). Prints {\"saved\": true|false, \"jobFile\": PATH};\n"
    "  false when nothing changed.\n\n"
    "Exit status: 0 done, 1 the file cannot be read or written, 2 bad input or usage.",
    &Run};

}  // namespace
