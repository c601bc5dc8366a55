#include "fatigue/FatigueDB.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/SystemError.h"

namespace fatigue {

std::string FatigueFolder(const std::string& baseFolder) {
    return baseFolder + "/fatigue";
}

std::string DefaultDatabasePath(const std::string& baseFolder) {
    return FatigueFolder(baseFolder) + "/" + kDatabaseFileName;
}

std::string SqlErrorText(const std::string& step, const std::string& sqliteMessage) {
    return step + ". Error: " + sqliteMessage;
}

CFatigueDB::~CFatigueDB() {
    Close();
}

void CFatigueDB::Close() {
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

void CFatigueDB::SetPath(const std::string& path) {
    if (db_) Close();
    path_ = path;
}

bool CFatigueDB::IsReadOnly() const {
    return db_ && sqlite3_db_readonly(db_, "main") == 1;
}

bool CFatigueDB::Open() {
    Close();
    error_.Clear();
    // SQLite would create a missing file; a mistyped name must not leave an empty database behind.
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) {
        error_.Set(0,
                   SqlErrorText("Opening database", "'" + path_ + "': " + platform::SystemErrorText(errno)));
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        error_.Set(0, SqlErrorText("Opening database", "'" + path_ + "' is a folder"));
        return false;
    }
    const int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        error_.Set(0, SqlErrorText("Opening database", db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc)));
        Close();
        return false;
    }
    sqlite3_busy_timeout(db_, busyTimeoutMs_);
    sqlite3_extended_result_codes(db_, 0);
    if (!VerifyTables()) {
        Close();
        return false;
    }
    // Our schema's references keep assignments and segments sound; a file made elsewhere may have
    // none, and the managers check for themselves.
    sqlite3_exec(db_, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
    return true;
}

bool CFatigueDB::VerifyTables() {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, kVerifyTableSql, -1, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        // Reading the schema is the first read of the file: a file that is not a database (or is
        // damaged, or locked) fails here, and SQLite's text says which.
        if (rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT || rc == SQLITE_BUSY || rc == SQLITE_IOERR)
            error_.Set(0, SqlErrorText("Opening database", sqlite3_errmsg(db_)));
        else
            error_.Set(0, "Cannot parse SQL statement");
        sqlite3_finalize(stmt);
        return false;
    }
    bool ok = true;
    for (const char* table : {"config", "reels", "reel_types"}) {
        sqlite3_reset(stmt);
        if (sqlite3_bind_text(stmt, 1, table, -1, SQLITE_STATIC) != SQLITE_OK) {
            error_.Set(1, "Statement parameters cannot be bound");
            ok = false;
            break;
        }
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) continue;
        if (rc == SQLITE_DONE) {
            error_.Set(3, "Table " + std::string(table) + " was not found. Please reinstall Helmscope");
        } else {
            error_.Set(2, SqlErrorText("Statement parameters cannot be bound", sqlite3_errmsg(db_)));
        }
        ok = false;
        break;
    }
    sqlite3_finalize(stmt);
    return ok;
}

bool CFatigueDB::Execute(const std::string& sql) {
    if (!db_) return true;
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        error_.Set(0, message ? message : sqlite3_errmsg(db_));
        sqlite3_free(message);
        return false;
    }
    return true;
}

SaveTransaction::~SaveTransaction() {
    if (open_ && db_.Handle()) sqlite3_exec(db_.Handle(), "rollback transaction", nullptr, nullptr, nullptr);
}

bool SaveTransaction::Begin() {
    if (db_.IsReadOnly()) {
        // Otherwise the first write of the save would fail with SQLite's terser text.
        db_.Fail(0, "The reel database '" + db_.Path() + "' can only be read: changes cannot be saved");
        return false;
    }
    open_ = db_.Execute(kBeginSql) && db_.IsOpen();
    return open_ || !db_.IsOpen();
}

bool SaveTransaction::Commit() {
    if (!open_) return !db_.IsOpen();
    if (!db_.Execute(kCommitSql)) return false;  // the destructor rolls back
    open_ = false;
    return true;
}

}  // namespace fatigue
