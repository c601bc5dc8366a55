#pragma once
// Reel databases for the tests: the shipped empty file, the schema with changes, or tables made
// by hand (a file from elsewhere, without our schema's constraints).
#include <sqlite3.h>

#include <string>

#include "resources/Resources.h"
#include "support/TempDir.h"

namespace fatigue_test {

// Writes the database the program ships (the build's fatigue.rdb) to path.
inline void WriteShippedDatabase(const std::string& path) {
    const auto bytes = resources::Find("fatigue.rdb");
    if (!bytes) throw std::runtime_error("fatigue.rdb is not compiled in");
    WriteFileBytes(path, std::string(*bytes));
}

// Runs SQL on a file (created when missing) with its own connection; returns SQLite's message or "".
inline std::string RunSql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    char* message = nullptr;
    std::string error;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK)
        error = message ? message : "failed";
    sqlite3_free(message);
    sqlite3_close(db);
    return error;
}

// The first column of the first row of a query ("" when none).
inline std::string QueryText(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
        const auto* t = sqlite3_column_text(s, 0);
        if (t) out = reinterpret_cast<const char*>(t);
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
}

// The tables as a file made elsewhere may have them: no keys beyond the ids, no triggers.
inline constexpr const char* kBareTables =
    "CREATE TABLE config (x);"
    "CREATE TABLE reel_types (id INTEGER PRIMARY KEY, type_desc TEXT);"
    "CREATE TABLE reels (id INTEGER PRIMARY KEY, reel_name, model, width_in, core_dia_in, flange_dia_in,"
    " empty_weight_lbs, reel_type_id);"
    "CREATE TABLE string_definition (id INTEGER PRIMARY KEY, string_name, manufacturer_name, material_name,"
    " od_value);"
    "CREATE TABLE string_segments (id INTEGER PRIMARY KEY, string_id, thickness, lengthS, weld, deratingPer);"
    "CREATE TABLE string_reels (string_id, reel_id);";

}  // namespace fatigue_test
