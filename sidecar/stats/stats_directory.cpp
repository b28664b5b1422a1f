/*
 * Takes a snapshot of the known players and of the active match with its two teams from the
 * program's SQLite database, which it opens read only. The settings file names the active match,
 * and that id leads to the match row and from there to the team rows. Without a usable database or
 * players table there is no result at all; trouble further on still returns the players. The match
 * id and match are filled in last, so a non-empty id means that both teams were found.
 */
#include "stats/stats_directory.hpp"

#include <sqlite3.h>

#include <memory>

#include "platform/stored_file.hpp"

namespace tavrel {

namespace {

struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StmtCloser {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;
using Stmt = std::unique_ptr<sqlite3_stmt, StmtCloser>;

Stmt prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) return nullptr;
  return Stmt(s);
}
// Copies the column at once, because SQLite's pointer is good only until the next step, reset or
// finalize. NULL becomes an empty string.
std::string text(sqlite3_stmt* s, int col) {
  auto* t = sqlite3_column_text(s, col);
  return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
}

std::string active_match_id(const std::filesystem::path& settings_path) {
  // The program's file, read only: what is not a regular file under its cap is the program's
  // to set aside; no active match meanwhile.
  auto j = mokrel::platform::read_stored_json(settings_path, mokrel::platform::kStoreFileCap);
  if (!j || !j->is_object()) return "";
  auto id = j->find("activeMatchId");
  return id != j->end() && id->is_string() ? id->get<std::string>() : "";
}

}  // namespace

std::optional<StatsDirectory> read_stats_directory(const std::filesystem::path& db_path,
                                                   const std::filesystem::path& settings_path) {
  std::error_code ec;
  if (db_path.empty() || !std::filesystem::is_regular_file(db_path, ec)) return std::nullopt;
  sqlite3* raw = nullptr;
  if (sqlite3_open_v2(db_path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails, and it must be closed too;
    // closing null does nothing.
    sqlite3_close(raw);
    return std::nullopt;
  }
  // Declared before the statements, so they are finalized first; sqlite3_close refuses a
  // connection with open statements.
  Db db(raw);
  // Waits up to half a second for a lock held by another connection before a query fails.
  sqlite3_busy_timeout(db.get(), 500);
  StatsDirectory dir;
  auto players = prepare(
      db.get(), "SELECT steam_id, nickname, avatar, team_id FROM players WHERE steam_id <> ''");
  if (!players) return std::nullopt;
  while (sqlite3_step(players.get()) == SQLITE_ROW)
    dir.players[text(players.get(), 0)] = {text(players.get(), 1), text(players.get(), 2),
                                           text(players.get(), 3)};

  std::string match_id = active_match_id(settings_path);
  if (match_id.empty()) return dir;
  auto match = prepare(db.get(), "SELECT team_a_id, team_b_id, format FROM matches WHERE id = ?1");
  if (!match) return dir;
  sqlite3_bind_text(match.get(), 1, match_id.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(match.get()) != SQLITE_ROW) return dir;
  std::string ids[2] = {text(match.get(), 0), text(match.get(), 1)};
  std::string format = text(match.get(), 2);
  auto team = prepare(db.get(), "SELECT name, tag, color, logo FROM teams WHERE id = ?1");
  if (!team) return dir;
  Json sides[2];
  for (int i = 0; i < 2; ++i) {
    // The statement is reused for the second team, and SQLite refuses new bindings on a stepped
    // statement until it is reset.
    sqlite3_reset(team.get());
    sqlite3_bind_text(team.get(), 1, ids[i].c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(team.get()) != SQLITE_ROW) return dir;  // a team of the match is gone
    StatsTeamInfo t{ids[i], text(team.get(), 0), text(team.get(), 1), text(team.get(), 2),
                    text(team.get(), 3)};
    if (t.color.empty()) t.color = "#888";
    sides[i] = {{"id", t.key},
                {"name", t.name},
                {"tag", t.tag},
                {"logo", t.logo.empty() ? Json(nullptr) : Json(t.logo)}};
    dir.teams.push_back(std::move(t));
  }
  if (ids[0] == ids[1]) {  // a bye is no match to record against
    dir.teams.clear();
    return dir;
  }
  dir.match_id = match_id;
  dir.match = {{"teamA", sides[0]}, {"teamB", sides[1]}, {"format", format}};
  return dir;
}

}  // namespace tavrel
