'use strict';
// The service's data: one SQLite file. Every change is one transaction, so a
// failed or interrupted request leaves the file as it was, and a committed one
// survives a crash. Nothing here rewrites the whole file.
//
// Whose rows are whose is decided here and nowhere else: chainsOf() is the
// only way to read saved chains, and every chain change names its owner.

const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const { createClient } = require('@libsql/client');
const { hashPassword } = require('./passwords');
const { CATALOG } = require('./seed');
const { importLegacyFile } = require('./legacy-import');

const FORMAT = '2';
const SQLITE_HEADER = 'SQLite format 3\0';
// Shared catalogue entries belong to nobody in particular; the owner role keeps them.
const SHARED = '';

const SCHEMA = [
    `CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)`,
    `CREATE TABLE IF NOT EXISTS users (
        id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE, password_hash TEXT NOT NULL,
        owner INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, last_sign_in_at TEXT)`,
    `CREATE TABLE IF NOT EXISTS sessions (
        id TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        refresh_hash TEXT UNIQUE, created_at TEXT NOT NULL, refreshed_at TEXT, expires_at INTEGER NOT NULL)`,
    `CREATE INDEX IF NOT EXISTS sessions_by_user ON sessions(user_id)`,
    `CREATE TABLE IF NOT EXISTS analyses (
        id TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        created_at TEXT NOT NULL, question TEXT NOT NULL, title TEXT, chain TEXT)`,
    `CREATE INDEX IF NOT EXISTS analyses_by_user ON analyses(user_id, created_at)`,
    `CREATE TABLE IF NOT EXISTS plugins (
        id TEXT PRIMARY KEY, name TEXT NOT NULL, manufacturer TEXT, scan_names TEXT NOT NULL,
        supported INTEGER NOT NULL, effect TEXT)`,
    `CREATE TABLE IF NOT EXISTS controls (
        scope TEXT NOT NULL, key TEXT NOT NULL, name TEXT NOT NULL, manufacturer TEXT NOT NULL,
        params TEXT NOT NULL, seen_at TEXT NOT NULL, PRIMARY KEY (scope, key))`,
    `CREATE TABLE IF NOT EXISTS teachings (
        scope TEXT NOT NULL, plugin TEXT NOT NULL, kind TEXT NOT NULL, subject TEXT NOT NULL,
        value TEXT NOT NULL, taught_at TEXT NOT NULL, PRIMARY KEY (scope, plugin, kind, subject))`,
    // Chains built per account and calendar month (UTC, "2025-06"): what a plan's monthly limit counts.
    // Kept apart from the saved chains, so deleting a chain does not give a build back.
    `CREATE TABLE IF NOT EXISTS usage (
        user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE, month TEXT NOT NULL,
        chains INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (user_id, month))`,
    `CREATE TABLE IF NOT EXISTS password_resets (
        token_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        expires_at INTEGER NOT NULL)`,
];

function isDatabase(file) {
    const fd = fs.openSync(file, 'r');
    try {
        const head = Buffer.alloc(16);
        const read = fs.readSync(fd, head, 0, 16, 0);
        return read === 0 || head.toString('latin1') === SQLITE_HEADER;
    } finally {
        fs.closeSync(fd);
    }
}

const nowIso = () => new Date().toISOString();
const nowSeconds = () => Math.floor(Date.now() / 1000);

function userFrom(row) {
    if (!row) return null;
    return {
        id: row.id,
        email: row.email,
        passwordHash: row.password_hash,
        owner: Boolean(row.owner),
        createdAt: row.created_at,
        updatedAt: row.updated_at,
        lastSignInAt: row.last_sign_in_at ?? null,
    };
}

function chainFrom(row) {
    return {
        id: row.id,
        user_id: row.user_id,
        created_at: row.created_at,
        question: row.question,
        title: row.title ?? null,
        chain: row.chain === null || row.chain === undefined ? null : JSON.parse(row.chain),
    };
}

function pluginFrom(row) {
    return {
        id: row.id,
        name: row.name,
        manufacturer: row.manufacturer ?? null,
        scan_names: JSON.parse(row.scan_names),
        supported: Boolean(row.supported),
        effect: row.effect ?? null,
    };
}

class Store {
    constructor(client, file, signingKey) {
        this.client = client;
        this.file = file;
        this.signingKey = signingKey;
        // One write at a time: a transaction keeps its connection across awaits.
        this.writing = Promise.resolve();
    }

