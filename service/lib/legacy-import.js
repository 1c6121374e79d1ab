'use strict';
// Carries a data file of the older JSON format (format 1: the whole data in
// one file) into the database, in one transaction, on the database's first
// start. The old file stays where it is, renamed, so nothing is lost either way.

const fs = require('node:fs');

function readLegacy(file) {
    let data;
    try {
        data = JSON.parse(fs.readFileSync(file, 'utf8'));
    } catch (err) {
        throw new Error(`the older data file ${file} is not valid JSON (${err.message}); move it away to start afresh`);
    }
    if (!data || data.format !== 1 || typeof data.signingKey !== 'string') {
        throw new Error(`the older data file ${file} is not one this service wrote`);
    }
    return data;
}

const list = (value) => (Array.isArray(value) ? value : []);
const text = (value) => (typeof value === 'string' ? value : null);

// db: the new SQLite database, still empty.
async function importLegacyFile(db, file, format) {
    const data = readLegacy(file);
    const users = list(data.users).filter((u) => u && text(u.id) && text(u.email) && text(u.passwordHash));
    const known = new Set(users.map((u) => u.id));
    const nowSeconds = Math.floor(Date.now() / 1000);
    const statements = [
        { sql: 'INSERT INTO meta (key, value) VALUES (?, ?), (?, ?)', args: ['format', format, 'signingKey', data.signingKey] },
        ...users.map((u) => ({
            sql: 'INSERT OR IGNORE INTO users (id, email, password_hash, owner, created_at, updated_at, last_sign_in_at) VALUES (?, ?, ?, ?, ?, ?, ?)',
            args: [u.id, u.email.toLowerCase(), u.passwordHash, u.owner ? 1 : 0, text(u.createdAt) || new Date().toISOString(),
                text(u.updatedAt) || text(u.createdAt) || new Date().toISOString(), text(u.lastSignInAt)],
        })),
        // The older file kept sessions without an end; they get the usual lifetime from now.
        ...list(data.sessions).filter((s) => s && text(s.id) && known.has(s.userId)).map((s) => ({
            sql: 'INSERT OR IGNORE INTO sessions (id, user_id, refresh_hash, created_at, refreshed_at, expires_at) VALUES (?, ?, ?, ?, ?, ?)',
            args: [s.id, s.userId, text(s.refreshHash), text(s.createdAt) || new Date().toISOString(), text(s.refreshedAt), nowSeconds + 30 * 24 * 3600],
        })),
        ...list(data.analyses).filter((r) => r && text(r.id) && known.has(r.user_id)).map((r) => ({
            sql: 'INSERT OR IGNORE INTO analyses (id, user_id, created_at, question, title, chain) VALUES (?, ?, ?, ?, ?, ?)',
            args: [r.id, r.user_id, text(r.created_at) || new Date().toISOString(), text(r.question) || '', text(r.title),
                r.chain === undefined || r.chain === null ? null : JSON.stringify(r.chain)],
        })),
        ...list(data.plugins).filter((p) => p && text(p.id) && text(p.name)).map((p) => ({
            sql: 'INSERT OR REPLACE INTO plugins (id, name, manufacturer, scan_names, supported, effect) VALUES (?, ?, ?, ?, ?, ?)',
            args: [p.id, p.name, text(p.manufacturer), JSON.stringify(list(p.scan_names)), p.supported ? 1 : 0, text(p.effect)],
        })),
        // Control lists were shared by everyone then; they stay shared.
        ...Object.entries(data.controls && typeof data.controls === 'object' ? data.controls : {})
            .filter(([, c]) => c && text(c.name)).map(([key, c]) => ({
                sql: 'INSERT OR REPLACE INTO controls (scope, key, name, manufacturer, params, bytes, seen_at) VALUES (?, ?, ?, ?, ?, ?, ?)',
                args: ['', key, c.name, text(c.manufacturer) || '', JSON.stringify(list(c.params)),
                    Buffer.byteLength(JSON.stringify(list(c.params))), text(c.seenAt) || new Date().toISOString()],
            })),
    ];
    await db.transaction(async (tx) => {
        for (const s of statements) await tx.run(s.sql, s.args);
    });
    fs.renameSync(file, `${file}.imported`);
}

module.exports = { importLegacyFile };
