#pragma once
// What the cloud directory's answers say, as pure functions over their text: the lookup page that
// names the directory, the JSON body of an answer, and the companies and boxes it lists. Bodies
// reach these functions bounded (CloudClient refuses more than kMaxBodyBytes).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace network {

struct CloudCompany {
    std::string name;
    int id = 0;
};

struct CloudBox {
    std::string nickname;
    std::string serialNumber;
    bool sample = false;
    int dataPort = 0;  // kept as the directory sends it; the relay's port is a setting
};

// The page's "http://A.B.C.D:PORT" (port 0 given as 8000, ports past 99999 kept at their first six
// digits' value) from the first line holding "<meta", white space, and later
// "URL=http://A.B.C.D:PORT" with no CR between them other than in that white space; of several on
// the line, the last. "" when no line names one. Linear in the page's length.
std::string DirectoryUrlFromLookupPage(std::string_view page, int defaultPort);

// Why a directory answer's body was refused: code -1 for a content type other than JSON, 0 for
// text that does not parse (the parser's words) or that is shaped beyond what a directory answers.
struct CloudBodyError {
    std::int32_t code = 0;
    std::string text;
};

// What a directory answer may hold: the companies and their boxes are a list of flat objects, so a
// body nested deeper, or holding more values, is refused before it is parsed (a 4 MiB body of
// nothing but brackets would otherwise take some 170 MB as a tree).
inline constexpr int kMaxCloudJsonDepth = 16;
inline constexpr std::size_t kMaxCloudJsonValues = 65536;

// Parses an answer's body. The content type must start with "application/json" (any case).
std::optional<CloudBodyError> ParseCloudBody(std::string_view contentType, std::string_view text,
                                             nlohmann::ordered_json& body);

// The companies of a /getCompanies body, in its order (elements of an array or member values of
// an object; elements that are not objects are passed over; a missing or wrongly typed field is
// empty or 0). False when the body is no non-empty array or object.
bool CloudCompaniesOf(const nlohmann::ordered_json& body, std::vector<CloudCompany>& out);

// The boxes of a /helmscope/getBoxes body, read like the companies; "isSample" is true or 1.
// Any other body lists no box.
std::vector<CloudBox> CloudBoxesOf(const nlohmann::ordered_json& body);

}  // namespace network
