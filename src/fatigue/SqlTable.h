#pragma once
// One table of the reel database through its loader: the loader gives the SQL texts, binds a row to
// a statement's numbered parameters and reads a row from a result row. Each statement is prepared
// on first use, reset before reuse and finalized with the table object.
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fatigue/FatigueDB.h"
#include "platform/ErrorRecord.h"

namespace fatigue {

template <typename Row, typename Loader>
class CSqlTable {
public:
    explicit CSqlTable(CFatigueDB& db) : db_(db.Handle()) {}
    virtual ~CSqlTable() {
        for (sqlite3_stmt* s : {insert_, select_, delete_, update_}) sqlite3_finalize(s);
    }
    CSqlTable(const CSqlTable&) = delete;
    CSqlTable& operator=(const CSqlTable&) = delete;

    // Every row of the loader's select (which has no parameters).
    bool Load(std::vector<Row>& rows) { return Select(false, 0, rows); }
    // The rows of the loader's select whose key (parameter 1) is key.
    bool LoadFor(std::int64_t key, std::vector<Row>& rows) { return Select(true, key, rows); }

    // Inserts row; a row whose id was 0 gets the id the database assigned.
    bool Insert(Row& row) {
        if (!Prepare(insert_, Loader::kInsert, "Preparation of insert statement")) return false;
        sqlite3_reset(insert_);
        sqlite3_clear_bindings(insert_);
        if (Loader::Bind(insert_, row) != SQLITE_OK || sqlite3_step(insert_) != SQLITE_DONE)
            return Fail("Adding data to the database");
        Loader::Inserted(row, sqlite3_last_insert_rowid(db_));
        return true;
    }

    bool Update(const Row& row) {
        if (!Prepare(update_, Loader::kUpdate, "Preparation of update statement")) return false;
        sqlite3_reset(update_);
        sqlite3_clear_bindings(update_);
        if (Loader::Bind(update_, row) != SQLITE_OK || sqlite3_step(update_) != SQLITE_DONE)
            return Fail("Updating information in the database");
        return true;
    }

    // Deletes by the loader's delete key; rows receives how many rows went (may be null).
    bool Delete(std::int64_t key, int* rows = nullptr) {
        if (!Prepare(delete_, Loader::kDelete, "Preparation of delete statement")) return false;
        if (sqlite3_reset(delete_) != SQLITE_OK) return Fail("Reset delete statement");
        if (sqlite3_bind_int64(delete_, 1, key) != SQLITE_OK) return Fail("Binding ID to delete statement");
        if (sqlite3_step(delete_) != SQLITE_DONE) return Fail("Stepping delete statement");
        if (rows) *rows = sqlite3_changes(db_);
        return true;
    }

    const platform::ErrorRecord& Error() const { return error_; }

private:
    bool Select(bool keyed, std::int64_t key, std::vector<Row>& rows) {
        rows.clear();
        if (!Prepare(select_, Loader::kSelect, "Cannot parse SQL statement")) return false;
        sqlite3_reset(select_);
        if (keyed && sqlite3_bind_int64(select_, 1, key) != SQLITE_OK)
            return Fail("Binding ID to select statement");
        int rc;
        while ((rc = sqlite3_step(select_)) == SQLITE_ROW) rows.push_back(Loader::Read(select_));
        if (rc != SQLITE_DONE) return Fail("Getting data from the model");
        sqlite3_reset(select_);  // ends the read so that a later write can take its lock
        return true;
    }

    bool Prepare(sqlite3_stmt*& stmt, const char* sql, const char* step) {
        if (stmt) return true;
        if (!db_) {
            error_.Set(0, SqlErrorText(step, "no reel database is open"));
            return false;
        }
        if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt);
            stmt = nullptr;
            return Fail(step);
        }
        return true;
    }

    bool Fail(const char* step) {
        error_.Set(0, SqlErrorText(step, db_ ? sqlite3_errmsg(db_) : "no reel database is open"));
        return false;
    }

    sqlite3* db_;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* select_ = nullptr;
    sqlite3_stmt* delete_ = nullptr;
    sqlite3_stmt* update_ = nullptr;
    platform::ErrorRecord error_;
};

}  // namespace fatigue
