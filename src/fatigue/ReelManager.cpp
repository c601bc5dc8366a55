/*
 * Carries out reel reads and writes for the dialogs through short-lived table objects on the
 * shared CFatigueDB, and copies a table's error into this manager's record on failure. Every
 * operation calls NeedOpen first. SaveReels and RemoveReel run the raw insert, update and delete
 * calls inside a SaveTransaction, which rolls back on any early return. The cached lists reels_
 * and reelTypes_ change only through LoadReels and LoadReelTypes, never through the save methods.
 */
#include "fatigue/ReelManager.h"

#include <algorithm>

#include "fatigue/SqlLoaders.h"

namespace fatigue {

std::string CommitFailureText(const std::string& details) {
    return "There was an error in saving data. Error Details: " + details +
           ". Please re-download the reel database file from the cloud";
}

std::string NotOpenText(const CFatigueDB& db) {
    // A failure recorded by the database, such as a failed Open, is shown in preference to the
    // generic text.
    if (db.Error().failed) return db.Error().message;
    return db.Path().empty() ? "No reel database is open"
                             : "The reel database '" + db.Path() + "' is not open";
}

bool CReelManager::NeedOpen() {
    if (db_.IsOpen()) return true;
    error_.Set(0, NotOpenText(db_));
    return false;
}

bool CReelManager::LoadReels() {
    // The list is cleared before the open check, so a failed load leaves an empty list rather than
    // the previous one.
    reels_.clear();
    if (!NeedOpen()) return false;
    ReelTable table(db_);
    if (!table.Load(reels_)) {
        error_ = table.Error();
        return false;
    }
    return true;
}

bool CReelManager::LoadReelTypes() {
    reelTypes_.clear();
    if (!NeedOpen()) return false;
    ReelTypeTable table(db_);
    if (!table.Load(reelTypes_)) {
        error_ = table.Error();
        return false;
    }
    return true;
}

bool CReelManager::InsertReel(Reel& reel) {
    if (!NeedOpen()) return false;
    ReelTable table(db_);
    if (table.Insert(reel)) return true;
    error_ = table.Error();
    return false;
}

bool CReelManager::UpdateReel(const Reel& reel) {
    if (!NeedOpen()) return false;
    ReelTable table(db_);
    if (table.Update(reel)) return true;
    error_ = table.Error();
    return false;
}

bool CReelManager::DeleteReel(std::int64_t id) {
    if (!NeedOpen()) return false;
    ReelTable table(db_);
    int rows = 0;
    if (!table.Delete(id, &rows)) {
        error_ = table.Error();
        return false;
    }
    // Deleting an id that no longer exists counts as a failure, so inside SaveReels it aborts the
    // whole save.
    if (rows == 0) {
        error_.Set(0, "There is no reel with id " + std::to_string(id));
        return false;
    }
    return true;
}

bool CReelManager::CarriesString(std::int64_t reelId, bool& carries) {
    carries = false;
    if (!NeedOpen()) return false;
    // Files made elsewhere may lack our schema's reference from assignments to reels, so this is
    // checked here rather than left to the database.
    ReelStringTable table(db_);
    std::vector<ReelStringPair> pairs;
    // Every assignment is read and scanned, so the cost grows with the whole assignment table, not
    // with this reel's strings.
    if (!table.Load(pairs)) {
        error_ = table.Error();
        return false;
    }
    carries =
        std::any_of(pairs.begin(), pairs.end(), [&](const ReelStringPair& p) { return p.reelId == reelId; });
    return true;
}

std::string CReelManager::SaveFailure(const char* what, const std::string& name,
                                      const std::string& details) const {
    return std::string("There was an error in ") + what + " reel '" + name + "'. Error details: " + details;
}

bool CReelManager::SaveReels(std::vector<Reel>& reels, const std::vector<std::int64_t>& deletions) {
    if (!NeedOpen()) return false;
    SaveTransaction tx(db_);
    if (!tx.Begin()) {
        error_.Set(0, CommitFailureText(db_.Error().message));
        return false;
    }
    // Inserted ids are given back only when the whole save committed.
    std::vector<std::int64_t> newIds(reels.size(), 0);
    for (std::size_t i = 0; i < reels.size(); ++i) {
        if (reels[i].id > 0) continue;
        // The insert works on a copy, so the caller's reel keeps id 0 if a later step fails and
        // the transaction is rolled back.
        Reel copy = reels[i];
        copy.id = 0;
        if (!InsertReel(copy)) {
            error_.Set(0, SaveFailure("creating", reels[i].name, error_.message));
            return false;
        }
        newIds[i] = copy.id;
    }
    // Reels just inserted still have id 0 in the caller's vector and are skipped here, so none is
    // both inserted and updated.
    for (const Reel& r : reels) {
        if (r.id <= 0) continue;
        if (!UpdateReel(r)) {
            error_.Set(0, SaveFailure("updating", r.name, error_.message));
            return false;
        }
    }
    for (std::int64_t id : deletions) {
        // The name comes from the last loaded list; an id not in that list is reported by its
        // number.
        const Reel* known = FindReel(id);
        const std::string name = known ? known->name : std::to_string(id);
        bool carries = false;
        if (!CarriesString(id, carries)) {
            error_.Set(0, SaveFailure("deleting", name, error_.message));
            return false;
        }
        if (carries) {
            error_.Set(0, SaveFailure("deleting", name, kReelCarriesString));
            return false;
        }
        if (!DeleteReel(id)) {
            error_.Set(0, SaveFailure("deleting", name, error_.message));
            return false;
        }
    }
    // Any return before this point leaves tx uncommitted, and its destructor rolls back everything
    // this save wrote.
    if (!tx.Commit()) {
        error_.Set(0, CommitFailureText(db_.Error().message));
        return false;
    }
    for (std::size_t i = 0; i < reels.size(); ++i) {
        if (newIds[i]) reels[i].id = newIds[i];
        reels[i].modified = false;
    }
    return true;
}

bool CReelManager::RemoveReel(std::int64_t id) {
    if (!NeedOpen()) return false;
    SaveTransaction tx(db_);
    if (!tx.Begin()) {
        error_.Set(0, db_.Error().message);
        return false;
    }
    bool carries = false;
    // Failures from here on keep the inner operation's own text in error_, unlike SaveReels, which
    // wraps it in SaveFailure.
    if (!CarriesString(id, carries)) return false;
    if (carries) {
        error_.Set(0, kReelCarriesString);
        return false;
    }
    if (!DeleteReel(id)) return false;
    if (!tx.Commit()) {
        error_.Set(0, CommitFailureText(db_.Error().message));
        return false;
    }
    return true;
}

// The pointer refers into reels_, so the next LoadReels invalidates it.
const Reel* CReelManager::FindReel(std::int64_t id) const {
    for (const Reel& r : reels_)
        if (r.id == id) return &r;
    return nullptr;
}

const ReelType* CReelManager::FindReelType(std::int64_t id) const {
    for (const ReelType& t : reelTypes_)
        if (t.id == id) return &t;
    return nullptr;
}

}  // namespace fatigue
