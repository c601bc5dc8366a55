/*
 * Binds entity fields to the numbered parameters of the loaders' statements and reads result rows
 * back into entities. Binder numbers parameters in call order, so each Bind chain must list fields
 * in the ?1..?n order of its loader's insert text. Each Read takes columns by position in its
 * select's order. An id of 0 binds NULL, and a NULL id column reads back as 0, so an unset id
 * survives a round trip.
 */
#include "fatigue/SqlLoaders.h"

namespace fatigue {

namespace {

// Binds the whole chain of parameters, stopping at the first failure.
struct Binder {
    sqlite3_stmt* s;
    int rc = SQLITE_OK;
    // The 1-based position of the next parameter. It advances on every call, even after a failure,
    // and the first failing code stays in rc.
    int n = 0;
    Binder& Id(std::int64_t v) {
        ++n;
        // A reel whose reelTypeId is 0 therefore stores NULL in reel_type_id rather than the
        // number 0.
        if (rc == SQLITE_OK) rc = v == 0 ? sqlite3_bind_null(s, n) : sqlite3_bind_int64(s, n, v);
        return *this;
    }
    Binder& Int(std::int32_t v) {
        ++n;
        if (rc == SQLITE_OK) rc = sqlite3_bind_int(s, n, v);
        return *this;
    }
    Binder& Real(double v) {
        ++n;
        if (rc == SQLITE_OK) rc = sqlite3_bind_double(s, n, v);
        return *this;
    }
    Binder& Text(const std::string& v) {
        ++n;
        if (rc == SQLITE_OK)
            rc = sqlite3_bind_text(s, n, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
};

std::string TextAt(sqlite3_stmt* s, int col) {
    // The text is fetched before its byte count, so the count describes the text as converted; a
    // NULL column gives an empty string.
    const auto* t = sqlite3_column_text(s, col);
    return t ? std::string(reinterpret_cast<const char*>(t),
                           static_cast<std::size_t>(sqlite3_column_bytes(s, col)))
             : std::string();
}

}  // namespace

int ReelSqlLoader::Bind(sqlite3_stmt* s, const Reel& r) {
    return Binder{s}
        .Id(r.id)
        .Text(r.name)
        .Text(r.model)
        .Int(r.widthIn)
        .Int(r.coreDiaIn)
        .Int(r.flangeDiaIn)
        .Int(r.emptyWeightLbs)
        .Id(r.reelTypeId)
        .rc;
}

Reel ReelSqlLoader::Read(sqlite3_stmt* s) {
    Reel r;
    r.id = sqlite3_column_int64(s, 0);
    r.name = TextAt(s, 1);
    r.model = TextAt(s, 2);
    r.widthIn = sqlite3_column_int(s, 3);
    r.coreDiaIn = sqlite3_column_int(s, 4);
    r.flangeDiaIn = sqlite3_column_int(s, 5);
    r.emptyWeightLbs = sqlite3_column_int(s, 6);
    r.reelTypeId = sqlite3_column_int64(s, 7);
    return r;
}

ReelType ReelTypeSqlLoader::Read(sqlite3_stmt* s) {
    return {sqlite3_column_int64(s, 0), TextAt(s, 1)};
}

int StringDefinitionSqlLoader::Bind(sqlite3_stmt* s, const StringDefinition& d) {
    return Binder{s}.Id(d.id).Text(d.name).Text(d.manufacturer).Text(d.material).Real(d.od).rc;
}

StringDefinition StringDefinitionSqlLoader::Read(sqlite3_stmt* s) {
    StringDefinition d;
    d.id = sqlite3_column_int64(s, 0);
    d.name = TextAt(s, 1);
    d.manufacturer = TextAt(s, 2);
    d.material = TextAt(s, 3);
    d.od = sqlite3_column_double(s, 4);
    return d;
}

int StringSegmentSqlLoader::Bind(sqlite3_stmt* s, const StringSegment& g) {
    // weld is bound as an integer. Both ids go through Id, so a new segment's id of 0 becomes
    // NULL.
    return Binder{s}.Id(g.id).Id(g.stringId).Real(g.thickness).Real(g.length).Int(g.weld).Real(g.derating).rc;
}

StringSegment StringSegmentSqlLoader::Read(sqlite3_stmt* s) {
    StringSegment g;
    g.id = sqlite3_column_int64(s, 0);
    g.stringId = sqlite3_column_int64(s, 1);
    g.thickness = sqlite3_column_double(s, 2);
    g.length = sqlite3_column_double(s, 3);
    g.weld = sqlite3_column_int(s, 4);
    g.derating = sqlite3_column_double(s, 5);
    return g;
}

int ReelStringSqlLoader::Bind(sqlite3_stmt* s, const ReelStringPair& p) {
    return Binder{s}.Id(p.stringId).Id(p.reelId).rc;
}

ReelStringPair ReelStringSqlLoader::Read(sqlite3_stmt* s) {
    return {sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1)};
}

}  // namespace fatigue
