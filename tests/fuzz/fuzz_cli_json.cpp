// The command line's JSON lines (csv-writer's input: headers and records) from any bytes: each
// line is read as csv-writer reads it. A value of the wrong type is refused with an error; an
// accepted record is written as a data-file line within the writer's bound.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "JobJson.h"
#include "jobdata/CsvFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    static std::vector<char> line(kCsvRecordMaxLength);
    std::size_t at = 0;
    while (at <= bytes.size()) {
        std::size_t end = bytes.find('\n', at);
        if (end == std::string_view::npos) end = bytes.size();
        const auto j = nlohmann::json::parse(bytes.substr(at, end - at), nullptr, false);
        at = end + 1;
        if (!j.is_object()) continue;
        try {
            JobHeader header;
            JobHeaderFromJson(j, header);
            (void)DumpJson(JobHeaderToJson(header, true));
        } catch (const std::runtime_error&) {
        }
        try {
            const Data record = DataFromJson(j);
            if (record.count < 0 || record.count > kMaxVariables) std::abort();
            if (FormatCsvRecord(record, line.data()) > kCsvRecordMaxLength) std::abort();
            (void)DumpJson(DataToJson(record));
        } catch (const std::runtime_error&) {
        }
    }
    return 0;
}
