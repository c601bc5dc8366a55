// Reels, strings, segments and assignments through the managers, against the shipped database and
// against a file made elsewhere without our schema's constraints.
#include <gtest/gtest.h>

#include "FatigueTestDb.h"
#include "fatigue/FatigueDB.h"
#include "fatigue/ReelManager.h"
#include "fatigue/SqlLoaders.h"
#include "fatigue/StringManager.h"

using namespace fatigue;
using namespace fatigue_test;

namespace {

// Each test gets its own folder with a fresh copy of the shipped database, open on db before the
// body runs; a fatal failure in SetUp skips the body. Members are destroyed in reverse order, so
// db goes before path and dir.
class Managers : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.File("fatigue.rdb");
        WriteShippedDatabase(path);
        db.SetPath(path);
        ASSERT_TRUE(db.Open()) << db.Error().message;
    }
    // Opens a file with the bare tables instead of the shipped one.
    void UseBareTables() {
        // A second file in the same folder; SetPath closes the shipped one, and path changes too,
        // so Query reads the same file the managers write.
        path = dir.File("elsewhere.rdb");
        ASSERT_EQ(RunSql(path, kBareTables), "");
        db.SetPath(path);
        ASSERT_TRUE(db.Open()) << db.Error().message;
    }
    // Query goes through its own read-only connection, so it sees only what db's connection has
    // committed to the file.
    std::string Query(const std::string& sql) { return QueryText(path, sql); }

    TempDir dir;
    std::string path;
    CFatigueDB db{50};
};

// Builds a new string with id 0 whose segments also have id 0 and string id 0, weld 1 and derating
// 40; thickness and length are taken as given, in metres.
StringDefinition MakeString(const std::string& name, std::vector<std::pair<double, double>> segments) {
    StringDefinition s;
    s.name = name;
    s.manufacturer = "Quality Tubing";
    s.material = "QT-900";
    s.od = 0.0381;
    for (auto [thickness, length] : segments) s.segments.push_back({0, 0, thickness, length, 1, 40.0});
    return s;
}

}  // namespace

TEST(SqlTexts, AreTheOnesOtherProgramsUseOnTheSameFiles) {
    // Compared character for character, odd spacing included, such as the double space after set
    // in the reel update. Insert and update bind the same numbered parameters to the same columns,
    // with the id as ?1 in both, so one binding of a row serves either statement.
    const std::pair<const char*, const char*> texts[] = {
        {CFatigueDB::kVerifyTableSql, "SELECT name FROM sqlite_master WHERE type='table' AND name=?1;"},
        {ReelSqlLoader::kSelect,
         "select id, reel_name, model, width_in, core_dia_in, flange_dia_in, empty_weight_lbs, reel_type_id "
         "from "
         "reels"},
        {ReelSqlLoader::kInsert,
         "insert into "
         "reels(id,reel_name,model,width_in,core_dia_in,flange_dia_in,empty_weight_lbs,reel_type_id) "
         "values (?1,?2,?3,?4,?5,?6,?7,?8)"},
        {ReelSqlLoader::kUpdate,
         "update reels set  reel_name = ?2, model = ?3, width_in = ?4, core_dia_in = ?5, flange_dia_in = ?6, "
         "empty_weight_lbs = ?7, reel_type_id = ?8 where id=?1"},
        {ReelSqlLoader::kDelete, "delete from reels where id = ?1"},
        {ReelTypeSqlLoader::kSelect, "select id,type_desc from reel_types"},
        {StringDefinitionSqlLoader::kSelect,
         "select id,string_name,manufacturer_name,material_name,od_value from string_definition"},
        {StringDefinitionSqlLoader::kInsert,
         "insert into string_definition (id,string_name,manufacturer_name,material_name,od_value) values "
         "(?1,?2,?3,?4,?5)"},
        {StringDefinitionSqlLoader::kUpdate,
         "update string_definition set string_name=?2, manufacturer_name=?3, material_name=?4, od_value=?5 "
         "where "
         "id =?1"},
        {StringDefinitionSqlLoader::kDelete, "delete from string_definition where id =?1"},
        {StringSegmentSqlLoader::kSelect,
         "select id,string_id,thickness,lengthS,weld,deratingPer from string_segments where string_id = ?1"},
        {StringSegmentSqlLoader::kInsert,
         "insert into string_segments (id,string_id,thickness,lengthS,weld,deratingPer) values "
         "(?1,?2,?3,?4,?5,?6)"},
        {StringSegmentSqlLoader::kDelete, "delete from string_segments where string_id = ?1"},
        {ReelStringSqlLoader::kSelect, "select string_id,reel_id from string_reels"},
        {ReelStringSqlLoader::kInsert, "insert into string_reels(string_id, reel_id) values (?1,?2)"},
        {ReelStringSqlLoader::kDelete, "delete from string_reels where reel_id = ?1"},
        {SaveTransaction::kBeginSql, "begin immediate"},
        {SaveTransaction::kCommitSql, "commit transaction"},
    };
    for (const auto& [got, want] : texts) EXPECT_STREQ(got, want);
}

