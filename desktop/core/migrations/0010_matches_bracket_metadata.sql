ALTER TABLE matches ADD COLUMN stage_id INTEGER;
ALTER TABLE matches ADD COLUMN group_id INTEGER;
ALTER TABLE matches ADD COLUMN round_id INTEGER;
ALTER TABLE matches ADD COLUMN match_number INTEGER;
ALTER TABLE matches ADD COLUMN bracket_match_id INTEGER;
CREATE INDEX IF NOT EXISTS idx_matches_bracket ON matches(tournament_id, bracket_match_id);
