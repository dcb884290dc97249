-- First/last sighting and content hash of findings and observations, kept by
-- the temporal change engine.

ALTER TABLE findings ADD COLUMN first_seen_utc TEXT;
ALTER TABLE findings ADD COLUMN last_seen_utc TEXT;
ALTER TABLE findings ADD COLUMN observation_hash TEXT;
ALTER TABLE run_observations ADD COLUMN observable_value TEXT;
ALTER TABLE run_observations ADD COLUMN observation_hash TEXT;
