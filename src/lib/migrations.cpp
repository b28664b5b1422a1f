#include "lib/migrations.hpp"

namespace mokrel {

std::vector<host::plugins::Migration> migrations() {
  return {
      {1, "create players table",
       "CREATE TABLE IF NOT EXISTS players ("
       "id TEXT PRIMARY KEY NOT NULL, "
       "nickname TEXT NOT NULL, "
       "real_name TEXT NOT NULL DEFAULT '', "
       "country TEXT NOT NULL DEFAULT '', "
       "avatar TEXT, "
       "steam_id TEXT NOT NULL DEFAULT '', "
       "team_id TEXT, "
       "extra TEXT NOT NULL DEFAULT '', "
       "created_at INTEGER NOT NULL, "
       "updated_at INTEGER NOT NULL);\n"
       "CREATE INDEX IF NOT EXISTS idx_players_team ON players(team_id);\n"
       "CREATE INDEX IF NOT EXISTS idx_players_steam ON players(steam_id);"},
      {2, "create teams table",
       "CREATE TABLE IF NOT EXISTS teams ("
       "id TEXT PRIMARY KEY NOT NULL, "
       "name TEXT NOT NULL, "
       "tag TEXT NOT NULL DEFAULT '', "
       "country TEXT NOT NULL DEFAULT '', "
       "color TEXT NOT NULL DEFAULT '#7c3aed', "
       "logo TEXT, "
       "extra TEXT NOT NULL DEFAULT '', "
       "created_at INTEGER NOT NULL, "
       "updated_at INTEGER NOT NULL);"},
      {3, "add team secondary_color and secondary_logo",
       "ALTER TABLE teams ADD COLUMN secondary_color TEXT NOT NULL DEFAULT '#ec4899';\n"
       "ALTER TABLE teams ADD COLUMN secondary_logo TEXT;"},
      {4, "normalize default secondary_color to primary",
       "UPDATE teams SET secondary_color = color WHERE secondary_color = '#ec4899';"},
      {5, "create tournaments table",
       "CREATE TABLE IF NOT EXISTS tournaments ("
       "id TEXT PRIMARY KEY NOT NULL, "
       "name TEXT NOT NULL, "
       "short_code TEXT NOT NULL DEFAULT '', "
       "color TEXT NOT NULL DEFAULT '#7c3aed', "
       "secondary_color TEXT NOT NULL DEFAULT '#7c3aed', "
       "logo TEXT, "
       "start_date INTEGER, "
       "end_date INTEGER, "
       "prize_pool TEXT NOT NULL DEFAULT '', "
       "organizer TEXT NOT NULL DEFAULT '', "
       "country TEXT NOT NULL DEFAULT '', "
       "city TEXT NOT NULL DEFAULT '', "
       "venue TEXT NOT NULL DEFAULT '', "
       "extra TEXT NOT NULL DEFAULT '', "
       "created_at INTEGER NOT NULL, "
       "updated_at INTEGER NOT NULL);"},
      {6, "create matches table",
       "CREATE TABLE IF NOT EXISTS matches ("
       "id TEXT PRIMARY KEY NOT NULL, "
       "tournament_id TEXT, "
       "team_a_id TEXT NOT NULL, "
       "team_b_id TEXT NOT NULL, "
       "format TEXT NOT NULL DEFAULT 'bo1', "
       "vetos TEXT NOT NULL DEFAULT '[]', "
       "score_a INTEGER NOT NULL DEFAULT 0, "
       "score_b INTEGER NOT NULL DEFAULT 0, "
       "scheduled_at INTEGER, "
       "started_at INTEGER, "
       "ended_at INTEGER, "
       "extra TEXT NOT NULL DEFAULT '', "
       "created_at INTEGER NOT NULL, "
       "updated_at INTEGER NOT NULL);\n"
       "CREATE INDEX IF NOT EXISTS idx_matches_tournament ON matches(tournament_id);\n"
       "CREATE INDEX IF NOT EXISTS idx_matches_team_a ON matches(team_a_id);\n"
       "CREATE INDEX IF NOT EXISTS idx_matches_team_b ON matches(team_b_id);"},
      {7, "create huds table",
       "CREATE TABLE IF NOT EXISTS huds ("
       "id TEXT PRIMARY KEY NOT NULL, "
       "slug TEXT NOT NULL UNIQUE, "
       "name TEXT NOT NULL, "
       "version TEXT NOT NULL DEFAULT '', "
       "author TEXT NOT NULL DEFAULT '', "
       "description TEXT NOT NULL DEFAULT '', "
       "primary_color TEXT NOT NULL DEFAULT '#c026d3', "
       "entry TEXT NOT NULL DEFAULT 'index.html', "
       "tags TEXT NOT NULL DEFAULT '[]', "
       "size INTEGER NOT NULL DEFAULT 0, "
       "installed_at INTEGER NOT NULL, "
       "updated_at INTEGER NOT NULL);\n"
       "CREATE INDEX IF NOT EXISTS idx_huds_slug ON huds(slug);"},
      {8, "create coaches table",
       "CREATE TABLE IF NOT EXISTS coaches ("
       "id TEXT PRIMARY KEY NOT NULL, "
       "name TEXT NOT NULL, "
       "steam_id TEXT NOT NULL UNIQUE, "
       "created_at INTEGER NOT NULL);\n"
       "CREATE INDEX IF NOT EXISTS idx_coaches_steam_id ON coaches(steam_id);"},
      {9, "tournaments format + bracket json",
       "ALTER TABLE tournaments ADD COLUMN format TEXT NOT NULL DEFAULT '';\n"
       "ALTER TABLE tournaments ADD COLUMN bracket TEXT NOT NULL DEFAULT '';"},
      {10, "matches bracket metadata",
       "ALTER TABLE matches ADD COLUMN stage_id INTEGER;\n"
       "ALTER TABLE matches ADD COLUMN group_id INTEGER;\n"
       "ALTER TABLE matches ADD COLUMN round_id INTEGER;\n"
       "ALTER TABLE matches ADD COLUMN match_number INTEGER;\n"
       "ALTER TABLE matches ADD COLUMN bracket_match_id INTEGER;\n"
       "CREATE INDEX IF NOT EXISTS idx_matches_bracket ON matches(tournament_id, bracket_match_id);"},
      {11, "tournament team roster",
       "ALTER TABLE tournaments ADD COLUMN team_ids TEXT NOT NULL DEFAULT '[]';"},
  };
}

host::plugins::MigrationSets migration_sets() { return {{kDatabaseUrl, migrations()}}; }

}  // namespace mokrel
