/*
 * Runs the real migration list through SqlService against databases in temporary folders and reads
 * the outcome back with SQL. Sessions opened one after another on the same folder stand for
 * successive program starts, which is how upgrades, repeated loads and damaged bookkeeping are
 * produced. The list itself is also pinned by version numbers and checksums, because databases
 * that already exist depend on it. Within a session, load has to succeed before select or execute
 * can be used.
 */
#include "core/migrations.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plugins/common/test_util.hpp"
#include "plugins/sql/sql_service.hpp"
#include "test_support.hpp"

namespace mokrel {
namespace {

using host::Json;
using host::plugins::Migration;
using host::plugins::SqlService;
using host::plugins::plugin_testing::call_sync;
using mokrel::testing::TempDir;
using ::testing::HasSubstr;

// The list as it stood at version n, for building an older database. n must not exceed the list's
// length, or resize would append empty migrations.
std::vector<Migration> first(size_t n) {
  auto all = migrations();
  all.resize(n);
  return all;
}

// One "process": a plugin core over the data folder with the given migration list.
struct Session {
  SqlService service;
  // The lambda keeps its own copy of the folder, so the service does not depend on the caller's
  // path object.
  Session(const std::filesystem::path& dir, std::vector<Migration> list)
      : service([dir] { return std::optional(dir); }, {{kDatabaseUrl, std::move(list)}}) {}
  Result<Json> load() { return call_sync(service, "load", {{"db", kDatabaseUrl}}); }
  Json select(const std::string& q, Json values = Json::array()) {
    auto r = call_sync(service, "select", {{"db", kDatabaseUrl}, {"query", q}, {"values", values}});
    EXPECT_TRUE(r.ok()) << q << ": " << (r.ok() ? "" : r.error());
    // A failed query has been recorded as a test failure by now; the empty array lets the caller
    // go on without touching a reply that does not exist.
    return r.ok() ? *r : Json::array();
  }
  void exec(const std::string& q, Json values = Json::array()) {
    auto r =
        call_sync(service, "execute", {{"db", kDatabaseUrl}, {"query", q}, {"values", values}});
    EXPECT_TRUE(r.ok()) << q << ": " << (r.ok() ? "" : r.error());
  }
  std::vector<std::string> names(const std::string& q) {
    std::vector<std::string> out;
    for (const auto& row : select(q)) out.push_back(row["name"].get<std::string>());
    return out;
  }
};

TEST(Migrations, ListIsVersionedOneToElevenInOrder) {
  auto list = migrations();
  ASSERT_EQ(list.size(), 11u);
  for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].version, static_cast<int64_t>(i + 1));
  // Index 3 is version 4, the step that the colour rewrite test below sees at work.
  EXPECT_EQ(list[3].description, "normalize default secondary_color to primary");
}

