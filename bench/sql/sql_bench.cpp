// The SQL plugin core on mokrel.db: a select of 10,000 players rows serialised as the reply
// text the page receives, and 10,000 inserts in one transaction, each a separate call through
// the plugin's worker as the page makes them.
#include <benchmark/benchmark.h>

#include <string>

#include "core/migrations.hpp"
#include "plugins/common/test_util.hpp"
#include "plugins/sql/sql_service.hpp"
#include "test_support.hpp"

namespace {

using host::Json;
using host::plugins::SqlService;
using host::plugins::plugin_testing::call_sync;
using mokrel::testing::TempDir;

// Measures the SQL service through the same synchronous "load", "execute" and "select" calls for
// each case, on a database in a temporary directory. Db opens it with the migrations, fill adds
// the players, and the two select benchmarks run the same query, so the gap between them is
// roughly the cost of turning the rows into text. The insert benchmark starts from a new database
// in each round.
constexpr int kRows = 10000;
const char* kInsert =
    "INSERT INTO players (id, nickname, real_name, country, avatar, steam_id, team_id, extra, "
    "created_at, "
    "updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)";

// The values stand in the order of kInsert's $1 to $10. The id's last group stays 12 digits long
// for every row: row 42 ends in 100000000042.
Json player(int i) {
  return Json::array({"0193c7a2-0000-7000-8000-" + std::to_string(100000000000 + i),
                      "player" + std::to_string(i), "Real Name " + std::to_string(i), "ua",
                      "avatars/0193c7a2.png", std::to_string(76561198000000000LL + i),
                      "0193c7a2-team", "", 1734200000000LL + i, 1734200000000LL + i});
}

struct Db {
  TempDir tmp;
  // The callback reads tmp through this, so tmp is declared first and a Db must stay where it was
  // built.
  SqlService service{[this] { return std::optional(tmp.path()); }, mokrel::migration_sets()};
  Db() { (void)call_sync(service, "load", {{"db", mokrel::kDatabaseUrl}}); }
  mokrel::Result<Json> exec(const std::string& q, Json v = Json::array()) {
    return call_sync(service, "execute",
                     {{"db", mokrel::kDatabaseUrl}, {"query", q}, {"values", std::move(v)}});
  }
};

void fill(Db& db) {
  (void)db.exec("BEGIN");
  // Inside one transaction, so the rows are not committed one by one.
  for (int i = 0; i < kRows; ++i) (void)db.exec(kInsert, player(i));
  (void)db.exec("COMMIT");
}

// The rows as JSON values, without the reply text.
void BM_SelectPlayersRows(benchmark::State& state) {
  Db db;
  fill(db);
  for (auto _ : state) {
    auto rows = call_sync(db.service, "select",
                          {{"db", mokrel::kDatabaseUrl},
                           {"query", "SELECT * FROM players ORDER BY nickname COLLATE NOCASE"},
                           {"values", Json::array()}});
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_SelectPlayersRows)->Unit(benchmark::kMillisecond);

void BM_SelectPlayersReply(benchmark::State& state) {
  Db db;
  fill(db);
  size_t bytes = 0;
  for (auto _ : state) {
    auto rows = call_sync(db.service, "select",
                          {{"db", mokrel::kDatabaseUrl},
                           {"query", "SELECT * FROM players ORDER BY nickname COLLATE NOCASE"},
                           {"values", Json::array()}});
    // Invalid UTF-8 in a value is replaced; the default handler would throw.
    std::string reply = rows->dump(-1, ' ', false, Json::error_handler_t::replace);
    bytes = reply.size();
    benchmark::DoNotOptimize(reply);
  }
  state.counters["rows"] = kRows;
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SelectPlayersReply)->Unit(benchmark::kMillisecond);

void BM_InsertPlayersInOneTransaction(benchmark::State& state) {
  for (auto _ : state) {
    // Setting up the database is not timed. It has to be new each round because player gives the
    // same ids again.
    state.PauseTiming();
    Db db;
    state.ResumeTiming();
    (void)db.exec("BEGIN");
    for (int i = 0; i < kRows; ++i) (void)db.exec(kInsert, player(i));
    (void)db.exec("COMMIT");
  }
  state.counters["rows"] = kRows;
}
BENCHMARK(BM_InsertPlayersInOneTransaction)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
