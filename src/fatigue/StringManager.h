#pragma once
// Tubing strings with their segments and the string-to-reel assignments. Every operation returns
// false on failure with the text in Error().
#include <cstdint>
#include <vector>

#include "fatigue/FatigueDB.h"
#include "fatigue/FatigueRows.h"
#include "platform/ErrorRecord.h"

namespace fatigue {

class CStringManager {
public:
    explicit CStringManager(CFatigueDB& db) : db_(db) {}

    // The definitions, each with the reel of its assignment (the last one read wins when a file
    // made elsewhere lists a string twice) and its segments.
    bool LoadStrings();
    bool LoadSegments(std::int64_t stringId, std::vector<StringSegment>& segments);
    bool LoadAssignments(std::vector<ReelStringPair>& pairs);

    // The raw operations, for use inside a save's transaction.
    bool InsertString(StringDefinition& string);
    bool UpdateString(const StringDefinition& string);
    bool DeleteString(std::int64_t id);
    bool InsertSegment(StringSegment& segment);
    bool DeleteSegments(std::int64_t stringId);
    bool AssignStringToReel(std::int64_t stringId, std::int64_t reelId);
    bool RemoveReelAssignments(std::int64_t reelId);

    // One save in one transaction: strings with id 0 are inserted (and given their ids), the others
    // updated, each with its segments written anew; the deletions go with their segments. A string
    // loaded on a reel is neither edited nor deleted. On failure nothing is written and Error()
    // holds "There was an error in ... string '...'. Error details: ...".
    bool SaveStrings(std::vector<StringDefinition>& strings, const std::vector<std::int64_t>& deletions);
    // Loads a string on a reel: refused when the string is loaded on a reel already, when the reel
    // carries a string, or when either does not exist.
    bool LoadStringOnReel(std::int64_t stringId, std::int64_t reelId);
    // Unloads whatever string the reel carries.
    bool UnloadReel(std::int64_t reelId);
    // Unloads the string from its reel; refused when it is on none.
    bool UnloadString(std::int64_t stringId);
    // The checked delete of one string with its segments (its own transaction).
    bool RemoveString(std::int64_t stringId);

    const std::vector<StringDefinition>& Strings() const { return strings_; }
    const StringDefinition* FindString(std::int64_t id) const;
    // The string loaded on a reel (nullptr when none), from the lists last loaded.
    const StringDefinition* StringOnReel(std::int64_t reelId) const;
    const platform::ErrorRecord& Error() const { return error_; }

    static constexpr const char* kLoadedStringCannotBeDeleted =
        "String is loaded on a reel and cannot be deleted.";
    static constexpr const char* kLoadedStringCannotBeModified = "Loaded String data can't be modified";

private:
    bool NeedOpen();
    bool Exists(const char* table, std::int64_t id, bool& exists);
    bool ReelOfString(std::int64_t stringId, std::int64_t& reelId);
    std::string SaveFailure(const char* what, const std::string& name, const std::string& details) const;

    CFatigueDB& db_;
    std::vector<StringDefinition> strings_;
    platform::ErrorRecord error_;
};

}  // namespace fatigue
