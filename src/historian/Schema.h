#pragma once
// The historian's tables live in the schema `historian`, which the service creates and migrates
// itself: the migrations are the SQL files historian-N.sql built into the program (resources/files),
// applied in order in one transaction under an advisory lock (two services starting at once
// wait for each other), each recorded in historian.schema_version.
#include <string>
#include <vector>

#include "historian/PgConnection.h"

namespace historian {

// The newest version this program knows.
int KnownSchemaVersion();

struct MigrationResult {
    bool ok = false;
    int before = 0;  // 0: no schema yet
    int after = 0;
    std::vector<int> applied;
    std::string error;
};
// Brings the schema up to KnownSchemaVersion() (or up to `upTo` when smaller: tests make the
// previous version). A schema newer than this program knows is left alone and refused.
MigrationResult MigrateSchema(PgConnection& db, int upTo = 0);

// The schema's version as readers find it: 0 when there is no historian, -1 with error on failure.
int ReadSchemaVersion(PgConnection& db, std::string* error = nullptr);

}  // namespace historian