TEST_F(Managers, ReelsRoundTripWithDatabaseIdsAndNullTypes) {
    CReelManager reels(db);
    std::vector<Reel> edit = {{0, "Reel A", "CTU-150", 60, 48, 96, 9800, 2},
                              {0, "Reel B", "", 54, 60, 114, 7200, 0}};
    // Both reels have id 0, so both are inserted; the save writes the database's ids back into
    // edit, the second one after the first.
    ASSERT_TRUE(reels.SaveReels(edit, {})) << reels.Error().message;
    EXPECT_GT(edit[0].id, 0);
    EXPECT_EQ(edit[1].id, edit[0].id + 1);
    // A reel type of 0 is stored as SQL null, not as the number 0.
    EXPECT_EQ(Query("select typeof(reel_type_id) from reels where reel_name='Reel B'"), "null");

    ASSERT_TRUE(reels.LoadReels());
    ASSERT_EQ(reels.Reels().size(), 2u);
    EXPECT_TRUE(reels.Reels()[0].SameData(edit[0]));
    EXPECT_TRUE(reels.Reels()[1].SameData(edit[1]));

    // Update one, delete the other, in one save.
    edit[0].name = "Reel A2";
    edit[0].flangeDiaIn = 100;
    std::vector<Reel> update = {edit[0]};
    // The second argument lists ids to delete, so one save updates Reel A, whose id is now set,
    // and deletes Reel B.
    ASSERT_TRUE(reels.SaveReels(update, {edit[1].id})) << reels.Error().message;
    ASSERT_TRUE(reels.LoadReels());
    ASSERT_EQ(reels.Reels().size(), 1u);
    EXPECT_TRUE(reels.Reels()[0].SameData(edit[0]));
    ASSERT_TRUE(reels.LoadReelTypes());
    // Type 2 is one of the types that come in the shipped file.
    EXPECT_EQ(reels.FindReelType(2)->description, "Offshore reel");
}

TEST_F(Managers, StringsKeepTheirSegmentsInMetresAndReplaceThemOnUpdate) {
    CStringManager strings(db);
    std::vector<StringDefinition> edit = {MakeString("String 1", {{0.0028448, 1524.0}, {0.003175, 2286.0}})};
    ASSERT_TRUE(strings.SaveStrings(edit, {})) << strings.Error().message;
    const std::int64_t id = edit[0].id;
    ASSERT_GT(id, 0);
    // 1524 + 2286 = 3810: the lengths reach the file as given, and SQLite prints the real sum with
    // one decimal.
    EXPECT_EQ(Query("select sum(lengthS) from string_segments where string_id=" + std::to_string(id)),
              "3810.0");

    ASSERT_TRUE(strings.LoadStrings());
    ASSERT_EQ(strings.Strings().size(), 1u);
    const StringDefinition& got = strings.Strings()[0];
    EXPECT_EQ(got.name, "String 1");
    EXPECT_EQ(got.material, "QT-900");
    EXPECT_DOUBLE_EQ(got.od, 0.0381);
    ASSERT_EQ(got.segments.size(), 2u);
    EXPECT_DOUBLE_EQ(got.segments[1].thickness, 0.003175);
    EXPECT_DOUBLE_EQ(got.TotalLength(), 3810.0);
    EXPECT_EQ(got.segments[0].weld, 1);
    EXPECT_DOUBLE_EQ(got.segments[0].derating, 40.0);

    // Update: the segments are written anew.
    StringDefinition changed = got;
    changed.name = "String 1b";
    changed.segments = {{0, 0, 0.0031, 100.0, 2, 90.0}};
    std::vector<StringDefinition> update = {changed};
    ASSERT_TRUE(strings.SaveStrings(update, {})) << strings.Error().message;
    // One segment, not three: an update deletes the string's old segments before inserting the new
    // list.
    EXPECT_EQ(Query("select count(*) from string_segments"), "1");
    EXPECT_EQ(Query("select string_name from string_definition"), "String 1b");

    // Delete goes with its segments.
    std::vector<StringDefinition> none;
    // An empty list with the id among the deletions removes the string together with its segments.
    ASSERT_TRUE(strings.SaveStrings(none, {id})) << strings.Error().message;
    EXPECT_EQ(Query("select count(*) from string_segments"), "0");
    EXPECT_EQ(Query("select count(*) from string_definition"), "0");
}

