/*
 * Builds the WITS item table from CSV rows and gives each item its first register. Parse reads the
 * text line by line and skips the header and blank lines. It checks the five fields of each row,
 * takes the register count from the type and lays the items of a record end to end. Each record
 * starts at the next multiple of 100. Builtin parses the embedded wits-items.csv once into a
 * function-local static and throws if it cannot. The lookups only read the map afterwards.
 */
#include "wits/WitsTable.h"

#include <algorithm>
#include <stdexcept>

#include "platform/Numbers.h"
#include "resources/Resources.h"

namespace wits {

const std::array<const char*, kWitsRecordCount> kWitsRecordTitles = {
    "1 - GENERAL TIME-BASED",
    "2 - DRILLING DEPTH-BASED",
    "3 - DRILLING CONNECTIONS",
    "4 - HYDRAULICS",
    "5 - TRIPPING / CASING RUN TIME-BASED",
    "6 - TRIPPING/CASING  CONNECTION-BASED",
    "7 - SURVEY / DIRECTIONAL",
    "8 - MWD FORMATION EVALUATION",
    "9 - MWD MECHANICAL",
    "10 - PRESSURE EVALUATION",
    "11 - MUD TANK VOLUMES",
    "12 - CHROMATOGRAPH GASES CYCLE-BASED",
    "13 - CHROMATOGRAPH GASES DEPTH-BASED",
    "14 - LAGGED CONTINUOUS MUD PROPERTIES",
    "15 - CUTTINGS / LITHOLOGY",
    "16 - HYDROCARBON SHOW",
    "17 - CEMENTING",
    "18 - DRILL STEM TESTING",
    "19 - CONFIGURATION",
    "20 - MUD REPORT",
    "21 - BIT REPORT",
    "22 - REMARKS",
    "23 - WELL IDENTIFICATION",
    "24 - VESSEL MOTION / MOORING STATUS",
    "25 - WEATHER / SEA STATE",
};

const char* WitsItemTypeName(WitsItemType type) {
    switch (type) {
        case WitsItemType::Int16:
            return "Int16";
        case WitsItemType::Float32:
            return "Float32";
        case WitsItemType::Int32:
            return "Int32";
        case WitsItemType::Ascii:
            return "Ascii";
    }
    // Reached only for a value outside the four enumerators.
    return "";
}

namespace {

// Splits one CSV line into fields; a field in double quotes may hold commas ("" is a quote).
std::vector<std::string> CsvFields(std::string_view line) {
    // The vector starts with one empty field, so an empty line yields one field and "a,,b" yields
    // three.
    std::vector<std::string> out(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // Inside quotes, a doubled quote adds one quote and skips its partner, and a single
            // quote ends the quoted part.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                out.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                out.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    return out;
}

// This succeeds only when LeadingInt used the whole text: "12" passes, while "12a" and "" fail.
bool ReadNumber(const std::string& text, int& out) {
    std::size_t used = 0;
    out = platform::LeadingInt(text, &used);
    return used > 0 && used == text.size();
}

}  // namespace

std::optional<WitsRecordTable> WitsRecordTable::Parse(std::string_view csv, std::string* error) {
    auto fail = [&](std::size_t line, const std::string& why) -> std::optional<WitsRecordTable> {
        if (error) *error = "line " + std::to_string(line) + ": " + why;
        return std::nullopt;
    };
    WitsRecordTable table;
    std::size_t lineNo = 0;
    int nextRegister = 0;  // where the next record may start at the earliest
    // The register that the next item of the current record takes.
    int register_ = 0;
    int lastRecord = 0;
    while (!csv.empty()) {
        const std::size_t lf = csv.find('\n');
        std::string_view line = csv.substr(0, lf);
        // The last line needs no trailing newline, because npos consumes the rest of the text.
        csv.remove_prefix(lf == std::string_view::npos ? csv.size() : lf + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The first line is skipped whatever it holds, and blank lines still advance lineNo, so
        // error numbers match the text's lines.
        if (++lineNo == 1 || line.empty()) continue;  // the column names
        const std::vector<std::string> f = CsvFields(line);
        if (f.size() != 5) return fail(lineNo, "five fields expected");
        int record = 0, item = 0, bytes = 0;
        if (!ReadNumber(f[0], record) || !ReadNumber(f[1], item) || !ReadNumber(f[3], bytes))
            return fail(lineNo, "record, item and bytes must be numbers");
        // bytes must be at least 1 for every type, even though only Ascii uses it.
        if (record < 1 || record > 99 || item < 1 || item > 99 || bytes < 1)
            return fail(lineNo, "record or item out of range");
        WitsItemDef d;
        if (f[2] == "Int16")
            d.type = WitsItemType::Int16, d.registers = 1;
        else if (f[2] == "Int32")
            d.type = WitsItemType::Int32, d.registers = 2;
        else if (f[2] == "Float32")
            d.type = WitsItemType::Float32, d.registers = 2;
        else if (f[2] == "Ascii")
            d.type = WitsItemType::Ascii,
            d.registers = static_cast<std::uint8_t>(std::max(1, (bytes + 1) / 2));
        else
            return fail(lineNo, "unknown type " + f[2]);
        // operator[] creates an empty vector the first time a record appears, which is why the
        // order check also tests items.empty().
        Items& items = table.records_[record];
        if (record != lastRecord) {
            // Numbers may skip, so 1 then 3 is accepted, but a lower number or a record seen
            // before fails.
            if (record < lastRecord || !items.empty()) return fail(lineNo, "records out of order");
            // If record 1 ends at register 137, record 2 starts at (137+99)/100*100 = 200; an end
            // at exactly 200 also gives 200. Because nextRegister starts at 0, the first record
            // starts at 0.
            register_ = (nextRegister + 99) / 100 * 100;
            lastRecord = record;
        }
        if (item != static_cast<int>(items.size()) + 1)
            return fail(lineNo, "items must count from 1 without gaps");
        // Only the start register is checked, and it is checked before the 16-bit cast below, so a
        // layout past 65535 fails instead of wrapping.
        if (register_ > 0xFFFF) return fail(lineNo, "register beyond 65535");
        d.record = static_cast<std::uint8_t>(record);
        d.item = static_cast<std::uint8_t>(item);
        d.reg = static_cast<std::uint16_t>(register_);
        d.name = f[4];
        register_ += d.registers;
        // nextRegister keeps the end of this record so that the next record's start rounds up from
        // it.
        nextRegister = register_;
        items.push_back(std::move(d));
    }
    return table;
}

const WitsRecordTable& WitsRecordTable::Builtin() {
    // Built once, thread-safe, and read-only afterwards.
    static const WitsRecordTable table = [] {
        const auto csv = resources::Find("wits-items.csv");
        std::string error;
        auto parsed = csv ? Parse(*csv, &error) : std::nullopt;
        // If this throws, the static stays uninitialized and the next call tries again; a missing
        // resource leaves the error text after the prefix empty.
        if (!parsed) throw std::logic_error("the compiled-in WITS item table is unreadable: " + error);
        return std::move(*parsed);
    }();
    return table;
}

const WitsRecordTable::Items* WitsRecordTable::Record(int record) const {
    const auto it = records_.find(record);
    return it == records_.end() ? nullptr : &it->second;
}

const WitsItemDef* WitsRecordTable::Find(int record, int item) const {
    const Items* items = Record(record);
    // Items are numbered from 1 without gaps, so item n is at index n − 1; item 0 or an item past
    // the end gives nullptr.
    if (!items || item < 1 || item > static_cast<int>(items->size())) return nullptr;
    return &(*items)[static_cast<std::size_t>(item - 1)];
}

std::size_t WitsRecordTable::ItemCount() const {
    std::size_t n = 0;
    for (const auto& [record, items] : records_) n += items.size();
    return n;
}

std::string_view WitsRecordTable::Title(int record) {
    // Depends only on the fixed titles, not on any parsed table, so Title(26) is "" even if a
    // table holds record 26.
    if (record < 1 || record > kWitsRecordCount) return {};
    return kWitsRecordTitles[static_cast<std::size_t>(record - 1)];
}

}  // namespace wits
