/*
 * Each loader is a stateless struct of static SQL texts plus Bind, Read and Inserted, which
 * CSqlTable calls by name through its Loader parameter. A loader's insert and update texts share
 * one parameter numbering with ?1 as the id, so one Bind serves both statements. Read expects the
 * columns in kSelect's order. After an insert, Inserted writes the database-assigned row id back
 * into the entity. The aliases at the end pair each entity with its loader.
 */
#pragma once
// The loaders of the reel database's tables: SQL texts, parameter binding and row reading. An id
// (or reel type id) of 0 binds NULL so that the database assigns one (or stores none).
#include <sqlite3.h>

#include "fatigue/FatigueRows.h"
#include "fatigue/SqlTable.h"

namespace fatigue {

struct ReelSqlLoader {
    static constexpr const char* kSelect =
        "select id, reel_name, model, width_in, core_dia_in, flange_dia_in, empty_weight_lbs, reel_type_id "
        "from reels";
    static constexpr const char* kInsert =
        "insert into reels(id,reel_name,model,width_in,core_dia_in,flange_dia_in,empty_weight_lbs,"
        "reel_type_id) values (?1,?2,?3,?4,?5,?6,?7,?8)";
    // The id is ?1 here too and is used only in the where clause, so Bind's ordering for the
    // insert fits unchanged.
    static constexpr const char* kUpdate =
        "update reels set  reel_name = ?2, model = ?3, width_in = ?4, core_dia_in = ?5, flange_dia_in = "
        "?6, empty_weight_lbs = ?7, reel_type_id = ?8 where id=?1";
    static constexpr const char* kDelete = "delete from reels where id = ?1";
    static int Bind(sqlite3_stmt* s, const Reel& r);
    static Reel Read(sqlite3_stmt* s);
    // Stores sqlite3_last_insert_rowid, so a reel inserted with id 0 carries its new id
    // afterwards.
    static void Inserted(Reel& r, std::int64_t rowid) { r.id = rowid; }
};

struct ReelTypeSqlLoader {
    static constexpr const char* kSelect = "select id,type_desc from reel_types";
    static constexpr const char* kInsert = "";
    static constexpr const char* kUpdate = "";
    static constexpr const char* kDelete = "";
    // Reel types are only read. Bind answers SQLITE_MISUSE, so CSqlTable's Insert and Update
    // report a failure for this table.
    static int Bind(sqlite3_stmt*, const ReelType&) { return SQLITE_MISUSE; }
    static ReelType Read(sqlite3_stmt* s);
    static void Inserted(ReelType&, std::int64_t) {}
};

struct StringDefinitionSqlLoader {
    static constexpr const char* kSelect =
        "select id,string_name,manufacturer_name,material_name,od_value from string_definition";
    static constexpr const char* kInsert =
        "insert into string_definition (id,string_name,manufacturer_name,material_name,od_value) values "
        "(?1,?2,?3,?4,?5)";
    static constexpr const char* kUpdate =
        "update string_definition set string_name=?2, manufacturer_name=?3, material_name=?4, od_value=?5 "
        "where id =?1";
    static constexpr const char* kDelete = "delete from string_definition where id =?1";
    static int Bind(sqlite3_stmt* s, const StringDefinition& d);
    static StringDefinition Read(sqlite3_stmt* s);
    static void Inserted(StringDefinition& d, std::int64_t rowid) { d.id = rowid; }
};

struct StringSegmentSqlLoader {
    // Keyed by ?1, so this select is read through CSqlTable::LoadFor with a string id.
    static constexpr const char* kSelect =
        "select id,string_id,thickness,lengthS,weld,deratingPer from string_segments where string_id = ?1";
    static constexpr const char* kInsert =
        "insert into string_segments (id,string_id,thickness,lengthS,weld,deratingPer) values "
        "(?1,?2,?3,?4,?5,?6)";
    static constexpr const char* kUpdate = "";
    // Deletes by string id and removes every segment of one string at once. Segments are never
    // updated in place, only deleted and inserted again.
    static constexpr const char* kDelete = "delete from string_segments where string_id = ?1";
    static int Bind(sqlite3_stmt* s, const StringSegment& g);
    static StringSegment Read(sqlite3_stmt* s);
    static void Inserted(StringSegment& g, std::int64_t rowid) { g.id = rowid; }
};

struct ReelStringSqlLoader {
    static constexpr const char* kSelect = "select string_id,reel_id from string_reels";
    static constexpr const char* kInsert = "insert into string_reels(string_id, reel_id) values (?1,?2)";
    static constexpr const char* kUpdate = "";
    // Keyed by reel, so Delete through this loader clears whatever assignment the reel carries.
    static constexpr const char* kDelete = "delete from string_reels where reel_id = ?1";
    static int Bind(sqlite3_stmt* s, const ReelStringPair& p);
    static ReelStringPair Read(sqlite3_stmt* s);
    // A pair has no id column of its own, so the assigned row id is ignored.
    static void Inserted(ReelStringPair&, std::int64_t) {}
};

// Unloading one string (the command line names the string, not the reel).
struct StringUnloadSqlLoader : ReelStringSqlLoader {
    // Only kDelete is replaced. CSqlTable names Loader::kDelete, so this table deletes by
    // string_id and inherits everything else.
    static constexpr const char* kDelete = "delete from string_reels where string_id = ?1";
};

using ReelTable = CSqlTable<Reel, ReelSqlLoader>;
using ReelTypeTable = CSqlTable<ReelType, ReelTypeSqlLoader>;
using StringDefinitionTable = CSqlTable<StringDefinition, StringDefinitionSqlLoader>;
using StringSegmentTable = CSqlTable<StringSegment, StringSegmentSqlLoader>;
using ReelStringTable = CSqlTable<ReelStringPair, ReelStringSqlLoader>;
using StringUnloadTable = CSqlTable<ReelStringPair, StringUnloadSqlLoader>;

}  // namespace fatigue
