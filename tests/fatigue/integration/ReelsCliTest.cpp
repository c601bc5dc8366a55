// helmscope-cli reels against a copy of the sample database: a session of operations in order,
// each with its exit status and what it printed, then the file as another connection reads it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

// Opens a read-only connection of its own, so it reads what the CLI committed, and returns the
// first column of the first row as text. A failed prepare, no row or a NULL value gives the empty
// string.
std::string Query(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW &&
        sqlite3_column_text(s, 0))
        out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    // sqlite3_finalize accepts a null statement, and sqlite3_close is needed even when opening
    // failed, so both run on every path.
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
}

}  // namespace

TEST(ReelsCli, ASessionOfOperationsAndTheirRefusals) {
    TempDir dir;
    const std::string db = dir.File("sample.rdb");
    // The sample is copied so each run starts from its three reels, three strings, five segments
    // and the single link of string 1 to reel 1, which the final queries compare against.
    std::filesystem::copy_file(HELMSCOPE_SAMPLE_RDB, db);
    // The steps run in order on the same file, each depending on the ones before. Status 0 prints
    // JSON lines, 1 is a refusal by the data and 2 a bad command line or input. New rows take id 4
    // and the new segments ids 6 and 7. An omitted reel_type_id prints as null, and whole lengths
    // and deratings print with a decimal.
    const struct {
        std::vector<std::string> args;
        int status;
        const char* out;  // the JSON lines printed (status 0), or a part of the message (else)
    } steps[] = {
        {{"types"},
         0,
         R"({"id":1,"type_desc":"Land unit reel"}
{"id":2,"type_desc":"Offshore reel"}
{"id":3,"type_desc":"Transport spool"}
)"},
        {{"add-reel",
          R"({"reel_name":"Reel 9","model":"CTU-90","width_in":60,"core_dia_in":48,"flange_dia_in":96,
           "empty_weight_lbs":9000})"},
         0,
         R"({"id":4,"reel_name":"Reel 9","model":"CTU-90","width_in":60,"core_dia_in":48,"flange_dia_in":96,"empty_weight_lbs":9000,"reel_type_id":null}
)"},
        {{"add-string", R"({"string_name":"S9","manufacturer_name":"Global Tubing","material_name":"GT-90",
           "od_value":0.0508,"segments":[{"thickness":0.004,"lengthS":1000.5,"weld":1,"deratingPer":40},
           {"thickness":0.0035,"lengthS":20,"weld":0,"deratingPer":10}]})"},
         0,
         R"({"id":4,"string_name":"S9","manufacturer_name":"Global Tubing","material_name":"GT-90","od_value":0.0508,"reel_id":null,"segments":[{"id":6,"string_id":4,"thickness":0.004,"lengthS":1000.5,"weld":1,"deratingPer":40.0},{"id":7,"string_id":4,"thickness":0.0035,"lengthS":20.0,"weld":0,"deratingPer":10.0}]}
)"},
        {{"load", "4", "4"}, 0, "{\"string_id\":4,\"reel_id\":4}\n"},
        {{"load", "4", "2"}, 1, "This string is already loaded on a reel"},
        {{"load", "2", "4"}, 1, "A string is already loaded on this reel"},
        {{"delete-reel", "4"}, 1, "Cannot delete this reel as string is loaded on it."},
        {{"delete-string", "4"}, 1, "String is loaded on a reel and cannot be deleted."},
        {{"unload", "4"}, 0, "{\"string_id\":4,\"reel_id\":4}\n"},
        {{"unload", "4"}, 1, "is not loaded on a reel"},
        {{"delete-string", "4"}, 0, nullptr},
        {{"delete-reel", "4"}, 0, nullptr},
        {{"delete-reel", "4"}, 1, "There is no reel with id 4"},
        {{"add-reel", R"({"reel_name":"T","reel_type_id":9})"}, 1, "There is no reel type with id 9"},
        {{"add-reel", R"({"model":"no name"})"}, 2, "\"reel_name\" is required"},
        {{"add-reel", R"({"reel_name":"T","colour":"red"})"}, 2, "unknown column \"colour\""},
        {{"add-reel", R"({"reel_name":"T","width_in":1.5})"}, 2, "\"width_in\" must be a whole number"},
        {{"add-string", "[1,2]"}, 2, "must be an object"},
        {{"add-string", "{"}, 2, "cannot be read"},
        {{"load", "1"}, 2, "load takes 2 operand(s)"},
        {{"load", "x", "1"}, 2, "must be a positive whole number"},
        {{"rename", "1"}, 2, "unknown operation"},
    };
    for (const auto& step : steps) {
        // Every call gets reels --db FILE before the step's own arguments.
        std::vector<std::string> args = {"reels", "--db", db};
        args.insert(args.end(), step.args.begin(), step.args.end());
        const ProgramResult r = RunProgram(HELMSCOPE_CLI, args);
        ASSERT_EQ(r.status, step.status) << step.args[0] << ": " << r.err;
        // On success stdout is compared whole unless out is null, as for the two deletes, and
        // stderr must be empty. On failure stdout must be empty and stderr only has to contain
        // out.
        if (step.status == 0) {
            if (step.out) {
                EXPECT_EQ(r.out, step.out) << step.args[0];
            }
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.err.find(step.out), std::string::npos) << r.err;
        }
    }
    // What the session left: the sample as it was, plus nothing.
    EXPECT_EQ(Query(db, "select count(*) from reels"), "3");
    // The segment count being back at 5 shows that deleting string 4 also removed its two
    // segments.
    EXPECT_EQ(Query(db, "select count(*) from string_definition"), "3");
    EXPECT_EQ(Query(db, "select count(*) from string_segments"), "5");
    EXPECT_EQ(Query(db, "select group_concat(string_id || ':' || reel_id) from string_reels"), "1:1");

    // list and strings print the stored rows.
    const ProgramResult strings = RunProgram(HELMSCOPE_CLI, {"reels", "--db", db, "strings"});
    ASSERT_EQ(strings.status, 0);
    // Only the first JSON line is parsed. For strings it is string 1, loaded on reel 1, with its
    // segments nested; for list it is the first reel, whose flange is 96.
    const auto first = nlohmann::json::parse(strings.out.substr(0, strings.out.find('\n')));
    EXPECT_EQ(first["reel_id"], 1);
    EXPECT_EQ(first["segments"].size(), 2u);
    EXPECT_DOUBLE_EQ(first["segments"][0]["lengthS"].get<double>(), 1524.0);
    const ProgramResult list = RunProgram(HELMSCOPE_CLI, {"reels", "--db", db, "list"});
    ASSERT_EQ(list.status, 0);
    EXPECT_EQ(nlohmann::json::parse(list.out.substr(0, list.out.find('\n')))["flange_dia_in"], 96);
}

// Status 1 comes from opening the file and 2 from the command line. The last case gets 2 although
// its file is missing, so arguments are checked before the file is opened.
TEST(ReelsCli, BadDatabaseFilesAreRefusedAndNotCreated) {
    TempDir dir;
    WriteFileBytes(dir.File("text.rdb"), "not a database at all, just some text to fill a page\n");
    const struct {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"reels", "--db", dir.File("missing.rdb"), "list"}, 1, "No such file or directory"},
        {{"reels", "--db", dir.File("text.rdb"), "list"}, 1, "file is not a database"},
        {{"reels", "list"}, 2, "--db FILE is required"},
        {{"reels", "--db", dir.File("missing.rdb")}, 2, "an operation is required"},
    };
    for (const auto& c : cases) {
        const ProgramResult r = RunProgram(HELMSCOPE_CLI, c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // The missing file is still absent after the runs, so opening does not create a database.
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing.rdb")));
}
