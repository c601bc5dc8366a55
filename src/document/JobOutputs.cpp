/*
 * Checks whether an output path would overwrite one of a job's own input files, and words the
 * message for it. SameFile first asks the file system whether both paths name one existing file,
 * then compares the resolved paths. OwnFileReplacedBy returns the first input that matches.
 */
#include "document/JobOutputs.h"

#include <filesystem>

namespace fs = std::filesystem;

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec)) return true;
    // equivalent fails when either file is missing; resolving both paths still matches a new
    // output against the same spelling of the path, but only when neither resolution reports an
    // error.
    std::error_code ea, eb;
    const fs::path pa = fs::weakly_canonical(a, ea);
    const fs::path pb = fs::weakly_canonical(b, eb);
    return !ea && !eb && pa == pb;
}

std::string OwnFileReplacedBy(const std::string& output, const std::vector<std::string>& inputs) {
    for (const std::string& input : inputs)
        if (!input.empty() && SameFile(output, input)) return input;
    return {};
}

std::string OwnFileText(const std::string& output, const std::string& input) {
    // When the two strings are identical, naming the file twice would only repeat it, so the
    // shorter message is used.
    if (output == input) return output + " is one of the job's own files: writing there would replace it";
    return output + " is the job's own file " + input + ": writing there would replace it";
}
