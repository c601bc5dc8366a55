#pragma once
// Reels and reel types: the lists the dialogs show and the operations that read and write them.
// Every operation returns false on failure with the text in Error().
#include <cstdint>
#include <vector>

#include "fatigue/FatigueDB.h"
#include "fatigue/FatigueRows.h"
#include "platform/ErrorRecord.h"

namespace fatigue {

class CReelManager {
public:
    explicit CReelManager(CFatigueDB& db) : db_(db) {}

    bool LoadReels();
    bool LoadReelTypes();
    // The raw operations, for use inside a save's transaction.
    bool InsertReel(Reel& reel);
    bool UpdateReel(const Reel& reel);
    bool DeleteReel(std::int64_t id);

    // One save: the reels to store (id 0 inserted, given their new ids; others updated) and the
    // ids to delete, in one transaction. A reel that carries a string is not deleted. On failure
    // nothing is written and Error() holds "There was an error in ... reel '...'. Error details: ...".
    bool SaveReels(std::vector<Reel>& reels, const std::vector<std::int64_t>& deletions);
    // The checked delete for one reel (its own transaction): refused while a string is loaded on it.
    bool RemoveReel(std::int64_t id);

    // Whether a string is loaded on the reel (read from the database).
    bool CarriesString(std::int64_t reelId, bool& carries);

    const std::vector<Reel>& Reels() const { return reels_; }
    const std::vector<ReelType>& ReelTypes() const { return reelTypes_; }
    const Reel* FindReel(std::int64_t id) const;
    const ReelType* FindReelType(std::int64_t id) const;
    const platform::ErrorRecord& Error() const { return error_; }

    static constexpr const char* kReelCarriesString =
        "Cannot delete this reel as string is loaded on it. Please unload the string before the reel can be "
        "deleted.";

private:
    bool NeedOpen();
    std::string SaveFailure(const char* what, const std::string& name, const std::string& details) const;

    CFatigueDB& db_;
    std::vector<Reel> reels_;
    std::vector<ReelType> reelTypes_;
    platform::ErrorRecord error_;
};

// "There was an error in saving data. Error Details: %s. Please re-download the reel database file
// from the cloud", the message of a failed commit.
std::string CommitFailureText(const std::string& details);
// "No reel database is open" with the path when one was set.
std::string NotOpenText(const CFatigueDB& db);

}  // namespace fatigue
