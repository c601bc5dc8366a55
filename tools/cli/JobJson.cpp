/*
 * Converts job headers, data records, job information and marker lists between their in-memory
 * structs and nlohmann JSON, and prints JSON lines. The readers share one set of checkers (Member,
 * Number, Text, Array) that throw std::runtime_error naming the key as soon as a value has the
 * wrong type or range. Each reader applies keys one at a time, so a throw can leave earlier fields
 * of the target already changed. The writers clamp counts so that they never read past the
 * variable arrays.
 */
#include "JobJson.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <type_traits>

using nlohmann::json;

namespace {

// Keeps a count within 0..kMaxVariables before it is used as a loop bound, so a corrupt varCount
// or count cannot index past the arrays: -3 gives 0.
int ClampCount(int n) {
    return n < 0 ? 0 : (n > kMaxVariables ? kMaxVariables : n);
}

// Returns a pointer to the member, or null when the key is absent. This lets callers treat
// "absent" as "keep the old value" without a second lookup.
const json* Member(const json& j, const char* key) {
    const auto it = j.find(key);
    return it == j.end() ? nullptr : &*it;
}

[[noreturn]] void WrongType(const std::string& key, const char* expected) {
    throw std::runtime_error("\"" + key + "\" must be " + expected);
}

// For integral T, checks the range before get<T>() so that the conversion is always defined. A
// double passes when min <= d < max+1 and is then truncated toward zero: for int, 2147483647.5 is
// accepted as 2147483647. For int64 the bound max+1 rounds to 2^63, so 2^63 itself is refused. NaN
// fails both comparisons and is refused. Floating T only needs the number check.
template <class T>
T Number(const json& v, const std::string& key) {
    if (!v.is_number()) WrongType(key, "a number");
    if constexpr (std::is_integral_v<T>) {
        // A conversion out of range would be undefined; refuse it instead.
        if (v.is_number_float()) {
            const double d = v.get<double>();
            if (!(d >= static_cast<double>(std::numeric_limits<T>::min()) &&
                  d < static_cast<double>(std::numeric_limits<T>::max()) + 1.0))
                WrongType(key, "a number in range");
        } else if (v.is_number_unsigned()) {
            if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                WrongType(key, "a number in range");
        } else {
            const std::int64_t i = v.get<std::int64_t>();
            if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                i > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
                WrongType(key, "a number in range");
        }
    }
    return v.get<T>();
}

std::string Text(const json& v, const std::string& key) {
    if (!v.is_string()) WrongType(key, "a string");
    return v.get<std::string>();
}

// The size limit is what keeps every index the callers write from an array below kMaxVariables.
const json& Array(const json& v, const std::string& key) {
    if (!v.is_array()) WrongType(key, "an array");
    if (v.size() > kMaxVariables) WrongType(key, "an array of at most 32 entries");
    return v;
}

}  // namespace

// varCount is written as stored, but the four arrays hold only the clamped count. So a varCount of
// -3 prints "varCount": -3 with empty arrays. A missing diagInfo prints as null, which
// JobHeaderFromJson reads back as "clear it".
json JobHeaderToJson(const JobHeader& h, bool sourceSeen) {
    const int n = ClampCount(h.varCount);
    json j;
    j["varCount"] = h.varCount;
    j["names"] = json::array();
    j["units"] = json::array();
    j["variableList"] = json::array();
    j["palisorData"] = json::array();
    for (int i = 0; i < n; ++i) {
        j["names"].push_back(h.names[i].str());
        j["units"].push_back(h.units[i].str());
        j["variableList"].push_back(h.variableList[i]);
        j["palisorData"].push_back(h.palisorData[i]);
    }
    j["dialName"] = h.dialName.str();
    j["dialMin"] = h.dialMin;
    j["dialMax"] = h.dialMax;
    j["dialIndex"] = h.dialIndex;
    j["jobType"] = h.jobType;
    j["secondary"] = h.secondary;
    j["knownIndex"] = h.knownIndex;
    j["serialNumber"] = h.serialNumber.str();
    j["firmwareVersion"] = h.firmwareVersion.str();
    j["fpgaVersion"] = h.fpgaVersion.str();
    j["headerText"] = h.headerText;
    j["sourceSeen"] = sourceSeen;
    if (h.diagInfo) {
        const DiagInfo& d = *h.diagInfo;
        j["diagInfo"] = {{"3V", d.v3},           {"5V", d.v5},          {"OverV", d.overV},
                         {"Accl", d.accl},       {"ADSVcc", d.adsVcc},  {"ADSRef", d.adsRef},
                         {"ADSTemp", d.adsTemp}, {"text", d.text.str()}};
    } else {
        j["diagInfo"] = nullptr;
    }
    return j;
}

