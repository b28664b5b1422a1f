ALTER TABLE teams ADD COLUMN secondary_color TEXT NOT NULL DEFAULT '#ec4899';
ALTER TABLE teams ADD COLUMN secondary_logo TEXT;
