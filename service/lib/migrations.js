'use strict';
// The tables as numbered SQL files ("001-tables.sql", …), applied in order and
// recorded in the database. Whatever is missing is applied in one transaction:
// a change that fails leaves the database exactly as it was.

const fs = require('node:fs');
const path = require('node:path');

const NAME = /^(\d{3})-[a-z0-9-]+\.sql$/;

function migrationFiles(dir) {
    return fs.readdirSync(dir).filter((f) => NAME.test(f)).sort();
}

// db: a store database; dir: its dialect's folder. Answers the names applied now.
async function migrate(db, dir) {
    const files = migrationFiles(dir);
    return db.transaction(async (tx) => {
        // Services starting together take turns; the later one finds nothing to do.
        await tx.lockSchema();
        await tx.script(db.migrationsTableSql || 'CREATE TABLE IF NOT EXISTS schema_migrations (version TEXT PRIMARY KEY, applied_at TEXT NOT NULL)');
        const done = new Set((await tx.run('SELECT version FROM schema_migrations')).rows.map((r) => String(r.version)));
        const unknown = [...done].filter((v) => !files.includes(v));
        if (unknown.length) {
            throw new Error(`the database was changed by a newer version of this service (${unknown.join(', ')}); run that version`);
        }
        const pending = files.filter((f) => !done.has(f));
        for (const file of pending) {
            try {
                await tx.script(fs.readFileSync(path.join(dir, file), 'utf8'));
            } catch (err) {
                throw new Error(`the database change ${file} failed (${err.message}); nothing was changed`);
            }
            await tx.run('INSERT INTO schema_migrations (version, applied_at) VALUES (?, ?)', [file, new Date().toISOString()]);
        }
        return pending;
    });
}

module.exports = { migrate, migrationFiles };