// Only keys that are present change the header. Arrays overwrite their first entries only: a names
// array of 2 entries leaves names[2] onward as they were.
void JobHeaderFromJson(const json& j, JobHeader& h) {
    if (!j.is_object()) throw std::runtime_error("the header must be a JSON object");
    if (const json* v = Member(j, "varCount")) {
        const int n = Number<int>(*v, "varCount");
        if (n < 0 || n > kMaxVariables) WrongType("varCount", "a number from 0 to 32");
        h.varCount = n;
    }
    if (const json* v = Member(j, "names")) {
        const json& a = Array(*v, "names");
        for (std::size_t i = 0; i < a.size(); ++i) h.names[i] = Text(a[i], "names");
        // Without an explicit varCount, the length of names sets it; with one, varCount wins even
        // when the lengths differ.
        if (!Member(j, "varCount")) h.varCount = static_cast<int>(a.size());
    }
    if (const json* v = Member(j, "units")) {
        const json& a = Array(*v, "units");
        for (std::size_t i = 0; i < a.size(); ++i) h.units[i] = Text(a[i], "units");
    }
    if (const json* v = Member(j, "variableList")) {
        const json& a = Array(*v, "variableList");
        for (std::size_t i = 0; i < a.size(); ++i) h.variableList[i] = Number<int>(a[i], "variableList");
    }
    if (const json* v = Member(j, "palisorData")) {
        const json& a = Array(*v, "palisorData");
        for (std::size_t i = 0; i < a.size(); ++i) {
            const int b = Number<int>(a[i], "palisorData");
            // Checked as an int first, so 256 or -1 is refused instead of wrapping into a byte.
            if (b < 0 || b > 255) WrongType("palisorData", "an array of numbers from 0 to 255");
            h.palisorData[i] = static_cast<std::uint8_t>(b);
        }
    }
    if (const json* v = Member(j, "dialName")) h.dialName = Text(*v, "dialName");
    if (const json* v = Member(j, "dialMin")) h.dialMin = Number<double>(*v, "dialMin");
    if (const json* v = Member(j, "dialMax")) h.dialMax = Number<double>(*v, "dialMax");
    if (const json* v = Member(j, "dialIndex")) h.dialIndex = Number<int>(*v, "dialIndex");
    if (const json* v = Member(j, "jobType")) h.jobType = Number<int>(*v, "jobType");
    if (const json* v = Member(j, "secondary")) {
        if (!v->is_boolean()) WrongType("secondary", "true or false");
        h.secondary = v->get<bool>();
    }
    if (const json* v = Member(j, "knownIndex")) {
        // knownIndex must have exactly kKnownVariableCount entries, unlike the variable arrays,
        // which may be shorter.
        if (!v->is_array() || v->size() != kKnownVariableCount)
            WrongType("knownIndex", "an array of 9 numbers");
        for (int k = 0; k < kKnownVariableCount; ++k) h.knownIndex[k] = Number<int>((*v)[k], "knownIndex");
    }
    if (const json* v = Member(j, "serialNumber")) h.serialNumber = Text(*v, "serialNumber");
    if (const json* v = Member(j, "firmwareVersion")) h.firmwareVersion = Text(*v, "firmwareVersion");
    if (const json* v = Member(j, "fpgaVersion")) h.fpgaVersion = Text(*v, "fpgaVersion");
    if (const json* v = Member(j, "headerText")) {
        const std::string text = Text(*v, "headerText");
        // Text longer than kHeaderTextSize - 1 characters is cut, not refused.
        h.headerText = text.substr(0, std::min(text.size(), JobHeader::kHeaderTextSize - 1));
    }
    if (const json* v = Member(j, "diagInfo")) {
        if (v->is_null()) {
            h.diagInfo.reset();
        } else {
            // A fresh DiagInfo is filled, so keys left out take DiagInfo's defaults rather than
            // the header's previous diagnostic values.
            if (!v->is_object()) WrongType("diagInfo", "null or an object");
            DiagInfo d;
            const std::pair<const char*, double*> fields[] = {
                {"3V", &d.v3},         {"5V", &d.v5},         {"OverV", &d.overV},    {"Accl", &d.accl},
                {"ADSVcc", &d.adsVcc}, {"ADSRef", &d.adsRef}, {"ADSTemp", &d.adsTemp}};
            for (const auto& [key, target] : fields)
                if (const json* f = Member(*v, key))
                    *target = Number<double>(*f, std::string("diagInfo.") + key);
            if (const json* f = Member(*v, "text")) d.text = Text(*f, "diagInfo.text");
            h.diagInfo = d;
        }
    }
}

