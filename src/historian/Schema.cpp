/*
 * Finds the newest migration built into the program, reads a database's recorded version and
 * brings it forward. MigrateSchema does all its work in one transaction under a transaction-level
 * advisory lock. It makes the schema and the version table when they are missing, reads the
 * current version through ReadSchemaVersion, then runs each later migration file and records its
 * number. A failure at any step rolls back the whole run and releases the lock.
 */
#include "historian/Schema.h"

#include <cstdlib>
#include <string_view>

#include "resources/Resources.h"

namespace historian {

namespace {

// pg_advisory_xact_lock's key for the migrations ("HSHI").
constexpr const char* kLockKey = "1213417545";

std::string MigrationName(int version) {
    return "historian-" + std::to_string(version) + ".sql";
}

}  // namespace

int KnownSchemaVersion() {
    int v = 0;
    while (resources::Find(MigrationName(v + 1))) ++v;
    return v;
}

int ReadSchemaVersion(PgConnection& db, std::string* error) {
    // Two statements: a table a statement names must exist when it is parsed, whatever branch runs.
    auto exists = db.Query("SELECT to_regclass('historian.schema_version') IS NOT NULL");
    if (!exists) {
        if (error) *error = db.Error();
        return -1;
    }
    // PostgreSQL writes a boolean true as "t" in text form. Without the version table the database
    // holds no historian and reads as version 0.
    if (std::string_view(PQgetvalue(exists->get(), 0, 0)) != "t") return 0;
    auto r = db.Query("SELECT coalesce(max(version), 0) FROM historian.schema_version");
    if (!r) {
        if (error) *error = db.Error();
        return -1;
    }
    return std::atoi(PQgetvalue(r->get(), 0, 0));
}

MigrationResult MigrateSchema(PgConnection& db, int upTo) {
    MigrationResult out;
    const int known = KnownSchemaVersion();
    // An upTo of 0, a negative one, or one not below known means all: with known 5, upTo 3 gives 3
    // and upTo 7 gives 5.
    const int target = upTo > 0 && upTo < known ? upTo : known;
    // The ROLLBACK also releases the advisory lock; the result goes back with ok still false.
    auto fail = [&](const std::string& what) {
        out.error = "The historian's tables could not be " + what + ": " + db.Error() + ".";
        db.Exec("ROLLBACK");
        return out;
    };
    if (!db.Exec("BEGIN")) return fail("prepared");
    if (!db.Exec(std::string("SELECT pg_advisory_xact_lock(") + kLockKey + ")")) return fail("locked");
    // CREATE SCHEMA needs the right to create in the database, which a role given a schema of
    // its own (roles.sql) does not have: it is made only when missing.
    auto exists = db.Query("SELECT 1 FROM pg_namespace WHERE nspname = 'historian'");
    if (!exists) return fail("looked up");
    if (PQntuples(exists->get()) == 0 && !db.Exec("CREATE SCHEMA historian")) return fail("created");
    if (!db.Exec("CREATE TABLE IF NOT EXISTS historian.schema_version ("
                 "version integer PRIMARY KEY, applied timestamptz NOT NULL DEFAULT now())"))
        return fail("created");
    std::string error;
    // The version table was just made, so this reads it. An empty table yields 0 through coalesce.
    out.before = ReadSchemaVersion(db, &error);
    if (out.before < 0) return fail("read");
    if (out.before > known) {
        db.Exec("ROLLBACK");
        out.error = "The database's historian tables are of version " + std::to_string(out.before) +
                    ", newer than this program knows (" + std::to_string(known) +
                    "): a newer Helmscope must store into it.";
        return out;
    }
    // When before is already at or past target, the loop runs no migration.
    for (int v = out.before + 1; v <= target; ++v) {
        const auto sql = resources::Find(MigrationName(v));
        if (!sql || !db.Exec(std::string(*sql)) ||
            !db.Exec("INSERT INTO historian.schema_version (version) VALUES (" + std::to_string(v) + ")"))
            return fail("brought to version " + std::to_string(v));
        out.applied.push_back(v);
    }
    if (!db.Exec("COMMIT")) return fail("committed");
    // With before 3 and upTo 2, nothing is applied and after reports 3, not 2.
    out.after = std::max(out.before, target);
    out.ok = true;
    return out;
}

}  // namespace historian
