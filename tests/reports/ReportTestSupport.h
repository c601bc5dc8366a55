#pragma once
// Reading a produced report back with python3-docx (a reader not written here), and records held
// in a plain vector.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "reports/ReportStatistics.h"
#include "support/RunProgram.h"

namespace report_test {

class VectorSource : public reports::IRecordSource {
public:
    std::vector<Data> records;
    std::size_t Count() const override { return records.size(); }
    const Data* At(std::size_t i) const override { return &records[i]; }
};

inline Data Record(std::int64_t time, std::vector<double> values) {
    Data d;
    d.time = time;
    d.count = static_cast<int>(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) d.values[i] = values[i];
    return d;
}

// Whether Debian's python3-docx can be used; the reason when not.
inline std::string DocxReaderMissing() {
    const ProgramResult r = RunProgram("/usr/bin/python3", {"-c", "import docx"});
    return r.status == 0
               ? std::string()
               : "python3-docx is not installed (apt-get install python3-docx, see scripts/install-deps.sh)";
}

// What the reader saw: {"bookmarks": {name: text}, "tables": [[[cell]]], "pictures": n, "paragraphs": [...]}.
inline nlohmann::json ReadDocx(const std::string& path) {
    const ProgramResult r = RunProgram("/usr/bin/python3", {READ_DOCX_SCRIPT, path});
    EXPECT_EQ(r.status, 0) << r.err;
    if (r.status != 0) return nlohmann::json::object();
    return nlohmann::json::parse(r.out);
}

// unzip -t: every member of the archive is intact.
inline void ExpectIntactArchive(const std::string& path) {
    const ProgramResult r = RunProgram("/usr/bin/unzip", {"-t", path});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

}  // namespace report_test