// tm is written as a positional array in the order DataFromJson reads it back. values holds the
// clamped count of entries.
json DataToJson(const Data& d) {
    json j;
    j["kind"] = "data";
    j["time"] = d.time;
    j["fraction"] = d.fraction;
    j["tm"] = {d.tm.sec,  d.tm.min,  d.tm.hour, d.tm.mday, d.tm.mon,
               d.tm.year, d.tm.wday, d.tm.yday, d.tm.isdst};
    j["values"] = json::array();
    const int n = ClampCount(d.count);
    for (int i = 0; i < n; ++i) j["values"].push_back(d.values[i]);
    return j;
}

// time, tm and values are required, while fraction is optional and otherwise keeps Data's default.
// count is taken from the length of values.
Data DataFromJson(const json& j) {
    if (!j.is_object()) throw std::runtime_error("a data record must be a JSON object");
    Data d;
    const json* time = Member(j, "time");
    if (!time) throw std::runtime_error("\"time\" is missing");
    d.time = Number<std::int64_t>(*time, "time");
    if (const json* f = Member(j, "fraction")) d.fraction = Number<int>(*f, "fraction");
    const json* tm = Member(j, "tm");
    if (!tm || !tm->is_array() || tm->size() != 9) WrongType("tm", "an array of 9 numbers");
    std::int32_t* const parts[] = {&d.tm.sec,  &d.tm.min,  &d.tm.hour, &d.tm.mday, &d.tm.mon,
                                   &d.tm.year, &d.tm.wday, &d.tm.yday, &d.tm.isdst};
    // The calendar fields name a date and time that files can be named after and written with; a
    // field out of its range (a year of 2^31) would make the file names and lines nonsense.
    static constexpr int kLow[] = {0, 0, 0, 1, 0, -1900, 0, 0, -1};
    // Each pair bounds one field: sec 0..60 allows a leap second, mday 1..31, mon 0..11, and year
    // -1900..8099 counts from 1900, which is calendar years 0 to 9999. yday is 0..365 and isdst is
    // -1..1.
    static constexpr int kHigh[] = {60, 59, 23, 31, 11, 8099, 6, 365, 1};
    for (int i = 0; i < 9; ++i) {
        *parts[i] = Number<int>((*tm)[i], "tm");
        if (*parts[i] < kLow[i] || *parts[i] > kHigh[i])
            WrongType("tm",
                      "sec, min, hour, mday, mon, year (since 1900), wday, yday, isdst within their ranges");
    }
    const json* values = Member(j, "values");
    if (!values) throw std::runtime_error("\"values\" is missing");
    const json& a = Array(*values, "values");
    for (std::size_t i = 0; i < a.size(); ++i) d.values[i] = Number<double>(a[i], "values");
    d.count = static_cast<int>(a.size());
    return d;
}

// Bytes that are not valid UTF-8 are replaced instead of making dump throw.
std::string DumpJson(const json& j) {
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Copies into an ordered_json so that "kind" comes first, followed by the other keys in j's own
// (sorted) order. The text is built before taking the lock, so only the write is serialized, and
// lines from different threads never interleave.
void PrintJsonLine(const json& j, bool flush) {
    static std::mutex printMutex;
    nlohmann::ordered_json o;
    if (j.contains("kind")) o["kind"] = j["kind"];
    for (const auto& [key, value] : j.items())
        if (key != "kind") o[key] = value;
    const std::string text = o.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    std::lock_guard lock(printMutex);
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (flush) std::fflush(stdout);
}

namespace {

using ojson = nlohmann::ordered_json;

[[noreturn]] void Bad(const std::string& text) {
    throw std::runtime_error(text);
}

// Each row becomes an array of its cells, in order.
ojson TableToJson(const JobInfoTable& table) {
    ojson rows = ojson::array();
    for (const auto& row : table) {
        ojson cells = ojson::array();
        for (const auto& cell : row) cells.push_back(cell);
        rows.push_back(std::move(cells));
    }
    return rows;
}

}  // namespace

// Key names and member pointers come from the three field tables, so keys added there appear here
// and are accepted by JobInfoFromJson without further changes.
nlohmann::ordered_json JobInfoToJson(const JobInformation& info) {
    ojson j = ojson::object();
    for (const auto& f : JobInfoStringFields()) j[f.key] = info.*f.member;
    for (const auto& t : JobInfoTableFields()) j[t.key] = TableToJson(info.*t.member);
    for (const auto& f : JobInfoFlagFields()) j[f.key] = info.*f.member;
    j["letterCode"] = info.letterCode;
    return j;
}

// Rows and cells the input does not give keep their old values: one row of two cells changes only
// table[0][0] and table[0][1].
static void TableFromJson(const ojson& v, const std::string& key, JobInfoTable& table) {
    if (!v.is_array() || v.size() > kJobInfoTableRows)
        Bad("\"" + key + "\" must be an array of at most 8 rows");
    for (std::size_t r = 0; r < v.size(); ++r) {
        const ojson& row = v[r];
        if (!row.is_array() || row.size() > kJobInfoTableColumns)
            Bad("\"" + key + "\" rows must be arrays of at most 4 strings");
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (!row[c].is_string()) Bad("\"" + key + "\" cells must be strings");
            table[r][c] = row[c].get<std::string>();
        }
    }
}

