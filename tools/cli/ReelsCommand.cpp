// reels: the coiled-tubing reel database from the command line, through the same managers as the
// fatigue dialogs. Every report is JSON whose keys are the tables' column names, values as stored
// (a string's segments under "segments", lengths in metres).
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "Command.h"
#include "fatigue/FatigueDB.h"
#include "fatigue/ReelManager.h"
#include "fatigue/StringManager.h"

using namespace fatigue;
using Json = nlohmann::ordered_json;

namespace {

constexpr const char* kName = "reels";

// Thrown by the parsing helpers and caught at the end of Run, which passes its text to
// CliUsageError as bad usage rather than a refusal.
struct UsageError {
    std::string text;
};

void Print(const Json& j) {
    // Writes one compact JSON line per call; invalid UTF-8 in stored text is replaced instead of
    // throwing, so one bad row cannot stop a listing.
    const std::string text = j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// Used for anything the database or a manager turns down: the reason goes to standard error and
// the exit status is 1.
int Refused(const std::string& text) {
    std::fprintf(stderr, "helmscope-cli reels: %s\n", text.c_str());
    return 1;
}

// Id 0 is printed as null, so a reel whose reelTypeId is 0 shows "reel_type_id":null, matching
// Fields::Int, which reads a null or missing id back as 0.
Json IdOrNull(std::int64_t id) {
    return id == 0 ? Json(nullptr) : Json(id);
}

// The keys are the column names that add-reel accepts, plus "id".
Json ReelJson(const Reel& r) {
    return {{"id", r.id},
            {"reel_name", r.name},
            {"model", r.model},
            {"width_in", r.widthIn},
            {"core_dia_in", r.coreDiaIn},
            {"flange_dia_in", r.flangeDiaIn},
            {"empty_weight_lbs", r.emptyWeightLbs},
            {"reel_type_id", IdOrNull(r.reelTypeId)}};
}

// Segments are nested as an array even when there are none, so a string without segments prints
// "segments":[].
Json StringJson(const StringDefinition& s) {
    Json segments = Json::array();
    for (const StringSegment& g : s.segments)
        segments.push_back({{"id", g.id},
                            {"string_id", g.stringId},
                            {"thickness", g.thickness},
                            {"lengthS", g.length},
                            {"weld", g.weld},
                            {"deratingPer", g.derating}});
    return {{"id", s.id},
            {"string_name", s.name},
            {"manufacturer_name", s.manufacturer},
            {"material_name", s.material},
            {"od_value", s.od},
            {"reel_id", IdOrNull(s.reelId)},
            {"segments", segments}};
}

// Only a positive whole number filling the text is accepted. "12" gives 12, while "12a", "0",
// "-3", "" and values too large for long long all throw a UsageError naming what.
std::int64_t ParseId(const std::string& text, const char* what) {
    std::size_t used = 0;
    long long v = 0;
    try {
        v = std::stoll(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size() || v <= 0)
        throw UsageError{std::string(what) + " must be a positive whole number"};
    return v;
}

// A text that does not parse, or parses to a non-object such as [1], becomes a UsageError carrying
// the parser's message.
Json ParseObject(const std::string& text) {
    Json j;
    try {
        j = Json::parse(text);
    } catch (const Json::parse_error& e) {
        throw UsageError{std::string("the JSON cannot be read: ") + e.what()};
    }
    if (!j.is_object()) throw UsageError{"the JSON must be an object"};
    return j;
}

// Fields of a JSON object by column name; every key must be known and of the column's kind.
class Fields {
public:
    // Every key is checked against known before any value is read, so a misspelt column fails the
    // whole command instead of being silently ignored.
    Fields(const Json& j, std::initializer_list<const char*> known) : j_(j) {
        for (const auto& [key, value] : j.items()) {
            bool ok = false;
            for (const char* k : known) ok = ok || key == k;
            if (!ok) throw UsageError{"unknown column \"" + key + "\""};
        }
    }
    // A missing key gives an empty string unless required; a key that is present but not a string,
    // including null, throws.
    std::string Text(const char* key, bool required = false) const {
        if (!j_.contains(key)) {
            if (required) throw UsageError{std::string("\"") + key + "\" is required"};
            return {};
        }
        if (!j_[key].is_string()) throw UsageError{std::string("\"") + key + "\" must be text"};
        return j_[key].get<std::string>();
    }
    // A missing or null key gives 0, which the id columns treat as none. A non-integer such as 2.5
    // or "3" throws, as does a value outside low to high such as a width_in of -1.
    std::int64_t Int(const char* key, std::int64_t low, std::int64_t high) const {
        if (!j_.contains(key) || j_[key].is_null()) return 0;
        if (!j_[key].is_number_integer())
            throw UsageError{std::string("\"") + key + "\" must be a whole number"};
        const auto v = j_[key].get<std::int64_t>();
        if (v < low || v > high)
            throw UsageError{std::string("\"") + key + "\" must lie from " + std::to_string(low) + " to " +
                             std::to_string(high)};
        return v;
    }
    // Unlike Int and Text, null here is not treated as absent: it is not a number and throws,
    // while integers are accepted and read as double.
    double Real(const char* key) const {
        if (!j_.contains(key)) return 0;
        if (!j_[key].is_number()) throw UsageError{std::string("\"") + key + "\" must be a number"};
        return j_[key].get<double>();
    }

private:
    // Held by reference, so the JSON must outlive the Fields; both callers keep it in a local or
    // an element of one.
    const Json& j_;
};

// Upper bound for the 32-bit columns, so the static_casts below cannot truncate; weld also uses
// its negation as the lower bound.
constexpr std::int64_t kInt32Max = 2147483647;

int AddReel(CFatigueDB& db, const std::string& text) {
    const Json j = ParseObject(text);
    const Fields f(j, {"reel_name", "model", "width_in", "core_dia_in", "flange_dia_in", "empty_weight_lbs",
                       "reel_type_id"});
    Reel r;
    r.name = f.Text("reel_name", true);
    r.model = f.Text("model");
    r.widthIn = static_cast<std::int32_t>(f.Int("width_in", 0, kInt32Max));
    r.coreDiaIn = static_cast<std::int32_t>(f.Int("core_dia_in", 0, kInt32Max));
    r.flangeDiaIn = static_cast<std::int32_t>(f.Int("flange_dia_in", 0, kInt32Max));
    r.emptyWeightLbs = static_cast<std::int32_t>(f.Int("empty_weight_lbs", 0, kInt32Max));
    // Any non-negative 64-bit id passes here; 0 means no type and skips the lookup below.
    r.reelTypeId = f.Int("reel_type_id", 0, INT64_MAX);
    CReelManager reels(db);
    // A non-zero type id is looked up among the loaded types, so this command does not save a reel
    // that names a missing type.
    if (r.reelTypeId != 0) {
        if (!reels.LoadReelTypes()) return Refused(reels.Error().message);
        if (!reels.FindReelType(r.reelTypeId))
            return Refused("There is no reel type with id " + std::to_string(r.reelTypeId));
    }
    // SaveReels takes a vector, and the stored row with its new id is read back from save[0] for
    // printing.
    std::vector<Reel> save = {r};
    if (!reels.SaveReels(save, {})) return Refused(reels.Error().message);
    Print(ReelJson(save[0]));
    return 0;
}

int AddString(CFatigueDB& db, const std::string& text) {
    const Json j = ParseObject(text);
    const Fields f(j, {"string_name", "manufacturer_name", "material_name", "od_value", "segments"});
    StringDefinition s;
    s.name = f.Text("string_name", true);
    s.manufacturer = f.Text("manufacturer_name");
    s.material = f.Text("material_name");
    s.od = f.Real("od_value");
    // Segments are optional; each element must be an object holding only the four segment columns
    // and becomes one StringSegment, kept in array order.
    if (j.contains("segments")) {
        if (!j["segments"].is_array()) throw UsageError{"\"segments\" must be an array"};
        for (const Json& g : j["segments"]) {
            if (!g.is_object()) throw UsageError{"each segment must be an object"};
            const Fields sf(g, {"thickness", "lengthS", "weld", "deratingPer"});
            StringSegment seg;
            seg.thickness = sf.Real("thickness");
            seg.length = sf.Real("lengthS");
            // Unlike the reel's sizes, weld may be negative, anywhere from -2147483647 to
            // 2147483647.
            seg.weld = static_cast<std::int32_t>(sf.Int("weld", -kInt32Max, kInt32Max));
            seg.derating = sf.Real("deratingPer");
            s.segments.push_back(seg);
        }
    }
    CStringManager strings(db);
    std::vector<StringDefinition> save = {s};
    if (!strings.SaveStrings(save, {})) return Refused(strings.Error().message);
    Print(StringJson(save[0]));
    return 0;
}

// Takes --db FILE out from anywhere in the arguments and keeps the rest in order, so "list --db
// a.rdb" and "--db a.rdb list" act alike; a repeated --db keeps the last file.
int Run(const CliArgs& args) {
    std::string path;
    CliArgs rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--db") {
            if (i + 1 >= args.size()) return CliUsageError(kName, "--db takes a FILE");
            path = args[++i];
        } else {
            rest.push_back(args[i]);
        }
    }
    if (path.empty()) return CliUsageError(kName, "--db FILE is required");
    if (rest.empty()) return CliUsageError(kName, "an operation is required (see --help)");
    const std::string op = rest[0];
    // Each operation with its exact operand count; "load 5" has one operand where two are needed
    // and is refused as bad usage before anything is parsed.
    const struct {
        const char* name;
        std::size_t operands;
    } ops[] = {{"list", 0}, {"types", 0},  {"strings", 0},     {"add-reel", 1},     {"add-string", 1},
               {"load", 2}, {"unload", 1}, {"delete-reel", 1}, {"delete-string", 1}};
    bool known = false;
    for (const auto& o : ops) {
        if (op != o.name) continue;
        known = true;
        // rest is not empty at this point, so rest.size() - 1 cannot wrap around.
        if (rest.size() - 1 != o.operands)
            return CliUsageError(kName, op + " takes " + std::to_string(o.operands) + " operand(s)");
    }
    if (!known) return CliUsageError(kName, "unknown operation \"" + op + "\"");

    try {
        // Operands are checked before the file is touched.
        std::int64_t first = 0, second = 0;
        // "load 7 3" reads string id 7 and then reel id 3, putting string 7 onto reel 3.
        if (op == "load" || op == "unload" || op == "delete-reel" || op == "delete-string")
            first = ParseId(rest[1], op == "delete-reel" ? "the reel id" : "the string id");
        if (op == "load") second = ParseId(rest[2], "the reel id");
        // The JSON is only checked here and the result is discarded; AddReel or AddString parses
        // it again after the database opens.
        if (op == "add-reel" || op == "add-string") ParseObject(rest[1]);

        CFatigueDB db;
        db.SetPath(path);
        // From here on a manager failure is a refusal with status 1, but a UsageError thrown by
        // the field checks in AddReel or AddString still ends as bad usage.
        if (!db.Open()) return Refused(db.Error().message);
        CReelManager reels(db);
        CStringManager strings(db);
        if (op == "list") {
            if (!reels.LoadReels()) return Refused(reels.Error().message);
            for (const Reel& r : reels.Reels()) Print(ReelJson(r));
        } else if (op == "types") {
            if (!reels.LoadReelTypes()) return Refused(reels.Error().message);
            for (const ReelType& t : reels.ReelTypes())
                Print(Json{{"id", t.id}, {"type_desc", t.description}});
        } else if (op == "strings") {
            if (!strings.LoadStrings()) return Refused(strings.Error().message);
            for (const StringDefinition& s : strings.Strings()) Print(StringJson(s));
        } else if (op == "add-reel") {
            return AddReel(db, rest[1]);
        } else if (op == "add-string") {
            return AddString(db, rest[1]);
        } else if (op == "load") {
            if (!strings.LoadStringOnReel(first, second)) return Refused(strings.Error().message);
            Print(Json{{"string_id", first}, {"reel_id", second}});
        } else if (op == "unload") {
            std::vector<ReelStringPair> pairs;
            // Assignments are read before unloading, so the printed pair shows the reel the string
            // was on; when no assignment names the string, nothing is printed even if UnloadString
            // succeeds.
            if (!strings.LoadAssignments(pairs)) return Refused(strings.Error().message);
            if (!strings.UnloadString(first)) return Refused(strings.Error().message);
            for (const ReelStringPair& p : pairs)
                if (p.stringId == first) Print(Json{{"string_id", p.stringId}, {"reel_id", p.reelId}});
        } else if (op == "delete-reel") {
            if (!reels.LoadReels()) return Refused(reels.Error().message);
            const Reel* r = reels.FindReel(first);
            if (!r) return Refused("There is no reel with id " + std::to_string(first));
            // The row is copied before removal so what is printed does not depend on the manager's
            // list after RemoveReel.
            const Reel gone = *r;
            if (!reels.RemoveReel(first)) return Refused(reels.Error().message);
            Print(ReelJson(gone));
        } else if (op == "delete-string") {
            if (!strings.LoadStrings()) return Refused(strings.Error().message);
            const StringDefinition* s = strings.FindString(first);
            if (!s) return Refused("There is no string with id " + std::to_string(first));
            const StringDefinition gone = *s;
            if (!strings.RemoveString(first)) return Refused(strings.Error().message);
            Print(StringJson(gone));
        }
        return 0;
    } catch (const UsageError& e) {
        return CliUsageError(kName, e.text);
    }
}

// A namespace-scope object registering the command under kName with its usage line, help text and
// Run as the entry point.
const CliRegistration reg{
    kName,
    "--db FILE list|types|strings|add-reel JSON|add-string JSON|load STRING_ID REEL_ID|unload STRING_ID|"
    "delete-reel ID|delete-string ID",
    "The coiled-tubing reel database (.rdb). list, types and strings print one JSON object per row with the\n"
    "tables' column names as keys and the values as stored (a string's segments under \"segments\", with "
    "its\n"
    "reel under \"reel_id\"; OD, thickness and lengthS in metres). add-reel takes "
    "{\"reel_name\":...,\"model\",\n"
    "\"width_in\",\"core_dia_in\",\"flange_dia_in\",\"empty_weight_lbs\",\"reel_type_id\"}; add-string "
    "takes\n"
    "{\"string_name\":...,\"manufacturer_name\",\"material_name\",\"od_value\",\"segments\":[{\"thickness\","
    "\"lengthS\",\n"
    "\"weld\",\"deratingPer\"}]}; both print the stored row with its new id. load, unload and the deletes "
    "print\n"
    "what they changed. Loading a string that is on a reel, onto a reel that carries one, and deleting a "
    "loaded\n"
    "string or a reel that carries one are refused.\n"
    "Exit status: 0 done, 1 refused or failed (the reason on standard error), 2 bad usage.",
    &Run};

}  // namespace
