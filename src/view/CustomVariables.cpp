/*
 * Computes extra per-record columns from a job's received columns. Definitions are read from and
 * written to the configuration's "customVariables" section. ExtendHeader resolves them against a
 * header, appending one "name*" column per definition, and ComputeCustomValues appends the
 * matching values to each record. CustomVariables keeps the definitions, a resolved copy and one
 * twenty-value ring per column under a single mutex. Compute does nothing until ApplyHeader has
 * produced a resolved copy, and SetDefinitions drops that copy again. The rings keep their values
 * across headers until ClearRings empties them.
 */
#include "view/CustomVariables.h"

#include <algorithm>
#include <cmath>

#include "app/Config.h"

namespace view {

// The four-iterator form of std::equal yields false when the lists differ in length, so lists of
// different sizes never match.
bool SameDefinitions(const CustomVariableList& a, const CustomVariableList& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const CustomVariable& x, const CustomVariable& y) {
                          return x.name == y.name && x.type == y.type && x.sources == y.sources;
                      });
}

std::string DescribeCustomVariable(const CustomVariable& v) {
    std::string text = v.name + " = ";
    // Every type other than a sum, a standard deviation included, joins its sources with " - ".
    const char* joint = v.type == kCustomSum ? " + " : " - ";
    for (std::size_t i = 0; i < v.sources.size(); ++i) {
        if (i > 0) text += joint;
        text += v.sources[i];
    }
    // A standard deviation over two or more sources gets no "(STD)" and shows only the joined
    // names.
    if (v.type == kCustomStdDev && v.sources.size() == 1) text += "(STD)";
    return text;
}

// An unknown type accepts any count, and a standard deviation also accepts zero sources.
std::string CheckCustomSelection(int type, std::size_t selected) {
    switch (type) {
        case kCustomSum:
            return selected >= 2 ? "" : "Please choose 2 or more variables, which will be summed up";
        case kCustomDifferential:
            return selected == 2 ? "" : "Please choose only 2 variables for differential";
        case kCustomStdDev:
            return selected <= 1 ? "" : "Please choose only 1 variable for standard deviation";
        default:
            return "";
    }
}

namespace {

int FindColumn(const JobHeader& h, const std::string& name) {
    // Clamping the count keeps a damaged header from reading past the name array; the first
    // matching column wins.
    const int n = std::clamp(h.varCount, 0, kMaxVariables);
    for (int i = 0; i < n; ++i)
        if (h.names[static_cast<std::size_t>(i)].str() == name) return i;
    return -1;
}

// A value of the record: absent columns (unresolved, or beyond the values it holds so far; earlier
// custom values count) read as nothing.
bool ReceivedValue(const Data& r, int column, int received, double& out) {
    // In the second pass of ComputeCustomValues, received is record.count, which grows as custom
    // values are appended; a source naming an earlier "name*" column therefore reads the value
    // just computed.
    if (column < 0 || column >= received) return false;
    out = r.values[static_cast<std::size_t>(column)];
    return true;
}

}  // namespace

std::vector<std::string> MissingSources(const CustomVariable& v, const JobHeader& header) {
    std::vector<std::string> missing;
    for (const std::string& s : v.sources)
        if (FindColumn(header, s) < 0) missing.push_back(s);
    return missing;
}

CustomVariableList ReadCustomVariables(const Config& config) {
    CustomVariableList list;
    // A definition without a "type" attribute reads as a sum; sourceColumns stays empty until
    // ExtendHeader resolves it.
    for (const pugi::xpath_node& xn : config.FindAll("customVariables/variable")) {
        const pugi::xml_node n = xn.node();
        CustomVariable v;
        v.name = n.attribute("name").value();
        v.type = n.attribute("type").as_int(kCustomSum);
        for (const pugi::xml_node s : n.child("variables").children("variable"))
            v.sources.emplace_back(s.attribute("name").value());
        list.push_back(std::move(v));
    }
    return list;
}

