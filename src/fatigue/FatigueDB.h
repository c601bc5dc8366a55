#pragma once
// The reel database: one SQLite file (".rdb") holding reels, reel types, tubing strings with their
// segments and the string-to-reel assignments. The program never creates tables: the file comes
// with the program (resources/fatigue/schema.sql) or from elsewhere, and Open checks it.
//
// One CFatigueDB is created by whoever opens the fatigue tools and passed to the managers; all
// calls come from one thread.
#include <sqlite3.h>

#include <string>

#include "platform/ErrorRecord.h"

namespace fatigue {

// Where the reel database is looked for when the user has chosen none: "fatigue/fatigue.rdb"
// under the program's base folder.
std::string FatigueFolder(const std::string& baseFolder);
std::string DefaultDatabasePath(const std::string& baseFolder);
inline constexpr const char* kDatabaseFileName = "fatigue.rdb";
// The file dialog's filter.
inline constexpr const char* kDatabaseFilter = "Helmscope Reel Database (*.rdb);;All files (*)";

class CFatigueDataBase {
public:
    virtual ~CFatigueDataBase() = default;
    virtual void Close() = 0;
    virtual void SetPath(const std::string& path) = 0;
    virtual bool Open() = 0;
};

class CFatigueDB : public CFatigueDataBase {
public:
    // How long a statement waits for another program's lock before it fails with "database is
    // locked" (the dialogs run on the user-interface thread, so the wait is short).
    static constexpr int kDefaultBusyTimeoutMs = 2000;

    explicit CFatigueDB(int busyTimeoutMs = kDefaultBusyTimeoutMs) : busyTimeoutMs_(busyTimeoutMs) {}
    ~CFatigueDB() override;
    CFatigueDB(const CFatigueDB&) = delete;
    CFatigueDB& operator=(const CFatigueDB&) = delete;

    void Close() override;
    // Closes first when open.
    void SetPath(const std::string& path) override;
    // Opens the file read-write (a missing file is an error: it is never created) and checks that
    // the tables "config", "reels" and "reel_types" exist. On failure the connection is closed and
    // the error record holds the text.
    bool Open() override;
    // Runs a statement without results (the transaction statements). True without a connection.
    bool Execute(const std::string& sql);

    bool IsOpen() const { return db_ != nullptr; }
    // True when the file could only be opened for reading (its permissions).
    bool IsReadOnly() const;
    const std::string& Path() const { return path_; }
    sqlite3* Handle() const { return db_; }
    const platform::ErrorRecord& Error() const { return error_; }
    void Fail(std::int32_t code, std::string text) { error_.Set(code, std::move(text)); }

    // The table check's statement and the tables it requires, in the order checked.
    static constexpr const char* kVerifyTableSql =
        "SELECT name FROM sqlite_master WHERE type='table' AND name=?1;";

private:
    bool VerifyTables();

    std::string path_;
    sqlite3* db_ = nullptr;
    int busyTimeoutMs_;
    platform::ErrorRecord error_;
};

// "begin immediate" ... "commit transaction" around a save. A save that is not committed (a failed
// step, an early return) is rolled back when the object goes, so no half of it stays behind.
class SaveTransaction {
public:
    explicit SaveTransaction(CFatigueDB& db) : db_(db) {}
    ~SaveTransaction();
    SaveTransaction(const SaveTransaction&) = delete;
    SaveTransaction& operator=(const SaveTransaction&) = delete;

    bool Begin();
    bool Commit();

    static constexpr const char* kBeginSql = "begin immediate";
    static constexpr const char* kCommitSql = "commit transaction";

private:
    CFatigueDB& db_;
    bool open_ = false;
};

// "%s. Error: %s" from a step's description and SQLite's message.
std::string SqlErrorText(const std::string& step, const std::string& sqliteMessage);

}  // namespace fatigue