// Each key is matched against all three tables and then letterCode, and a key matching none is
// refused. Keys are applied in the object's order, so a bad key later on throws after earlier
// fields have already been set.
void JobInfoFromJson(const nlohmann::ordered_json& j, JobInformation& info) {
    if (!j.is_object()) Bad("\"jobInformation\" must be an object");
    for (const auto& [key, v] : j.items()) {
        bool known = false;
        for (const auto& f : JobInfoStringFields()) {
            if (key != f.key) continue;
            if (!v.is_string()) Bad("\"" + key + "\" must be a string");
            info.*f.member = v.get<std::string>();
            known = true;
        }
        for (const auto& t : JobInfoTableFields()) {
            if (key != t.key) continue;
            TableFromJson(v, key, info.*t.member);
            known = true;
        }
        for (const auto& f : JobInfoFlagFields()) {
            if (key != f.key) continue;
            if (!v.is_boolean()) Bad("\"" + key + "\" must be true or false");
            info.*f.member = v.get<bool>();
            known = true;
        }
        if (key == "letterCode") {
            // is_number_integer covers both signed and unsigned JSON numbers, so 255 passes and -1
            // or 256 are refused before the narrowing cast.
            if (!v.is_number_integer() || v.get<long long>() < 0 || v.get<long long>() > 255)
                Bad("\"letterCode\" must be a number from 0 to 255");
            info.letterCode = static_cast<std::uint8_t>(v.get<int>());
            known = true;
        }
        if (!known) Bad("unknown job information field \"" + key + "\"");
    }
}

// Builds a fresh MarkerLists, so kinds that are not named end up empty. Times are appended in the
// order given, and duplicates are kept.
MarkerLists MarkersFromJson(const nlohmann::ordered_json& j) {
    if (!j.is_object()) Bad("\"markers\" must be an object");
    MarkerLists markers;
    for (const auto& [key, v] : j.items()) {
        const int kind = MarkerKindIndex(key);
        if (kind < 0) Bad("unknown marker kind \"" + key + "\"");
        if (!v.is_array()) Bad("marker list \"" + key + "\" must be an array of times");
        for (const auto& t : v) {
            // Times are signed 64-bit; a larger unsigned number would wrap into a wrong time.
            if (!t.is_number_integer() ||
                (t.is_number_unsigned() && t.get<std::uint64_t>() > std::uint64_t(INT64_MAX)))
                Bad("marker list \"" + key + "\" must hold whole numbers that fit in 64 bits");
            markers.times[kind].push_back(t.get<std::int64_t>());
        }
    }
    return markers;
}

// jobInformation merges into info, but markers replaces the whole lists. Keys that are absent
// leave their argument untouched, and version is only checked to be a whole number.
void JobFileFromJson(const nlohmann::ordered_json& j, JobInformation& info, MarkerLists& markers) {
    if (!j.is_object()) Bad("the job file must be given as a JSON object");
    for (const auto& [key, v] : j.items()) {
        if (key == "version") {
            if (!v.is_number_integer()) Bad("\"version\" must be a number");
        } else if (key == "jobInformation") {
            JobInfoFromJson(v, info);
        } else if (key == "markers") {
            markers = MarkersFromJson(v);
        } else {
            Bad("unknown key \"" + key + "\"");
        }
    }
}