void WriteCustomVariables(Config& config, const CustomVariableList& list) {
    pugi::xml_node root = config.Root();
    // Without a root element nothing changes, and the old section stays in place.
    if (!root) return;
    // Find runs again after each removal, so every existing section goes before the single new one
    // is appended at the end of the root.
    for (pugi::xml_node old = config.Find("customVariables"); old; old = config.Find("customVariables"))
        old.parent().remove_child(old);
    pugi::xml_node section = root.append_child("customVariables");
    for (const CustomVariable& v : list) {
        pugi::xml_node n = section.append_child("variable");
        n.append_attribute("name").set_value(v.name.c_str());
        n.append_attribute("type").set_value(v.type);
        pugi::xml_node sources = n.append_child("variables");
        for (const std::string& s : v.sources)
            sources.append_child("variable").append_attribute("name").set_value(s.c_str());
    }
}

void StdDevRing::Push(double v) {
    // Once the ring is full, each value overwrites the oldest slot; after 25 pushes, position is 5
    // and count stays 20.
    values[static_cast<std::size_t>(position)] = v;
    position = (position + 1) % kSize;
    count = std::min(count + 1, kSize);
}

double StdDevRing::Deviation() const {
    if (count == 0) return 0;
    // The held values are the last `count` written; with a full ring that is every slot, and
    // before that the first `count` slots.
    double sum = 0;
    for (int i = 0; i < count; ++i) sum += values[static_cast<std::size_t>(i)];
    const double mean = sum / count;
    double squares = 0;
    for (int i = 0; i < count; ++i) {
        const double d = values[static_cast<std::size_t>(i)] - mean;
        squares += d * d;
    }
    // For example, held values 2 and 4 give mean 3, squares 2 and a result of sqrt(2 / 2) = 1.
    return std::sqrt(squares / count);
}

JobHeader ExtendHeader(const JobHeader& in, CustomVariableList& definitions) {
    JobHeader h = in;
    h.varCount = std::clamp(h.varCount, 0, kMaxVariables);
    // A previous extension goes first, so that applying a header again does not add twice.
    const int previous = std::clamp(h.customColumnCount, 0, h.varCount);
    // The previous custom columns are the last `previous` columns; their names, units and logger
    // numbers are blanked before the count shrinks.
    for (int i = h.varCount - previous; i < h.varCount; ++i) {
        const auto k = static_cast<std::size_t>(i);
        h.names[k] = std::string_view{};
        h.units[k] = std::string_view{};
        h.variableList[k] = 0;
    }
    h.varCount -= previous;
    h.customColumnCount = 0;
    // The stripped header still comes back; only the appending is skipped.
    if (definitions.size() > static_cast<std::size_t>(kMaxVariables)) {
        for (CustomVariable& v : definitions) v.sourceColumns.assign(v.sources.size(), -1);
        return h;
    }
    // Counts only the columns really appended: a later removal must not take received columns.
    for (const CustomVariable& v : definitions) {
        // Once the header is full, later definitions get no column, and ApplyHeader then drops
        // them from the active list.
        if (h.varCount >= kMaxVariables) break;
        const auto k = static_cast<std::size_t>(h.varCount);
        h.names[k] = v.name + "*";
        h.units[k] = std::string_view{};
        h.variableList[k] = -1;
        ++h.varCount;
        ++h.customColumnCount;
    }
    for (CustomVariable& v : definitions) {
        v.sourceColumns.clear();
        // Sources resolve against the extended header, so a source may name any "name*" column; an
        // unknown name resolves to -1.
        for (const std::string& s : v.sources) v.sourceColumns.push_back(FindColumn(h, s));
    }
    return h;
}

