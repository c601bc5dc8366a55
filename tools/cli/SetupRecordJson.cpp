/*
 * Converts a logger variable's set-up record to and from JSON. RecordToJson reads the record's
 * fields through its accessors and adds every byte as hex. RecordFromJson lays JSON fields over
 * the record it is given. It applies "hex" first as the base, so any name, type or limits given
 * with it are written over those bytes. Every field is optional, and a field left out keeps the
 * record's current value.
 */
#include "SetupRecordJson.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

using utility::VariableSetupRecord;

nlohmann::ordered_json RecordToJson(const VariableSetupRecord& r, int index) {
    nlohmann::ordered_json j;
    j["index"] = index;
    j["name"] = r.Name();
    j["type"] = r.TypeCode();
    j["highLimit"] = r.HighLimit();
    j["lowLimit"] = r.LowLimit();
    j["hex"] =
        utility::ToHex(std::string_view(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size()));
    return j;
}

// The text is parsed without exceptions, so bad JSON gives a discarded value that is not an object
// and fails the first check. A false return can leave r partly changed, because each field is set
// as soon as it passes its check.
bool RecordFromJson(const std::string& text, VariableSetupRecord& r, std::string& error) {
    const auto j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object()) {
        error = "the record must be a JSON object";
        return false;
    }
    try {
        if (j.contains("hex")) {
            std::string bytes;
            if (!utility::FromHex(j["hex"].get<std::string>(), bytes) || bytes.size() != r.bytes.size()) {
                error = "\"hex\" must hold 72 hexadecimal digits (36 bytes)";
                return false;
            }
            std::copy(bytes.begin(), bytes.end(), r.bytes.begin());
        }
        if (j.contains("name")) {
            const std::string name = j["name"].get<std::string>();
            if (name.size() > 16) {
                error = "\"name\" holds at most 16 characters";
                return false;
            }
            r.SetName(name);
        }
        if (j.contains("type")) {
            // Compared as a double: a number out of an int's range must not be converted to one.
            const auto& type = j["type"];
            const double value = type.is_number() ? type.get<double>() : -1;
            // The negated test also rejects NaN. A fraction passes and is truncated, so 12.9
            // becomes type 12.
            if (!(value >= 0 && value < 256)) {
                error = "\"type\" must be between 0 and 255";
                return false;
            }
            r.SetTypeCode(static_cast<int>(value));
        }
        for (const auto& [key, set] :
             {std::pair{"highLimit", &VariableSetupRecord::SetHighLimit},
              std::pair{"lowLimit", &VariableSetupRecord::SetLowLimit},
              std::pair{"shutdownPressure", &VariableSetupRecord::SetShutdownPressure}}) {
            if (!j.contains(key)) continue;
            // null is what utility read prints for a limit that is no finite number: the base's
            // bytes keep it, so a record read can be written back unchanged.
            const auto& v = j[key];
            if (v.is_null()) continue;
            const double value = v.is_number() ? v.get<double>() : std::nan("");
            // Strings and other non-numbers become NaN, which fails this test just as infinities
            // and values beyond a float's range do.
            if (!(std::fabs(value) <= std::numeric_limits<float>::max())) {
                error = "\"" + std::string(key) + "\" must be a number within a 32-bit float's range";
                return false;
            }
            (r.*set)(static_cast<float>(value));
        }
    } catch (const nlohmann::json::exception& e) {
        error = std::string("record: ") + e.what();
        return false;
    }
    return true;
}
