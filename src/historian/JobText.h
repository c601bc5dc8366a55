#pragma once
// A stored job written back as the text of a data file, exactly as the site's own data file holds
// it (jobdata/CsvFile.h): pure functions over text.
#include <cstdint>
#include <string>
#include <string_view>

namespace historian {

// The data file's header block (CR LF line ends) for a header as the relay sent it (the data
// server's header text) with the firmware and FPGA versions the relay sent beside it.
std::string DataFileHeader(std::string_view relayHeader, std::string_view firmware, std::string_view fpga);
// One record's line: at (microseconds since 2000-01-01, the site's wall clock) and its values.
void AppendDataFileRecord(std::string& out, std::int64_t at, const double* values, int count);
// "##,text" CR LF.
std::string DataFileComment(std::string_view text);

}  // namespace historian