void ComputeCustomValues(Data& record, const CustomVariableList& definitions,
                         std::array<StdDevRing, kMaxVariables>& rings, int columns) {
    // The custom values go to the header's custom columns: a record with fewer values than the
    // header's received columns is padded with 0, one with more keeps only those columns.
    const int received = std::clamp(columns < 0 ? record.count : columns, 0, kMaxVariables);
    for (int i = std::clamp(record.count, 0, kMaxVariables); i < received; ++i)
        record.values[static_cast<std::size_t>(i)] = 0;
    // Suppose columns is 5 and a record holds 7 values: count becomes 5, and values 5 and 6 are
    // overwritten by the custom values.
    record.count = received;
    // Each ring takes this record's value once; every definition over that column reads the result.
    std::bitset<kMaxVariables> pushed;
    std::array<double, kMaxVariables> deviation{};
    for (const CustomVariable& v : definitions) {
        if (v.type != kCustomStdDev || v.sourceColumns.empty()) continue;
        const int c = v.sourceColumns.front();
        double value;
        // Columns outside the array and columns already pushed for this record are skipped, so
        // definitions sharing a column reuse the first result.
        if (c < 0 || c >= kMaxVariables || pushed.test(static_cast<std::size_t>(c))) continue;
        pushed.set(static_cast<std::size_t>(c));
        StdDevRing& ring = rings[static_cast<std::size_t>(c)];
        // A column the record does not hold pushes nothing, but the ring's deviation over its
        // earlier values is still reported.
        if (ReceivedValue(record, c, received, value)) ring.Push(value);
        deviation[static_cast<std::size_t>(c)] = ring.Deviation();
    }
    for (const CustomVariable& v : definitions) {
        // Once 32 values are held, later definitions append nothing.
        if (record.count >= kMaxVariables) break;
        double result = 0;
        double value = 0;
        switch (v.type) {
            case kCustomSum:
                for (const int c : v.sourceColumns)
                    if (ReceivedValue(record, c, record.count, value)) result += value;
                break;
            case kCustomDifferential:
                for (std::size_t i = 0; i < v.sourceColumns.size(); ++i) {
                    if (!ReceivedValue(record, v.sourceColumns[i], record.count, value)) continue;
                    // The first present value starts the result only when it is source 0; with
                    // sources a, b where a is absent and b is 4, the result is 0 - 4 = -4.
                    result = i == 0 ? value : result - value;
                }
                break;
            case kCustomStdDev:
                if (!v.sourceColumns.empty() && v.sourceColumns.front() >= 0)
                    result = deviation[static_cast<std::size_t>(v.sourceColumns.front())];
                break;
            default:
                break;
        }
        // The value lands at received + definition index, the same order in which ExtendHeader
        // appended the "name*" columns.
        record.values[static_cast<std::size_t>(record.count++)] = result;
    }
}

void CustomVariables::SetDefinitions(CustomVariableList list) {
    std::lock_guard lock(m_);
    definitions_ = std::move(list);
    // Clearing the resolved copy stops Compute until the next ApplyHeader resolves the new list.
    active_.clear();
}

CustomVariableList CustomVariables::Definitions() const {
    std::lock_guard lock(m_);
    return definitions_;
}

JobHeader CustomVariables::ApplyHeader(const JobHeader& header) {
    std::lock_guard lock(m_);
    // Resolution works on a copy, so definitions_ never holds resolved columns.
    CustomVariableList resolved = definitions_;
    JobHeader h = ExtendHeader(header, resolved);
    if (h.customColumnCount > 0) {
        // Only the definitions that got a column compute a value.
        resolved.resize(static_cast<std::size_t>(h.customColumnCount));
        active_ = std::move(resolved);
        // Compute later pads or truncates each record to this count before appending.
        receivedColumns_ = h.varCount - h.customColumnCount;
    } else {
        // Without custom columns, Compute leaves records unchanged.
        active_.clear();
    }
    return h;
}

void CustomVariables::Compute(Data& record) {
    std::lock_guard lock(m_);
    if (!active_.empty()) ComputeCustomValues(record, active_, rings_, receivedColumns_);
}

bool CustomVariables::Active() const {
    std::lock_guard lock(m_);
    return !active_.empty();
}

void CustomVariables::ClearRings() {
    std::lock_guard lock(m_);
    // Every ring is empty again, with position and count at 0.
    rings_ = {};
}

}  // namespace view