    // Opens the database, or makes it (carrying over a data file of the older
    // JSON format beside it, else with the demo account and the catalogue).
    static async open(settings) {
        const file = settings.dataFile;
        fs.mkdirSync(path.dirname(file), { recursive: true, mode: 0o700 });
        const legacy = settings.legacyDataFile;
        let fresh = false;
        if (fs.existsSync(file)) {
            // Never start over on top of someone's accounts and chains.
            if (!isDatabase(file)) throw new Error(`the data file ${file} is not a database this service wrote; move it away to start afresh`);
        } else {
            fs.closeSync(fs.openSync(file, 'wx', 0o600));
            fresh = true;
        }
        fs.chmodSync(file, 0o600);
        const client = createClient({ url: `file:${file}` });
        try {
            await client.execute('PRAGMA foreign_keys = ON');
            await client.execute('PRAGMA synchronous = FULL');
            await client.batch(SCHEMA, 'write');
            const key = await client.execute({ sql: 'SELECT value FROM meta WHERE key = ?', args: ['signingKey'] });
            if (!key.rows.length && !fresh) {
                const tables = await client.execute("SELECT count(*) AS n FROM users");
                if (Number(tables.rows[0].n) > 0) throw new Error(`the data file ${file} has accounts but no signing key`);
            }
            let store;
            if (key.rows.length) {
                store = new Store(client, file, Buffer.from(String(key.rows[0].value), 'base64'));
            } else if (legacy && fs.existsSync(legacy)) {
                store = await importLegacyFile(client, legacy, (signingKey) => new Store(client, file, signingKey), FORMAT);
            } else {
                store = await Store.initialise(client, file, settings);
            }
            await store.pruneSessions();
            return store;
        } catch (err) {
            client.close();
            // A database made just now and left half-filled would hide the failure next time.
            if (fresh) for (const f of [file, `${file}-journal`]) fs.rmSync(f, { force: true });
            throw err;
        }
    }

    static async initialise(client, file, settings) {
        const signingKey = crypto.randomBytes(32);
        const passwordHash = await hashPassword(settings.demoPassword);
        const now = nowIso();
        await client.batch([
            { sql: 'INSERT INTO meta (key, value) VALUES (?, ?), (?, ?)', args: ['format', FORMAT, 'signingKey', signingKey.toString('base64')] },
            { sql: 'INSERT INTO users (id, email, password_hash, owner, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)',
                args: [crypto.randomUUID(), settings.demoEmail.toLowerCase(), passwordHash, settings.demoOwner ? 1 : 0, now, now] },
            ...CATALOG.map((p) => Store.pluginStatement(p)),
        ], 'write');
        const store = new Store(client, file, signingKey);
        // The service says once, when it makes it, which demo account it made.
        store.madeDemoAccount = settings.demoEmail.toLowerCase();
        return store;
    }

    static pluginStatement(p) {
        return {
            sql: 'INSERT OR REPLACE INTO plugins (id, name, manufacturer, scan_names, supported, effect) VALUES (?, ?, ?, ?, ?, ?)',
            args: [p.id, p.name, p.manufacturer ?? null, JSON.stringify(p.scan_names || []), p.supported ? 1 : 0, p.effect ?? null],
        };
    }

    close() {
        this.client.close();
    }

    // Runs statements as one transaction, after any write already under way.
    write(statements) {
        const run = this.writing.then(() => this.client.batch(statements, 'write'));
        this.writing = run.catch(() => {});
        return run;
    }

    async one(sql, args = []) {
        const result = await this.client.execute({ sql, args });
        return result.rows[0] || null;
    }

    async all(sql, args = []) {
        return (await this.client.execute({ sql, args })).rows;
    }

    // ------------------------------------------------------------ accounts

    async findUserByEmail(email) {
        return userFrom(await this.one('SELECT * FROM users WHERE email = ?', [String(email || '').trim().toLowerCase()]));
    }

    async findUser(id) {
        return userFrom(await this.one('SELECT * FROM users WHERE id = ?', [String(id)]));
    }

    // Answers null when the address is taken (two sign-ups may race).
    async addUser(email, passwordHash, { owner = false } = {}) {
        const now = nowIso();
        const id = crypto.randomUUID();
        const [inserted] = await this.write([{
            sql: 'INSERT INTO users (id, email, password_hash, owner, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT(email) DO NOTHING',
            args: [id, String(email).trim().toLowerCase(), passwordHash, owner ? 1 : 0, now, now],
        }]);
        return inserted.rowsAffected ? this.findUser(id) : null;
    }

    // A new password ends every other session of the account.
    async setPassword(userId, passwordHash, keepSessionId) {
        await this.write([
            { sql: 'UPDATE users SET password_hash = ?, updated_at = ? WHERE id = ?', args: [passwordHash, nowIso(), userId] },
            { sql: 'DELETE FROM sessions WHERE user_id = ? AND id <> ?', args: [userId, keepSessionId] },
            { sql: 'DELETE FROM password_resets WHERE user_id = ?', args: [userId] },
        ]);
    }