// A released migration's text is what databases in the field recorded a checksum of: these are
// the SHA-256 sums of the texts as first released.
TEST(Migrations, ReleasedSqlTextsKeepTheirChecksums) {
  // Position i belongs to version i + 1, so a new migration's sum goes at the end and the existing
  // entries stay as they are.
  const char* released[] = {
      "780453895a25c14a3cfcbe9630fabca96c374450b55766b2c5bb80c1d2b50c83",
      "15f93468f5c9fcedf7ba57df4b86eb3c668d3dca94750a721388b32fcd462250",
      "048c39e1651d9ebb4e5a91a373d52520b096e3330878dac368cebf94a358aca6",
      "1f99793ca067ddce7a0769415a43df7b56687cfabaa541c4b7725c2d9813b9b6",
      "a2bcb3bccd0bd4ffadf97b370e5eb4ec4fe0ea04ad942f60e96b5c7daebc4458",
      "e10ef16bf6063f6a275e426415c8f8150d80986c2fbbb8bbe759bf17c7ff0ea6",
      "309cd8e1eb44374b4a384012e14ffc3bca3eb907a2f8c18146a0f89e1b4362db",
      "d8b0bc6e24af07b7ea8a8c0a8afcc4cbcb6911e46a60a90225c10230c9b852a8",
      "a4a540c8aba501763e1de2ae21a3b491b7dfa605362c7d559d13b64811f5c20e",
      "378dad43bb5774a4ebb42e8adb4c30f847b30e3011abff18980970f6350c782a",
      "3919385374da4299776b8632352cb26c97cc9582e9c7870b5a6d27add98e80a5",
  };
  auto list = migrations();
  // At least, not exactly: a list that has grown still passes here, while dropping a released
  // migration stops the test before the loop reads past the end.
  ASSERT_GE(list.size(), std::size(released));
  for (size_t i = 0; i < std::size(released); ++i) {
    // Two lower-case digits per byte, with the leading zero kept; without the padding a sum
    // starting with 04, such as the third, would never match.
    std::string hex;
    for (uint8_t b : host::plugins::migration_checksum(list[i].sql))
      hex += fmt::format("{:02x}", b);
    EXPECT_EQ(hex, released[i]) << "migration " << list[i].version;
  }
}

TEST(Migrations, NewFolderGetsTheWholeSchema) {
  TempDir tmp;
  // None of these three folders exists, so the load has to create the whole path and not just the
  // file.
  auto dir = tmp.path() / "not" / "yet" / "there";
  Session s(dir, migrations());
  auto r = s.load();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(std::filesystem::exists(dir / "mokrel.db"));

  EXPECT_THAT(
      s.names("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"),
      ::testing::UnorderedElementsAre("players", "teams", "tournaments", "matches", "huds",
                                      "coaches", host::plugins::kMigrationTable));
  // SQLite names the indexes it makes for primary keys and unique columns sqlite_autoindex_..., so
  // the filter leaves only those the migrations create by name.
  EXPECT_THAT(
      s.names("SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_%'"),
      ::testing::UnorderedElementsAre(
          "idx_players_team", "idx_players_steam", "idx_matches_tournament", "idx_matches_team_a",
          "idx_matches_team_b", "idx_matches_bracket", "idx_huds_slug", "idx_coaches_steam_id"));
  // On a blob, length counts bytes: a raw SHA-256 sum gives 32, while the same sum stored as hex
  // text would give 64.
  auto recorded =
      s.select(std::string("SELECT version, description, success, length(checksum) AS n FROM ") +
               host::plugins::kMigrationTable + " ORDER BY version");
  ASSERT_EQ(recorded.size(), 11u);
  auto list = migrations();
  for (size_t i = 0; i < 11; ++i) {
    EXPECT_EQ(recorded[i]["version"], list[i].version);
    EXPECT_EQ(recorded[i]["description"], list[i].description);
    EXPECT_EQ(recorded[i]["success"], 1);
    EXPECT_EQ(recorded[i]["n"], 32);
  }

  // Columns in declaration order, later ones at the end.
  struct Table {
    const char* name;
    std::vector<std::string> columns;
  };
  // The lists are compared in order. SQLite appends a column added by ALTER TABLE, which is why
  // secondary_color comes after updated_at in teams but sits beside color in tournaments.
  const Table tables[] = {
      {"players",
       {"id", "nickname", "real_name", "country", "avatar", "steam_id", "team_id", "extra",
        "created_at", "updated_at"}},
      {"teams",
       {"id", "name", "tag", "country", "color", "logo", "extra", "created_at", "updated_at",
        "secondary_color", "secondary_logo"}},
      {"tournaments",
       {"id", "name", "short_code", "color", "secondary_color", "logo", "start_date", "end_date",
        "prize_pool", "organizer", "country", "city", "venue", "extra", "created_at", "updated_at",
        "format", "bracket", "team_ids"}},
      {"matches",
       {"id", "tournament_id", "team_a_id", "team_b_id", "format", "vetos", "score_a", "score_b",
        "scheduled_at", "started_at", "ended_at", "extra", "created_at", "updated_at", "stage_id",
        "group_id", "round_id", "match_number", "bracket_match_id"}},
      {"huds",
       {"id", "slug", "name", "version", "author", "description", "primary_color", "entry", "tags",
        "size", "installed_at", "updated_at"}},
      {"coaches", {"id", "name", "steam_id", "created_at"}},
  };
  for (const auto& t : tables)
    EXPECT_EQ(s.names(std::string("SELECT name FROM pragma_table_info('") + t.name + "')"),
              t.columns)
        << t.name;
}

