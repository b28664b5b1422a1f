/*
 * Exercises the SQL operations against real SQLite files in a temporary folder. The fixture loads
 * sqlite:t.db before each test, then call sends an operation through the service's worker and
 * hands back its answer, and exec shortens that for statements expected to succeed. The tests
 * cover parameter binding, reported counts, error texts, batch rollback, native access, URL checks
 * and closing. The last two call the service directly with callbacks, because they need calls that
 * are still pending.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <thread>
#include <vector>

#include "plugins/common/test_util.hpp"
#include "plugins/sql/sql_service.hpp"
#include "test_support.hpp"

namespace host::plugins {
namespace {

using plugin_testing::call_sync;
using ::testing::HasSubstr;

// tmp is declared before service, so the service is destroyed first and its connections are closed
// before the folder goes away. The second service argument is an empty migration set, so load only
// opens the file here.
struct SqlFixture : ::testing::Test {
  mokrel::testing::TempDir tmp;
  SqlService service{[this] { return std::optional(tmp.path() / "app"); }, {}};
  Result<Json> call(const std::string& op, Json args) {
    return call_sync(service, op, std::move(args));
  }
  Json exec(const std::string& q, Json values = Json::array()) {
    // The check is not fatal: a failed statement is reported with its text and gives null, which
    // then fails the caller's own comparison.
    auto r = call("execute", {{"db", "sqlite:t.db"}, {"query", q}, {"values", values}});
    EXPECT_TRUE(r.ok()) << q << ": " << (r.ok() ? "" : r.error());
    return r.ok() ? *r : Json();
  }
  // A fatal failure here makes gtest skip the test body, so tests can count on t.db being open.
  void SetUp() override { ASSERT_TRUE(call("load", {{"db", "sqlite:t.db"}}).ok()); }
};

TEST_F(SqlFixture, ParametersBindByTheirNumber) {
  struct Case {
    const char* query;
    Json values;
    Json expected;  // first row
  };
  // SQLite numbers $ names in order of first appearance, so binding by position would give a = "x"
  // in the first case and c = 0 in the fourth. Plain ? marks have no number in the text and take
  // the values in order.
  const Case cases[] = {
      {"SELECT $2 AS a, $1 AS b", {"x", "y"}, {{"a", "y"}, {"b", "x"}}},
      {"SELECT $1 AS a, $1 || $1 AS b", {"z"}, {{"a", "z"}, {"b", "zz"}}},
      {"SELECT ? AS a, ? AS b", {1, 2}, {{"a", 1}, {"b", 2}}},
      {"SELECT $3 AS c", {0, 0, "third"}, {{"c", "third"}}},
      // Flags become 0/1; structured values are stored as their JSON text; null stays null.
      {"SELECT $1 AS t, $2 AS f, $3 AS o, $4 AS n, $5 AS d",
       {true, false, Json{{"k", 1}}, nullptr, 1.5},
       {{"t", 1}, {"f", 0}, {"o", "{\"k\":1}"}, {"n", nullptr}, {"d", 1.5}}},
  };
  for (const auto& c : cases) {
    auto r = call("select", {{"db", "sqlite:t.db"}, {"query", c.query}, {"values", c.values}});
    ASSERT_TRUE(r.ok()) << c.query << ": " << r.error();
    ASSERT_EQ(r->size(), 1u) << c.query;
    EXPECT_EQ((*r)[0], c.expected) << c.query;
  }
}

// Both calls pass one value. The first lacks a value for $2; the second has enough values, but
// :name carries no number to pick one by, so the refusal must come from the name.
TEST_F(SqlFixture, ParameterMistakesAreRefused) {
  auto missing =
      call("select", {{"db", "sqlite:t.db"}, {"query", "SELECT $1, $2"}, {"values", {1}}});
  ASSERT_FALSE(missing.ok());
  EXPECT_THAT(missing.error(), HasSubstr("$2"));
  auto named = call("select", {{"db", "sqlite:t.db"}, {"query", "SELECT :name"}, {"values", {1}}});
  ASSERT_FALSE(named.ok());
  EXPECT_THAT(named.error(), HasSubstr(":name"));
}

// Counts add up over the statements of one call: the insert of 'd' and its delete give 1 + 1 = 2,
// and both read the same $1. The two rows inserted first remain, with ids 1 and 2.
TEST_F(SqlFixture, ExecuteReportsRowsAndLastInsertId) {
  exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
  EXPECT_EQ(exec("INSERT INTO t (v) VALUES ($1), ($2)", {"a", "b"}),
            (Json{{"rowsAffected", 2}, {"lastInsertId", 2}}));
  EXPECT_EQ(exec("UPDATE t SET v = 'c'")["rowsAffected"], 2);
  // Several statements in one call run in order.
  EXPECT_EQ(
      exec("INSERT INTO t (v) VALUES ($1); DELETE FROM t WHERE v = $1", {"d"})["rowsAffected"], 2);
  // No values are passed, which a query without parameters allows. The blob x'0102' comes back as
  // the list of its bytes, [1,2].
  auto rows = call("select", {{"db", "sqlite:t.db"},
                              {"query", "SELECT id, v, x'0102' AS b FROM t ORDER BY id"}});
  ASSERT_TRUE(rows.ok());
  EXPECT_EQ(*rows, Json::parse(R"([{"id":1,"v":"c","b":[1,2]},{"id":2,"v":"c","b":[1,2]}])"));
}

// Texts are compared whole, so anything added around SQLite's message would fail. In the first
// case 'b' is a new id but steam_id '1' already belongs to 'a'.
TEST_F(SqlFixture, StatementErrorsComeBackAsSqliteText) {
  exec("CREATE TABLE coaches (id TEXT PRIMARY KEY, steam_id TEXT NOT NULL UNIQUE)");
  exec("INSERT INTO coaches VALUES ('a', '1')");
  struct Case {
    const char* query;
    const char* text;
  };
  const Case cases[] = {
      {"INSERT INTO coaches VALUES ('b', '1')", "UNIQUE constraint failed: coaches.steam_id"},
      {"INSERT INTO coaches VALUES ('c', NULL)", "NOT NULL constraint failed: coaches.steam_id"},
      {"SELEC 1", "near \"SELEC\": syntax error"},
      {"SELECT * FROM nowhere", "no such table: nowhere"},
  };
  for (const auto& c : cases) {
    auto r = call("execute", {{"db", "sqlite:t.db"}, {"query", c.query}});
    ASSERT_FALSE(r.ok()) << c.query;
    EXPECT_EQ(r.error(), c.text);
  }
}

TEST_F(SqlFixture, BatchRunsInOneTransactionAndAFailureUndoesAll) {
  exec("CREATE TABLE t (id TEXT PRIMARY KEY, n INTEGER NOT NULL)");
  auto batch = [&](Json statements) {
    return call("batch", {{"db", "sqlite:t.db"}, {"statements", statements}});
  };
  auto count = [&] {
    return (
        *call("select", {{"db", "sqlite:t.db"}, {"query", "SELECT count(*) AS c FROM t"}}))[0]["c"];
  };

  auto done = batch({{{"query", "INSERT INTO t VALUES ($1, $2)"}, {"values", {"a", 1}}},
                     {{"query", "INSERT INTO t VALUES ($1, $2)"}, {"values", {"b", 2}}},
                     {{"query", "UPDATE t SET n = n + 1"}}});
  ASSERT_TRUE(done.ok()) << done.error();
  // The table has a text key, so lastInsertId is SQLite's hidden rowid: 1, then 2. The update
  // inserts nothing and still reports 2 from the insert before it, with both rows affected.
  EXPECT_EQ(*done,
            Json::parse(R"([{"rowsAffected":1,"lastInsertId":1},{"rowsAffected":1,"lastInsertId":2},
                                   {"rowsAffected":2,"lastInsertId":2}])"));

  struct Case {
    const char* what;
    Json statements;
    const char* error;
  };
  // The table holds 'a' and 'b' before each case. Several lists start with a DELETE that succeeds,
  // so without the rollback the count would be 0 or 1 rather than 2; in the first case a kept 'c'
  // would make it 3. Indexes in the errors count from 0, so the second statement is 1.
  const Case cases[] = {
      {"a constraint in the middle",
       {{{"query", "INSERT INTO t VALUES ('c', 3)"}},
        {{"query", "INSERT INTO t VALUES ('a', 9)"}},
        {{"query", "INSERT INTO t VALUES ('d', 4)"}}},
       "batch statement 1: UNIQUE constraint failed: t.id"},
      {"a missing value at the end",
       {{{"query", "DELETE FROM t"}},
        {{"query", "INSERT INTO t VALUES ($1, $2)"}, {"values", {"e"}}}},
       "batch statement 1: no value given for parameter $2 (1 values given)"},
      {"a syntax error after two that ran",
       {{{"query", "DELETE FROM t"}},
        {{"query", "INSERT INTO t VALUES ('f', 6)"}},
        {{"query", "INSERT t"}}},
       "batch statement 2: near \"t\": syntax error"},
      {"a statement that is not text",
       {{{"query", "DELETE FROM t"}}, {{"query", 7}}},
       "batch statement 1: query must be text"},
      {"no list", Json::object(), "the batch's statements must be a list"},
  };
  for (const auto& c : cases) {
    auto r = batch(c.statements);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
    EXPECT_EQ(count(), 2) << c.what << ": the batch left rows changed";
  }

  // Inside a transaction the page holds, a failed batch undoes only itself.
  exec("BEGIN");
  exec("INSERT INTO t VALUES ('p', 0)");
  // The second 'q' breaks the primary key, so the savepoint takes back the first one too, while
  // 'p' stays pending in the outer transaction.
  EXPECT_FALSE(batch({{{"query", "INSERT INTO t VALUES ('q', 0)"}},
                      {{"query", "INSERT INTO t VALUES ('q', 0)"}}})
                   .ok());
  ASSERT_TRUE(batch({{{"query", "INSERT INTO t VALUES ('r', 0)"}}}).ok());
  exec("COMMIT");
  // 'a' and 'b' from before plus 'p' and 'r' from this transaction make 4.
  EXPECT_EQ(count(), 4);
}

TEST_F(SqlFixture, TheProgramsOwnStatementsRunOnTheDatabaseThePageUses) {
  exec("CREATE TABLE t (id TEXT PRIMARY KEY)");
  // The function runs on the worker with the open connection itself, and what it returns becomes
  // the answer of with_database.
  auto r = service.with_database("sqlite:t.db", [](SqlDatabase& db) -> Result<Json> {
    if (auto e = db.execute("INSERT INTO t VALUES ($1)", {"native"}); !e)
      return std::move(e).take_error();
    return db.select("SELECT id FROM t", Json::array());
  });
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, Json::parse(R"([{"id":"native"}])"));
  // The page's delete finds the row that native code inserted, so both work on the same database.
  EXPECT_EQ(exec("DELETE FROM t")["rowsAffected"], 1);

  // A database the page has not loaded yet is loaded first; a bad name is refused as for the page.
  auto fresh = service.with_database("sqlite:other.db", [](SqlDatabase& db) {
    return db.select("SELECT 1 AS one", Json::array());
  });
  ASSERT_TRUE(fresh.ok()) << fresh.error();
  EXPECT_EQ(*fresh, Json::parse(R"([{"one":1}])"));
  // The load inside with_database fails in resolve, so the function is not run and its true is not
  // returned.
  auto refused = service.with_database("sqlite:../x.db",
                                       [](SqlDatabase&) -> Result<Json> { return Json(true); });
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error(), HasSubstr("must name a file in the app data folder"));
}

TEST_F(SqlFixture, DatabaseUrlsStayInTheDataFolder) {
  // In turn: a parent folder, an absolute path, an empty name, a subfolder, another scheme and no
  // scheme at all.
  for (const char* url :
       {"sqlite:../x.db", "sqlite:/tmp/x.db", "sqlite:", "sqlite:a/b.db", "mysql:x", "x.db"}) {
    auto r = call("load", {{"db", url}});
    EXPECT_FALSE(r.ok()) << url;
  }
  EXPECT_TRUE(std::filesystem::exists(tmp.path() / "app" / "t.db"));
  // The folder was made by the load in SetUp. Masking with perms::all (0777) leaves the plain
  // permission bits, which must be exactly 0700.
  auto folder = std::filesystem::status(tmp.path() / "app").permissions();
  EXPECT_EQ(folder & std::filesystem::perms::all, std::filesystem::perms::owner_all);
}

// close answers true because the database was open. The URL then has no connection until another
// load, after which select works again.
TEST_F(SqlFixture, CallsAfterCloseAreRefused) {
  EXPECT_EQ(*call("close", {{"db", "sqlite:t.db"}}), true);
  auto r = call("select", {{"db", "sqlite:t.db"}, {"query", "SELECT 1"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "database sqlite:t.db is not loaded");
  EXPECT_TRUE(call("load", {{"db", "sqlite:t.db"}}).ok());
  EXPECT_TRUE(call("select", {{"db", "sqlite:t.db"}, {"query", "SELECT 1"}}).ok());
}

// Six threads submit 50 inserts each. Each insert stores how many rows its thread already has, so
// n runs from 0 to 49 per thread if no two inserts overlap.
TEST_F(SqlFixture, ConcurrentCallsRunOneAtATimeInArrivalOrder) {
  exec("CREATE TABLE log (seq INTEGER PRIMARY KEY, who INTEGER, n INTEGER)");
  constexpr int kThreads = 6, kCalls = 50;
  std::mutex mu;
  std::vector<std::pair<int, int>> submitted, answered;
  std::atomic<int> failures{0}, pending{kThreads * kCalls};
  std::promise<void> all_done;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        // Held across service.call too, so the recorded order equals the queue order. The callback
        // takes the same mutex on the worker, which cannot deadlock because call posts the job and
        // returns without waiting for it.
        std::lock_guard lock(mu);  // submission order is recorded with the submission itself
        submitted.emplace_back(t, i);
        service.call(
            "execute",
            {{"db", "sqlite:t.db"},
             {"query", "INSERT INTO log (who, n) SELECT $1, COUNT(*) FROM log WHERE who = $1"},
             {"values", {t}}},
            [&, t, i](Result<Json> r) {
              if (!r.ok()) ++failures;
              {
                std::lock_guard lock2(mu);
                answered.emplace_back(t, i);
              }
              // Counted after the lock is released: the last of the 300 callbacks wakes the test,
              // which then reads answered without locking.
              if (--pending == 0) all_done.set_value();
            });
      }
    });
  }
  for (auto& th : threads) th.join();
  all_done.get_future().wait();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(answered, submitted);
  // Lists the threads that break the rule, with $1 = 50: a thread is fine with 50 rows and a
  // highest n of 49, so an empty result is the pass.
  auto bad =
      call("select",
           {{"db", "sqlite:t.db"},
            {"query", "SELECT who FROM log GROUP BY who HAVING COUNT(*) != $1 OR MAX(n) != $1 - 1"},
            {"values", {kCalls}}});
  ASSERT_TRUE(bad.ok());
  EXPECT_TRUE(bad->empty());
}

// Another process (the sidecar) holding a write transaction on the same file makes a call wait
// for the lock rather than fail.
TEST_F(SqlFixture, AnotherConnectionsWriteTransactionDoesNotFailACall) {
  // The test itself plays the other process, through a second raw connection to the file that
  // SetUp created.
  exec("CREATE TABLE t (v TEXT)");
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((tmp.path() / "app" / "t.db").c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock at once and keeps it until the COMMIT below.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO t VALUES ('sidecar');", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  std::promise<Result<Json>> answer;
  service.call("execute", {{"db", "sqlite:t.db"}, {"query", "INSERT INTO t VALUES ('page')"}},
               [&](Result<Json> r) { answer.set_value(std::move(r)); });
  auto f = answer.get_future();
  // While the other connection holds the write lock, the call waits.
  EXPECT_EQ(f.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  ASSERT_EQ(sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
  auto r = f.get();
  ASSERT_TRUE(r.ok()) << r.error();
  // Readers of the other connection are not blocked by the plugin's writes either (WAL).
  auto rows = call("select", {{"db", "sqlite:t.db"}, {"query", "SELECT v FROM t ORDER BY rowid"}});
  // The page's insert had to wait for the commit, so its row comes second.
  EXPECT_EQ(*rows, Json::parse(R"([{"v":"sidecar"},{"v":"page"}])"));
  sqlite3_close(other);
}

}  // namespace
}  // namespace host::plugins
