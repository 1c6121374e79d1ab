-- Chains built per account and calendar month (UTC, "2025-06"): what a plan's
-- monthly limit counts. Kept apart from the saved chains, so deleting a chain
-- does not give a build back. A data file of a version that made it already
-- keeps its counts.
CREATE TABLE IF NOT EXISTS usage (
    user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE, month TEXT NOT NULL,
    chains INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (user_id, month));