TEST_F(Managers, AFailedSaveLeavesNeitherHalfWritten) {
    // A segment the file refuses (here a rule of this file) fails the second string's save.
    ASSERT_EQ(RunSql(path,
                     "CREATE TRIGGER no_negative BEFORE INSERT ON string_segments WHEN new.deratingPer < 0 "
                     "BEGIN SELECT RAISE(ABORT, 'negative derating'); END;"),
              "");
    CStringManager strings(db);
    std::vector<StringDefinition> edit = {MakeString("Good", {{0.003, 10}}),
                                          MakeString("Bad", {{0.003, 10}, {0.003, 5}})};
    edit[1].segments[1].derating = -1;
    // Good is inserted first, then Bad's second segment meets the trigger; the whole save is
    // undone, so no string or segment stays in the file, and the message names the string and the
    // step.
    EXPECT_FALSE(strings.SaveStrings(edit, {}));
    EXPECT_EQ(
        strings.Error().message,
        "There was an error in creating string 'Bad'. Error details: Adding data to the database. Error: "
        "negative derating");
    EXPECT_EQ(Query("select count(*) from string_definition"), "0");
    EXPECT_EQ(Query("select count(*) from string_segments"), "0");
    EXPECT_EQ(edit[0].id, 0);  // the caller's copy stays as edited, for a retry
    // Nothing of the failed save lingers on the connection: the next save starts afresh.
    std::vector<StringDefinition> retry = {edit[0]};
    ASSERT_TRUE(strings.SaveStrings(retry, {})) << strings.Error().message;
    EXPECT_EQ(Query("select count(*) from string_segments"), "1");

    // Reels: an update that fails undoes the inserts before it.
    ASSERT_EQ(
        RunSql(path,
               "INSERT INTO reels (id, reel_name) VALUES (7, 'Old');"
               "CREATE TRIGGER no_rename BEFORE UPDATE ON reels BEGIN SELECT RAISE(ABORT, 'frozen'); END;"),
        "");
    CReelManager reels(db);
    // The new reel comes first and is inserted before the trigger refuses the update of reel 7;
    // one reel left in the file and id 0 in the caller's list show that the insert was undone with
    // it.
    std::vector<Reel> reelEdit = {{0, "New", "", 1, 2, 3, 4, 1}, {7, "Old renamed", "", 1, 2, 3, 4, 1}};
    EXPECT_FALSE(reels.SaveReels(reelEdit, {}));
    EXPECT_EQ(reels.Error().message,
              "There was an error in updating reel 'Old renamed'. Error details: Updating information in the "
              "database. Error: frozen");
    EXPECT_EQ(Query("select count(*) from reels"), "1");
    EXPECT_EQ(reelEdit[0].id, 0);
}

TEST_F(Managers, LoadingAndUnloadingAStringAndTheirRefusals) {
    ASSERT_EQ(RunSql(path,
                     "INSERT INTO reels (id, reel_name) VALUES (1, 'R1'), (2, 'R2');"
                     "INSERT INTO string_definition (id, string_name) VALUES (1, 'S1'), (2, 'S2');"),
              "");
    CStringManager strings(db);
    CReelManager reels(db);
    // The arguments are string id, then reel id, as the refusals below show by which id they call
    // missing.
    ASSERT_TRUE(strings.LoadStringOnReel(1, 1)) << strings.Error().message;
    // The strings are loaded after the assignment, so FindString and StringOnReel both see string
    // 1 on reel 1 and nothing on reel 2.
    ASSERT_TRUE(strings.LoadStrings());
    EXPECT_EQ(strings.FindString(1)->reelId, 1);
    EXPECT_EQ(strings.StringOnReel(1)->name, "S1");
    EXPECT_EQ(strings.StringOnReel(2), nullptr);

    const struct {
        std::int64_t string, reel;
        const char* message;
    } refused[] = {
        {1, 2, "This string is already loaded on a reel. Please unload it before loading it again."},
        {2, 1, "A string is already loaded on this reel. Please unload it first."},
        {9, 2, "There is no string with id 9"},
        {2, 9, "There is no reel with id 9"},
    };
    for (const auto& r : refused) {
        EXPECT_FALSE(strings.LoadStringOnReel(r.string, r.reel));
        EXPECT_EQ(strings.Error().message, r.message);
    }
    // Every refusal left the one assignment row as it was.
    EXPECT_EQ(Query("select count(*) from string_reels"), "1");

    // A loaded string is neither deleted nor edited, and its reel is not deleted.
    EXPECT_FALSE(strings.RemoveString(1));
    EXPECT_EQ(strings.Error().message, "String is loaded on a reel and cannot be deleted.");
    // Saving an unchanged copy of a loaded string is still refused as an update.
    std::vector<StringDefinition> edit = {*strings.FindString(1)};
    EXPECT_FALSE(strings.SaveStrings(edit, {}));
    EXPECT_EQ(
        strings.Error().message,
        "There was an error in updating string 'S1'. Error details: Loaded String data can't be modified");
    EXPECT_FALSE(reels.RemoveReel(1));
    EXPECT_EQ(reels.Error().message, CReelManager::kReelCarriesString);

    // UnloadReel takes a reel id and UnloadString a string id; unloading a string twice is
    // refused, and the message gives the string's id.
    ASSERT_TRUE(strings.UnloadReel(1)) << strings.Error().message;
    EXPECT_EQ(Query("select count(*) from string_reels"), "0");
    EXPECT_FALSE(strings.UnloadString(1));
    EXPECT_EQ(strings.Error().message, "The string with id 1 is not loaded on a reel");
    ASSERT_TRUE(strings.LoadStringOnReel(1, 2));
    ASSERT_TRUE(strings.UnloadString(1));
    // With the string unloaded, its reel and then the string itself can be deleted; a second
    // delete finds nothing.
    EXPECT_TRUE(reels.RemoveReel(1)) << reels.Error().message;
    EXPECT_TRUE(strings.RemoveString(1)) << strings.Error().message;
    EXPECT_FALSE(strings.RemoveString(1));
    EXPECT_EQ(strings.Error().message, "There is no string with id 1");
}

