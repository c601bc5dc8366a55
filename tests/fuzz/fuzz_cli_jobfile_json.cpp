// The command line's job-file JSON (jobfile write, jobinfo set) from any bytes. What is accepted
// must come back unchanged through the job file's archive and through the JSON form again.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

#include "JobJson.h"
#include "jobdata/JobArchive.h"
#include "jobdata/JobFile.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto j = nlohmann::ordered_json::parse(bytes, nullptr, false);
    if (j.is_discarded()) return 0;
    JobInformation info;
    MarkerLists markers;
    try {
        JobFileFromJson(j, info, markers);
    } catch (const std::runtime_error&) {
        return 0;
    }
    const nlohmann::ordered_json shown = JobInfoToJson(info);
    JobInformation again;
    JobInfoFromJson(shown, again);
    Check(JobInfoToJson(again) == shown);

    const std::string archive = EncodeJobArchive(info, markers);
    CArchiveReader reader(archive);
    JobInformation read;
    MarkerLists readMarkers;
    Check(DecodeJobArchive(reader, read, readMarkers) == kJobFileVersion);
    Check(readMarkers == markers);
    Check(JobInfoToJson(read) == shown);
    return 0;
}