    // ------------------------------------------------------------ sessions

    async createSession(userId, refreshHash, expiresAt) {
        const id = crypto.randomUUID();
        const now = nowIso();
        await this.write([
            { sql: 'INSERT INTO sessions (id, user_id, refresh_hash, created_at, refreshed_at, expires_at) VALUES (?, ?, ?, ?, ?, ?)',
                args: [id, userId, refreshHash, now, now, expiresAt] },
            { sql: 'UPDATE users SET last_sign_in_at = ? WHERE id = ?', args: [now, userId] },
        ]);
        return id;
    }

    async findSession(id) {
        return this.one('SELECT id, user_id FROM sessions WHERE id = ? AND expires_at > ?', [String(id), nowSeconds()]);
    }

    // Swaps a live refresh token for the next one; each works once. Answers
    // { id, user_id } of its session, or null.
    async rotateRefresh(oldHash, newHash, expiresAt) {
        const [updated] = await this.write([{
            sql: 'UPDATE sessions SET refresh_hash = ?, refreshed_at = ?, expires_at = ? WHERE refresh_hash = ? AND expires_at > ? RETURNING id, user_id',
            args: [newHash, nowIso(), expiresAt, oldHash, nowSeconds()],
        }]);
        return updated.rows[0] || null;
    }

    async endSessions(userId, scope, sessionId) {
        const where = { global: 'user_id = ?', local: 'user_id = ? AND id = ?', others: 'user_id = ? AND id <> ?' }[scope];
        await this.write([{ sql: `DELETE FROM sessions WHERE ${where}`, args: scope === 'global' ? [userId] : [userId, sessionId] }]);
    }

    async pruneSessions() {
        const now = nowSeconds();
        await this.write([
            { sql: 'DELETE FROM sessions WHERE expires_at <= ?', args: [now] },
            { sql: 'DELETE FROM password_resets WHERE expires_at <= ?', args: [now] },
        ]);
    }

    // ------------------------------------------------------------ password resets

    async addReset(tokenHash, userId, expiresAt) {
        await this.write([{ sql: 'INSERT INTO password_resets (token_hash, user_id, expires_at) VALUES (?, ?, ?)', args: [tokenHash, userId, expiresAt] }]);
    }

    // Each reset link works once; answers the account's id or null.
    async takeReset(tokenHash) {
        const [taken] = await this.write([{
            sql: 'DELETE FROM password_resets WHERE token_hash = ? AND expires_at > ? RETURNING user_id',
            args: [tokenHash, nowSeconds()],
        }]);
        return taken.rows[0] ? String(taken.rows[0].user_id) : null;
    }

    // ------------------------------------------------------------ chains

    // The account's chains, oldest first; an anonymous caller has none.
    async chainsOf(user) {
        if (!user) return [];
        return (await this.all('SELECT * FROM analyses WHERE user_id = ? ORDER BY created_at, rowid', [user.id])).map(chainFrom);
    }

    // Saves a chain; the account's oldest go when it holds more than `keep`. With
    // `quota` ({ month, limit }) the chain is counted in that month's usage, and
    // when the account has already built `limit` chains that month nothing is
    // saved and the answer is null. The count and the save happen after any write
    // under way and before the next, so two requests cannot both take the last one.
    saveChain(user, row, keep, quota = null) {
        const statements = [
            { sql: 'INSERT INTO analyses (id, user_id, created_at, question, title, chain) VALUES (?, ?, ?, ?, ?, ?)',
                args: [row.id, user.id, row.created_at, row.question, row.title ?? null, JSON.stringify(row.chain)] },
            { sql: `DELETE FROM analyses WHERE user_id = ? AND rowid NOT IN
                    (SELECT rowid FROM analyses WHERE user_id = ? ORDER BY created_at DESC, rowid DESC LIMIT ?)`,
            args: [user.id, user.id, keep] },
        ];
        if (quota) {
            statements.push({ sql: `INSERT INTO usage (user_id, month, chains) VALUES (?, ?, 1)
                    ON CONFLICT (user_id, month) DO UPDATE SET chains = chains + 1`, args: [user.id, quota.month] });
        }
        const run = this.writing.then(async () => {
            if (quota && quota.limit !== null && await this.chainsBuilt(user, quota.month) >= quota.limit) return null;
            await this.client.batch(statements, 'write');
            return { ...row, user_id: user.id };
        });
        this.writing = run.catch(() => {});
        return run;
    }

    // How many chains the account built in a month ("2025-06").
    async chainsBuilt(user, month) {
        const row = await this.one('SELECT chains FROM usage WHERE user_id = ? AND month = ?', [user.id, month]);
        return row ? Number(row.chains) : 0;
    }

