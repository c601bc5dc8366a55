/*
 * Carries out the string operations over the reel database, each through a CSqlTable object made
 * for that call. Statements are therefore prepared per call, and the table's error record is
 * copied into error_ when the call fails. Saves, loads onto reels, unloads and removals run inside
 * a SaveTransaction and return before Commit on any failure. The cached strings_ is refreshed only
 * by LoadStrings, and FindString and StringOnReel read from it. Each public operation that reaches
 * the database first passes NeedOpen.
 */
#include "fatigue/StringManager.h"

#include "fatigue/ReelManager.h"
#include "fatigue/SqlLoaders.h"

namespace fatigue {

bool CStringManager::NeedOpen() {
    if (db_.IsOpen()) return true;
    error_.Set(0, NotOpenText(db_));
    return false;
}

bool CStringManager::LoadStrings() {
    // Cleared first, so a failed load leaves no strings rather than the previous list.
    strings_.clear();
    if (!NeedOpen()) return false;
    StringDefinitionTable table(db_);
    std::vector<StringDefinition> strings;
    if (!table.Load(strings)) {
        error_ = table.Error();
        return false;
    }
    std::vector<ReelStringPair> pairs;
    if (!LoadAssignments(pairs)) return false;
    for (const ReelStringPair& p : pairs)
        for (StringDefinition& s : strings)
            if (s.id == p.stringId) s.reelId = p.reelId;
    // One keyed select runs per string. The first failure abandons the load and leaves strings_
    // empty.
    for (StringDefinition& s : strings)
        if (!LoadSegments(s.id, s.segments)) return false;
    // strings_ is replaced only after every segment list has loaded.
    strings_ = std::move(strings);
    return true;
}

bool CStringManager::LoadSegments(std::int64_t stringId, std::vector<StringSegment>& segments) {
    segments.clear();
    if (!NeedOpen()) return false;
    StringSegmentTable table(db_);
    if (table.LoadFor(stringId, segments)) return true;
    error_ = table.Error();
    return false;
}

bool CStringManager::LoadAssignments(std::vector<ReelStringPair>& pairs) {
    pairs.clear();
    if (!NeedOpen()) return false;
    ReelStringTable table(db_);
    if (table.Load(pairs)) return true;
    error_ = table.Error();
    return false;
}

bool CStringManager::InsertString(StringDefinition& string) {
    if (!NeedOpen()) return false;
    StringDefinitionTable table(db_);
    if (table.Insert(string)) return true;
    error_ = table.Error();
    return false;
}

bool CStringManager::UpdateString(const StringDefinition& string) {
    if (!NeedOpen()) return false;
    StringDefinitionTable table(db_);
    if (table.Update(string)) return true;
    error_ = table.Error();
    return false;
}

bool CStringManager::DeleteString(std::int64_t id) {
    if (!NeedOpen()) return false;
    StringDefinitionTable table(db_);
    int rows = 0;
    if (!table.Delete(id, &rows)) {
        error_ = table.Error();
        return false;
    }
    // A delete that succeeds but removes no rows counts as a failure, so deleting an unknown id
    // aborts a save.
    if (rows == 0) {
        error_.Set(0, "There is no string with id " + std::to_string(id));
        return false;
    }
    return true;
}

bool CStringManager::InsertSegment(StringSegment& segment) {
    if (!NeedOpen()) return false;
    StringSegmentTable table(db_);
    if (table.Insert(segment)) return true;
    error_ = table.Error();
    return false;
}

bool CStringManager::DeleteSegments(std::int64_t stringId) {
    if (!NeedOpen()) return false;
    StringSegmentTable table(db_);
    if (table.Delete(stringId)) return true;
    error_ = table.Error();
    return false;
}

bool CStringManager::AssignStringToReel(std::int64_t stringId, std::int64_t reelId) {
    if (!NeedOpen()) return false;
    ReelStringTable table(db_);
    ReelStringPair pair{stringId, reelId};
    if (table.Insert(pair)) return true;
    error_ = table.Error();
    return false;
}

bool CStringManager::RemoveReelAssignments(std::int64_t reelId) {
    if (!NeedOpen()) return false;
    ReelStringTable table(db_);
    if (table.Delete(reelId)) return true;
    error_ = table.Error();
    return false;
}

bool CStringManager::Exists(const char* table, std::int64_t id, bool& exists) {
    exists = false;
    // The table name goes into the SQL text, and the id is bound through ?1. The callers here pass
    // only "string_definition" and "reels".
    const std::string sql = std::string("select 1 from ") + table + " where id = ?1";
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_.Handle(), sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
        error_.Set(0, SqlErrorText("Cannot parse SQL statement", sqlite3_errmsg(db_.Handle())));
        sqlite3_finalize(s);
        return false;
    }
    sqlite3_bind_int64(s, 1, id);
    const int rc = sqlite3_step(s);
    // SQLITE_ROW means a row matched, and SQLITE_DONE means none did, which still counts as
    // success. For example, an absent id 42 gives exists false and a return of true.
    exists = rc == SQLITE_ROW;
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        error_.Set(0, SqlErrorText("Getting data from the model", sqlite3_errmsg(db_.Handle())));
    sqlite3_finalize(s);
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

bool CStringManager::ReelOfString(std::int64_t stringId, std::int64_t& reelId) {
    // Stays 0 when no pair names the string. When several pairs do, the last one read wins.
    reelId = 0;
    std::vector<ReelStringPair> pairs;
    if (!LoadAssignments(pairs)) return false;
    for (const ReelStringPair& p : pairs)
        if (p.stringId == stringId) reelId = p.reelId;
    return true;
}

std::string CStringManager::SaveFailure(const char* what, const std::string& name,
                                        const std::string& details) const {
    return std::string("There was an error in ") + what + " string '" + name + "'. Error details: " + details;
}

bool CStringManager::SaveStrings(std::vector<StringDefinition>& strings,
                                 const std::vector<std::int64_t>& deletions) {
    if (!NeedOpen()) return false;
    SaveTransaction tx(db_);
    if (!tx.Begin()) {
        error_.Set(0, CommitFailureText(db_.Error().message));
        return false;
    }
    // New ids, cleared flags and segment ids are written into this copy, so the caller's vector is
    // untouched unless the commit succeeds.
    std::vector<StringDefinition> saved = strings;  // given back only when the save committed
    for (StringDefinition& s : saved) {
        // Any id of 0 or below counts as new and is reset to 0. The loader binds 0 as NULL so the
        // database assigns the id; for example, -3 becomes the next row id.
        const bool isNew = s.id <= 0;
        const char* what = isNew ? "creating" : "updating";
        if (isNew) {
            s.id = 0;
            if (!InsertString(s)) {
                error_.Set(0, SaveFailure(what, s.name, error_.message));
                return false;
            }
        } else {
            // A string loaded on a reel is refused before anything of it is written.
            std::int64_t reel = 0;
            if (!ReelOfString(s.id, reel)) {
                error_.Set(0, SaveFailure(what, s.name, error_.message));
                return false;
            }
            if (reel != 0) {
                error_.Set(0, SaveFailure(what, s.name, kLoadedStringCannotBeModified));
                return false;
            }
            // The definition is updated before its old segments are deleted. The loop below then
            // writes the current segments anew.
            if (!UpdateString(s) || !DeleteSegments(s.id)) {
                error_.Set(0, SaveFailure(what, s.name, error_.message));
                return false;
            }
        }
        for (StringSegment& g : s.segments) {
            // Each segment is inserted fresh under the string's id. For a new string, that is the
            // id InsertString just assigned.
            g.id = 0;
            g.stringId = s.id;
            if (!InsertSegment(g)) {
                error_.Set(0, SaveFailure(what, s.name, error_.message));
                return false;
            }
        }
        s.modified = false;
    }
    for (std::int64_t id : deletions) {
        // The name for the message comes from the last loaded list. An id not found there is shown
        // as its number.
        const StringDefinition* known = FindString(id);
        const std::string name = known ? known->name : std::to_string(id);
        std::int64_t reel = 0;
        if (!ReelOfString(id, reel)) {
            error_.Set(0, SaveFailure("Deleting", name, error_.message));
            return false;
        }
        if (reel != 0) {
            error_.Set(0, SaveFailure("Deleting", name, kLoadedStringCannotBeDeleted));
            return false;
        }
        // Segments go first, then the definition. DeleteString fails when no definition row went,
        // which aborts the whole save.
        if (!DeleteSegments(id) || !DeleteString(id)) {
            error_.Set(0, SaveFailure("Deleting", name, error_.message));
            return false;
        }
    }
    if (!tx.Commit()) {
        error_.Set(0, CommitFailureText(db_.Error().message));
        return false;
    }
    strings = std::move(saved);
    return true;
}

bool CStringManager::LoadStringOnReel(std::int64_t stringId, std::int64_t reelId) {
    if (!NeedOpen()) return false;
    SaveTransaction tx(db_);
    if (!tx.Begin()) {
        error_.Set(0, db_.Error().message);
        return false;
    }
    bool exists = false;
    // Existence is checked inside the transaction, before the assignment list is read.
    if (!Exists("string_definition", stringId, exists)) return false;
    if (!exists) {
        error_.Set(0, "There is no string with id " + std::to_string(stringId));
        return false;
    }
    if (!Exists("reels", reelId, exists)) return false;
    if (!exists) {
        error_.Set(0, "There is no reel with id " + std::to_string(reelId));
        return false;
    }
    std::vector<ReelStringPair> pairs;
    if (!LoadAssignments(pairs)) return false;
    // The first pair that names either this string or this reel decides which refusal is reported.
    for (const ReelStringPair& p : pairs) {
        if (p.stringId == stringId) {
            error_.Set(0,
                       "This string is already loaded on a reel. Please unload it before loading it again.");
            return false;
        }
        if (p.reelId == reelId) {
            error_.Set(0, "A string is already loaded on this reel. Please unload it first.");
            return false;
        }
    }
    if (!AssignStringToReel(stringId, reelId)) return false;
    if (!tx.Commit()) {
        error_.Set(0, CommitFailureText(db_.Error().message));
        return false;
    }
    return true;
}

bool CStringManager::UnloadReel(std::int64_t reelId) {
    if (!NeedOpen()) return false;
    SaveTransaction tx(db_);
    if (!tx.Begin()) {
        error_.Set(0, db_.Error().message);
        return false;
    }
    // Deleting no rows still succeeds, so unloading an empty reel commits without error.
    if (!RemoveReelAssignments(reelId)) return false;
    if (!tx.Commit()) {
        error_.Set(0, CommitFailureText(db_.Error().message));
        return false;
    }
    return true;
}

bool CStringManager::UnloadString(std::int64_t stringId) {
    if (!NeedOpen()) return false;
    SaveTransaction tx(db_);
    if (!tx.Begin()) {
        error_.Set(0, db_.Error().message);
        return false;
    }
    // This table's delete keys on string_id, so only this string's assignment rows go. If none go,
    // the string was not loaded.
    StringUnloadTable table(db_);
    int rows = 0;
    if (!table.Delete(stringId, &rows)) {
        error_ = table.Error();
        return false;
    }
    if (rows == 0) {
        error_.Set(0, "The string with id " + std::to_string(stringId) + " is not loaded on a reel");
        return false;
    }
    if (!tx.Commit()) {
        error_.Set(0, CommitFailureText(db_.Error().message));
        return false;
    }
    return true;
}

bool CStringManager::RemoveString(std::int64_t stringId) {
    if (!NeedOpen()) return false;
    SaveTransaction tx(db_);
    if (!tx.Begin()) {
        error_.Set(0, db_.Error().message);
        return false;
    }
    std::int64_t reel = 0;
    if (!ReelOfString(stringId, reel)) return false;
    if (reel != 0) {
        // Errors here are reported bare, without the wrapping text that SaveStrings adds.
        error_.Set(0, kLoadedStringCannotBeDeleted);
        return false;
    }
    if (!DeleteSegments(stringId) || !DeleteString(stringId)) return false;
    if (!tx.Commit()) {
        error_.Set(0, CommitFailureText(db_.Error().message));
        return false;
    }
    return true;
}

const StringDefinition* CStringManager::FindString(std::int64_t id) const {
    for (const StringDefinition& s : strings_)
        if (s.id == id) return &s;
    return nullptr;
}

const StringDefinition* CStringManager::StringOnReel(std::int64_t reelId) const {
    // A reelId of 0 never matches. If several strings name the reel, the last one in the list is
    // returned.
    const StringDefinition* found = nullptr;
    for (const StringDefinition& s : strings_)
        if (reelId != 0 && s.reelId == reelId) found = &s;
    return found;
}

}  // namespace fatigue
