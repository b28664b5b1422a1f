CREATE TABLE IF NOT EXISTS players (id TEXT PRIMARY KEY NOT NULL, nickname TEXT NOT NULL, real_name TEXT NOT NULL DEFAULT '', country TEXT NOT NULL DEFAULT '', avatar TEXT, steam_id TEXT NOT NULL DEFAULT '', team_id TEXT, extra TEXT NOT NULL DEFAULT '', created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS idx_players_team ON players(team_id);
CREATE INDEX IF NOT EXISTS idx_players_steam ON players(steam_id);
