-- The tables as the service first made them; a data file of that time already
-- has them, so each is made only where it is missing.
CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS users (
    id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE, password_hash TEXT NOT NULL,
    owner INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, last_sign_in_at TEXT);
CREATE TABLE IF NOT EXISTS sessions (
    id TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    refresh_hash TEXT UNIQUE, created_at TEXT NOT NULL, refreshed_at TEXT, expires_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS sessions_by_user ON sessions(user_id);
CREATE TABLE IF NOT EXISTS analyses (
    id TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    created_at TEXT NOT NULL, question TEXT NOT NULL, title TEXT, chain TEXT);
CREATE INDEX IF NOT EXISTS analyses_by_user ON analyses(user_id, created_at);
CREATE TABLE IF NOT EXISTS plugins (
    id TEXT PRIMARY KEY, name TEXT NOT NULL, manufacturer TEXT, scan_names TEXT NOT NULL,
    supported INTEGER NOT NULL, effect TEXT);
CREATE TABLE IF NOT EXISTS controls (
    scope TEXT NOT NULL, key TEXT NOT NULL, name TEXT NOT NULL, manufacturer TEXT NOT NULL,
    params TEXT NOT NULL, seen_at TEXT NOT NULL, PRIMARY KEY (scope, key));
CREATE TABLE IF NOT EXISTS teachings (
    scope TEXT NOT NULL, plugin TEXT NOT NULL, kind TEXT NOT NULL, subject TEXT NOT NULL,
    value TEXT NOT NULL, taught_at TEXT NOT NULL, PRIMARY KEY (scope, plugin, kind, subject));
CREATE TABLE IF NOT EXISTS password_resets (
    token_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    expires_at INTEGER NOT NULL);