TEST(Migrations, VersionTwoDatabaseIsUpgradedWithTheColourRewrite) {
  TempDir tmp;
  {
    // The inner scope closes this session before the next one opens the same file. It leaves a
    // database with versions 1 and 2 applied, so nine migrations remain for the second load.
    Session old(tmp.path(), first(2));
    ASSERT_TRUE(old.load().ok());
    old.exec(
        "INSERT INTO teams (id, name, color, created_at, updated_at) VALUES ($1, $2, $3, 1, 1)",
        {"t1", "Old", "#112233"});
  }
  Session s(tmp.path(), migrations());
  ASSERT_TRUE(s.load().ok());
  // The old team was stored without a secondary colour and now shows its own color, #112233,
  // rather than the column default.
  EXPECT_EQ(s.select("SELECT secondary_color, secondary_logo FROM teams WHERE id = 't1'"),
            Json::parse(R"([{"secondary_color":"#112233","secondary_logo":null}])"));
  // The rewrite ran once: a team inserted now keeps the column default.
  s.exec(
      "INSERT INTO teams (id, name, color, created_at, updated_at) VALUES ('t2', 'New', '#445566', "
      "2, 2)");
  EXPECT_EQ(s.select("SELECT secondary_color FROM teams WHERE id = 't2'"),
            Json::parse(R"([{"secondary_color":"#ec4899"}])"));
  // Two rows from the first session and nine from the second: a version recorded twice or skipped
  // would change the count.
  EXPECT_EQ(
      s.select(std::string("SELECT COUNT(*) AS n FROM ") + host::plugins::kMigrationTable)[0]["n"],
      11);
}

TEST(Migrations, RowsFromBeforeLaterColumnsReadTheirDefaults) {
  TempDir tmp;
  {
    // Only versions 10 and 11 are still to come, so both rows below exist before the last columns
    // are added.
    Session old(tmp.path(), first(9));
    ASSERT_TRUE(old.load().ok());
    old.exec(
        "INSERT INTO tournaments (id, name, created_at, updated_at) VALUES ('tn', 'Cup', 1, 1)");
    old.exec(
        "INSERT INTO matches (id, team_a_id, team_b_id, created_at, updated_at) VALUES ('m', 'a', "
        "'b', 1, 1)");
  }
  Session s(tmp.path(), migrations());
  ASSERT_TRUE(s.load().ok());
  // The text columns read as an empty string or an empty JSON list, not null, whereas the added
  // match columns below read as null.
  EXPECT_EQ(s.select("SELECT team_ids, format, bracket FROM tournaments"),
            Json::parse(R"([{"team_ids":"[]","format":"","bracket":""}])"));
  EXPECT_EQ(
      s.select("SELECT stage_id, group_id, round_id, match_number, bracket_match_id FROM matches"),
      Json::parse(
          R"([{"stage_id":null,"group_id":null,"round_id":null,"match_number":null,"bracket_match_id":null}])"));
}

TEST(Migrations, BookkeepingThatDoesNotMatchTheListFailsTheLoad) {
  // A case can alter the stored database, the list used for the second load, or both; the error
  // must name the version at fault.
  struct Case {
    const char* name;
    std::function<void(Session&)> tamper;  // applied to a fully migrated database
    std::function<std::vector<Migration>()> list;
    const char* error_part;
  };
  const Case cases[] = {
      {"unknown version recorded",
       [](Session& s) {
         s.exec(std::string("INSERT INTO ") + host::plugins::kMigrationTable +
                " (version, description, success, checksum, execution_time) VALUES (12, 'future', "
                "1, x'00', 0)");
       },
       [] { return migrations(); }, "migration 12"},
      {"changed checksum", [](Session&) {},
       [] {
         auto l = migrations();
         // Index 4 is version 5. One trailing space leaves the SQL's meaning alone but changes its
         // checksum, which is enough to refuse the load.
         l[4].sql += " ";
         return l;
       },
       "migration 5"},
      {"failed migration recorded",
       [](Session& s) {
         s.exec(std::string("UPDATE ") + host::plugins::kMigrationTable +
                " SET success = 0 WHERE version = 7");
       },
       [] { return migrations(); }, "migration 7"},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    {
      Session s(tmp.path(), migrations());
      ASSERT_TRUE(s.load().ok());
      c.tamper(s);
    }
    // The first session is closed by now, so a new service meets the altered state as a later
    // program start would.
    Session s(tmp.path(), c.list());
    auto r = s.load();
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_THAT(r.error(), HasSubstr(c.error_part)) << c.name;
    // The failed load hands out no database.
    auto q = call_sync(s.service, "select", {{"db", kDatabaseUrl}, {"query", "SELECT 1"}});
    EXPECT_FALSE(q.ok()) << c.name;
  }
}

TEST(Migrations, LoadingAgainAppliesNothing) {
  TempDir tmp;
  const std::string bookkeeping =
      std::string("SELECT * FROM ") + host::plugins::kMigrationTable + " ORDER BY version";
  Json before;
  {
    Session s(tmp.path(), migrations());
    ASSERT_TRUE(s.load().ok());
    // All columns are kept, execution_time among them, so a migration that ran again and was
    // recorded anew would be likely to show even under the same version.
    before = s.select(bookkeeping);
    // total_changes() counts the rows changed on the current connection since it was opened, so an
    // equal count after the second load means that load wrote no rows.
    auto changes = s.select("SELECT total_changes() AS n")[0]["n"];
    ASSERT_TRUE(s.load().ok());
    EXPECT_EQ(s.select("SELECT total_changes() AS n")[0]["n"], changes);
  }
  Session later(tmp.path(), migrations());
  ASSERT_TRUE(later.load().ok());
  // A new connection starts counting at zero; still reading 0 after the load shows that opening an
  // up-to-date database changes no rows.
  EXPECT_EQ(later.select("SELECT total_changes() AS n")[0]["n"], 0);
  EXPECT_EQ(later.select(bookkeeping), before);
}

TEST(Migrations, AFailingMigrationRollsBackAndKeepsTheEarlierOnes) {
  TempDir tmp;
  auto list = migrations();
  // The first statement works and the second fails, so the test can tell whether the first one's
  // table is undone along with the failure.
  list.push_back({12, "broken", "CREATE TABLE extra_t (x TEXT); INSERT INTO nowhere VALUES (1);"});
  Session s(tmp.path(), list);
  auto r = s.load();
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error(), HasSubstr("migration 12"));
  EXPECT_THAT(r.error(), HasSubstr("no such table: nowhere"));
  Session check(tmp.path(), migrations());
  // This load also proves that version 12 was not recorded: with the normal list, a row for an
  // unknown version is refused, as the bookkeeping test shows.
  ASSERT_TRUE(check.load().ok());
  EXPECT_TRUE(check.select("SELECT name FROM sqlite_master WHERE name = 'extra_t'").empty());
  EXPECT_EQ(check.select(std::string("SELECT MAX(version) AS v FROM ") +
                         host::plugins::kMigrationTable)[0]["v"],
            11);
}

}  // namespace
}  // namespace mokrel
