-- What each stored list weighs, so an account's share can be bounded in bytes.
ALTER TABLE controls ADD COLUMN bytes INTEGER NOT NULL DEFAULT 0;
UPDATE controls SET bytes = length(CAST(params AS BLOB));
ALTER TABLE teachings ADD COLUMN bytes INTEGER NOT NULL DEFAULT 0;
UPDATE teachings SET bytes = length(CAST(value AS BLOB));
-- When each reset link was made (ms), so an account's oldest links go first.
ALTER TABLE password_resets ADD COLUMN made_at INTEGER NOT NULL DEFAULT 0;
CREATE INDEX IF NOT EXISTS password_resets_by_user ON password_resets(user_id);

-- Password guesses per account and per address, seen by every service process (times in ms).
CREATE TABLE IF NOT EXISTS sign_in_guesses (
    key TEXT PRIMARY KEY, failures INTEGER NOT NULL, last_at INTEGER NOT NULL, wait_until INTEGER NOT NULL);

-- The demo account's password is published: it must not keep the owner role.
UPDATE users SET owner = 0 WHERE email = 'demo@tarvel.local';