    async deleteChains(user, ids) {
        if (!user || !ids.length) return 0;
        const marks = ids.map(() => '?').join(', ');
        const [deleted] = await this.write([{ sql: `DELETE FROM analyses WHERE user_id = ? AND id IN (${marks})`, args: [user.id, ...ids] }]);
        return deleted.rowsAffected;
    }

    // ------------------------------------------------------------ catalogue

    async plugins() {
        return (await this.all('SELECT * FROM plugins ORDER BY rowid')).map(pluginFrom);
    }

    // entries: [{ key, name, manufacturer, params }]. The owner role writes the
    // shared entries; any other account keeps its own, at most `keep` of them.
    async saveControls(user, entries, keep) {
        const scope = user.owner ? SHARED : user.id;
        const now = nowIso();
        await this.write([
            ...entries.map((e) => ({
                sql: 'INSERT OR REPLACE INTO controls (scope, key, name, manufacturer, params, seen_at) VALUES (?, ?, ?, ?, ?, ?)',
                args: [scope, e.key, e.name, e.manufacturer, JSON.stringify(e.params), now],
            })),
            { sql: `DELETE FROM controls WHERE scope = ? AND key NOT IN
                    (SELECT key FROM controls WHERE scope = ? ORDER BY seen_at DESC LIMIT ?)`, args: [scope, scope, keep] },
        ]);
        return scope === SHARED ? 'shared' : 'account';
    }

    // What the producer taught about a plug-in's controls: kind "alias" (a chain's
    // control name -> the control), "names" (names for a control's positions) or
    // "spot" (a position that means a wanted value). The owner role teaches
    // everyone; any other account teaches itself, at most `keep` things, and its
    // own teaching comes before the shared one. A value of null forgets what the
    // caller taught.
    async teach(user, plugin, kind, subject, value, keep) {
        const scope = user.owner ? SHARED : user.id;
        const key = [scope, plugin, kind, subject];
        await this.write(value === null
            ? [{ sql: 'DELETE FROM teachings WHERE scope = ? AND plugin = ? AND kind = ? AND subject = ?', args: key }]
            : [
                { sql: 'INSERT OR REPLACE INTO teachings (scope, plugin, kind, subject, value, taught_at) VALUES (?, ?, ?, ?, ?, ?)',
                    args: [...key, JSON.stringify(value), nowIso()] },
                { sql: `DELETE FROM teachings WHERE scope = ? AND rowid NOT IN
                        (SELECT rowid FROM teachings WHERE scope = ? ORDER BY taught_at DESC, rowid DESC LIMIT ?)`, args: [scope, scope, keep] },
            ]);
        return scope === SHARED ? 'shared' : 'account';
    }

    // { alias: {subject: value}, names: {…}, spot: {…} } for one plug-in key: the account's over the shared.
    async teachingsOf(user, plugin) {
        const rows = await this.all('SELECT scope, kind, subject, value FROM teachings WHERE plugin = ? AND scope IN (?, ?) ORDER BY scope = ? DESC',
            [plugin, SHARED, user ? user.id : SHARED, SHARED]);
        const taught = { alias: {}, names: {}, spot: {} };
        for (const row of rows) {
            const kind = String(row.kind);
            if (Object.prototype.hasOwnProperty.call(taught, kind)) taught[kind][String(row.subject)] = JSON.parse(row.value);
        }
        return taught;
    }

    // One saved chain of the account, or null.
    async chainOf(user, id) {
        if (!user) return null;
        const row = await this.one('SELECT * FROM analyses WHERE user_id = ? AND id = ?', [user.id, String(id)]);
        return row ? chainFrom(row) : null;
    }

    // Every control list the account may use, by plug-in key: its own over the shared ones.
    async controlLists(user) {
        const rows = await this.all('SELECT scope, key, params FROM controls WHERE scope IN (?, ?) ORDER BY scope = ? DESC',
            [SHARED, user ? user.id : SHARED, SHARED]);
        const lists = new Map();
        for (const row of rows) lists.set(String(row.key), JSON.parse(row.params));
        return lists;
    }
}

// Column types decide how filters compare values.
const TABLES = Object.freeze({
    analyses: Object.freeze({
        id: 'text', user_id: 'text', created_at: 'timestamptz', question: 'text', title: 'text', chain: 'jsonb',
    }),
    plugins: Object.freeze({
        id: 'text', name: 'text', manufacturer: 'text', scan_names: 'jsonb', supported: 'boolean', effect: 'text',
    }),
});

module.exports = { Store, TABLES, FORMAT, SHARED };
