-- The site's settings the pages read (whether the LOGIC PLUGS tab may show, who
-- sees a rack slot's controls): one row per setting changed from its default,
-- the value as JSON text. Everyone reads them; only the owner role changes them.
CREATE TABLE IF NOT EXISTS site_settings (
    key TEXT PRIMARY KEY, value TEXT NOT NULL, changed_at TEXT NOT NULL);