TEST_F(Managers, AFileWithoutOurConstraintsIsCheckedByTheManagers) {
    UseBareTables();
    // String 5 is assigned to two reels, which the bare tables allow.
    ASSERT_EQ(RunSql(path,
                     "INSERT INTO reels (id, reel_name) VALUES (1, 'R1'), (2, 'R2'), (3, 'R3');"
                     "INSERT INTO string_definition (id, string_name) VALUES (5, 'S5');"
                     "INSERT INTO string_reels VALUES (5, 1), (5, 3);"),
              "");
    CStringManager strings(db);
    ASSERT_TRUE(strings.LoadStrings());
    // Listed twice: the last row read wins.
    EXPECT_EQ(strings.FindString(5)->reelId, 3);
    // The string is still loaded, so loading it on reel 2 is refused, though the file has no rule
    // against it.
    EXPECT_FALSE(strings.LoadStringOnReel(5, 2));
    CReelManager reels(db);
    ASSERT_TRUE(reels.LoadReels());
    std::vector<Reel> none;
    // The manager checks the assignment itself before deleting reel 1, with no foreign key to do
    // it, and names the reel in the message; all three reels stay.
    EXPECT_FALSE(reels.SaveReels(none, {1}));
    EXPECT_EQ(reels.Error().message,
              std::string("There was an error in deleting reel 'R1'. Error details: ") +
                  CReelManager::kReelCarriesString);
    EXPECT_EQ(Query("select count(*) from reels"), "3");
    // Reel 2 carries no string and is deleted.
    EXPECT_TRUE(reels.SaveReels(none, {2})) << reels.Error().message;
    // Deleting a string takes its segments even where no rule of the file does it.
    ASSERT_EQ(RunSql(path,
                     "INSERT INTO string_definition (id, string_name) VALUES (6, 'S6');"
                     "INSERT INTO string_segments (string_id, thickness, lengthS) VALUES (6, 0.003, 10);"),
              "");
    // RemoveString deletes the segments itself; the bare file has no trigger or cascade to do so.
    EXPECT_TRUE(strings.RemoveString(6)) << strings.Error().message;
    EXPECT_EQ(Query("select count(*) from string_segments"), "0");
}

TEST_F(Managers, TheRawOperationsRecordTheStepThatFailed) {
    UseBareTables();
    ASSERT_EQ(RunSql(path, "DROP TABLE string_segments;"), "");
    ASSERT_TRUE(db.Open());  // the connection reads the schema as it is now
    CStringManager strings(db);
    std::vector<StringSegment> segments;
    // Each raw operation names its own step ahead of SQLite's text: the select fails at parsing,
    // the insert and delete at preparation.
    EXPECT_FALSE(strings.LoadSegments(1, segments));
    EXPECT_EQ(strings.Error().message, "Cannot parse SQL statement. Error: no such table: string_segments");
    // Fields in select order: id, string id, thickness, length, weld, derating.
    StringSegment g{0, 1, 0.003, 10, 0, 0};
    EXPECT_FALSE(strings.InsertSegment(g));
    EXPECT_EQ(strings.Error().message,
              "Preparation of insert statement. Error: no such table: string_segments");
    EXPECT_FALSE(strings.DeleteSegments(1));
    EXPECT_EQ(strings.Error().message,
              "Preparation of delete statement. Error: no such table: string_segments");
}
