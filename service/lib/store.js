'use strict';
// The service's data, in an SQLite file (the default) or in PostgreSQL (when
// a database address is set). Both answer the same statements, written once
// here; every change is one transaction, so a failed or interrupted request
// leaves the data as it was, and a committed one survives a crash.
//
// Whose rows are whose is decided here: chainsOf() is the only way to read
// saved chains, and every chain change names its owner. On PostgreSQL the
// database checks it again: each statement on those tables runs with the
// caller named, and its row-level rules refuse anyone else's rows.

const fs = require('node:fs');
const crypto = require('node:crypto');
const { SqliteDatabase } = require('./database-sqlite');
const { PostgresDatabase } = require('./database-postgres');
const { hashPassword } = require('./passwords');
const { CATALOG } = require('./seed');
const { importLegacyFile } = require('./legacy-import');

const FORMAT = '2';
// Shared catalogue entries belong to nobody in particular; the owner role keeps them.
const SHARED = '';

const nowIso = () => new Date().toISOString();
const nowSeconds = () => Math.floor(Date.now() / 1000);
const bytesOf = (json) => Buffer.byteLength(json, 'utf8');

function userFrom(row) {
    if (!row) return null;
    return {
        id: String(row.id),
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
        id: String(row.id),
        user_id: String(row.user_id),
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

// The newest rows of one owner stay: at most `keep` of them and, where rows
// have a weight, at most `bytes` together. A statement of its own, so every
// table is trimmed the same way.
function trimStatement(table, { owner, key, newest }, value, keep, bytes = null) {
    const weight = bytes === null ? '' : ', sum(bytes) OVER w AS weight';
    const heavy = bytes === null ? '' : ' OR weight > ?';
    return {
        sql: `DELETE FROM ${table} WHERE ${owner} = ? AND (${key.join(', ')}) IN (
                SELECT ${key.join(', ')} FROM (
                    SELECT ${key.join(', ')}, row_number() OVER w AS n${weight}
                    FROM ${table} WHERE ${owner} = ? WINDOW w AS (ORDER BY ${newest} DESC, ${key.join(', ')})
                ) AS ranked WHERE n > ?${heavy})`,
        args: [value, value, keep, ...(bytes === null ? [] : [bytes])],
    };
}

const SHAPES = {
    analyses: { owner: 'user_id', key: ['id'], newest: 'created_at' },
    sessions: { owner: 'user_id', key: ['id'], newest: 'coalesce(refreshed_at, created_at)' },
    password_resets: { owner: 'user_id', key: ['token_hash'], newest: 'made_at' },
    controls: { owner: 'scope', key: ['key'], newest: 'seen_at' },
    teachings: { owner: 'scope', key: ['plugin', 'kind', 'subject'], newest: 'taught_at' },
};

// A password guess refused for now: retryAfter seconds to wait.
class GuessRefused extends Error {
    constructor(retryAfter) {
        super('too many password guesses');
        this.retryAfter = retryAfter;
    }
}

class Store {
    constructor(db, signingKey, settings) {
        this.db = db;
        this.signingKey = signingKey;
        this.settings = settings;
    }

    get kind() {
        return this.db.kind;
    }

    // Opens the data (SQLite, or PostgreSQL when settings.databaseUrl is set),
    // making it on first start: from a data file of the older JSON format beside
    // the SQLite file, else with the demo account and the catalogue.
    static async open(settings, log = () => {}) {
        const db = settings.databaseUrl
            ? await PostgresDatabase.open(settings.databaseUrl, { log })
            : await SqliteDatabase.open(settings.dataFile, { busyMs: settings.sqliteBusyMs });
        try {
            let madeDemo = false;
            let key = await Store.signingKeyOf(db);
            if (!key && db.kind === 'sqlite' && !db.fresh) {
                const [users] = await db.read('SELECT count(*) AS n FROM users');
                if (Number(users.n) > 0) throw new Error(`the data file ${settings.dataFile} has accounts but no signing key`);
            }
            if (!key) {
                const legacy = db.kind === 'sqlite' ? settings.legacyDataFile : null;
                if (legacy && fs.existsSync(legacy)) await importLegacyFile(db, legacy, FORMAT);
                else madeDemo = await Store.initialise(db, settings);
                key = await Store.signingKeyOf(db);
            }
            const store = new Store(db, key, settings);
            // The service says once, when it makes it, which demo account it made.
            if (madeDemo) store.madeDemoAccount = settings.demoEmail.toLowerCase();
            await store.grantOwners(settings.owners, log);
            await store.pruneSessions();
            return store;
        } catch (err) {
            await db.close({ discard: true });
            throw err;
        }
    }

    static async signingKeyOf(db) {
        const rows = await db.read("SELECT value FROM meta WHERE key = 'signingKey'");
        return rows.length ? Buffer.from(String(rows[0].value), 'base64') : null;
    }

    // Several services may set up one new database at once: the first does it,
    // the others find it done. Answers whether this one made the demo account.
    static async initialise(db, settings) {
        const signingKey = crypto.randomBytes(32).toString('base64');
        const passwordHash = await hashPassword(settings.demoPassword);
        const now = nowIso();
        return db.transaction(async (tx) => {
            const made = await tx.run("INSERT INTO meta (key, value) VALUES ('signingKey', ?) ON CONFLICT (key) DO NOTHING", [signingKey]);
            if (!made.rowsAffected) return false;
            await tx.run("INSERT INTO meta (key, value) VALUES ('format', ?) ON CONFLICT (key) DO NOTHING", [FORMAT]);
            // An ordinary account: its password is published, so it never holds the owner role by itself.
            const demo = await tx.run('INSERT INTO users (id, email, password_hash, owner, created_at, updated_at) VALUES (?, ?, ?, false, ?, ?) ON CONFLICT (email) DO NOTHING',
                [crypto.randomUUID(), settings.demoEmail.toLowerCase(), passwordHash, now, now]);
            for (const p of CATALOG) {
                await tx.run(`INSERT INTO plugins (id, name, manufacturer, scan_names, supported, effect) VALUES (?, ?, ?, ?, ?, ?)
                    ON CONFLICT (id) DO NOTHING`, [p.id, p.name, p.manufacturer ?? null, JSON.stringify(p.scan_names || []), p.supported ? 1 : 0, p.effect ?? null]);
            }
            return demo.rowsAffected > 0;
        });
    }

    close() {
        return this.db.close();
    }

    // Runs statements ({sql, args}) in order as one transaction; answers their outcomes.
    write(statements, identity) {
        return this.db.transaction(async (tx) => {
            const out = [];
            for (const s of statements) out.push(await tx.run(s.sql, s.args));
            return out;
        }, identity);
    }

    async one(sql, args = [], identity) {
        return (await this.db.read(sql, args, identity))[0] || null;
    }

    // ------------------------------------------------------------ accounts

    async findUserByEmail(email) {
        return userFrom(await this.one('SELECT * FROM users WHERE email = ?', [String(email || '').trim().toLowerCase()]));
    }

    async findUser(id) {
        if (!this.db.acceptsId(id)) return null;
        return userFrom(await this.one('SELECT * FROM users WHERE id = ?', [String(id)]));
    }

    // Answers null when the address is taken (two sign-ups may race).
    async addUser(email, passwordHash) {
        const now = nowIso();
        const id = crypto.randomUUID();
        const [inserted] = await this.write([{
            sql: 'INSERT INTO users (id, email, password_hash, owner, created_at, updated_at) VALUES (?, ?, ?, false, ?, ?) ON CONFLICT (email) DO NOTHING',
            args: [id, String(email).trim().toLowerCase(), passwordHash, now, now],
        }]);
        return inserted.rowsAffected ? this.findUser(id) : null;
    }

    // A new password ends every other session of the account, and its reset links.
    async setPassword(userId, passwordHash, keepSessionId) {
        await this.write([
            { sql: 'UPDATE users SET password_hash = ?, updated_at = ? WHERE id = ?', args: [passwordHash, nowIso(), userId] },
            { sql: 'DELETE FROM sessions WHERE user_id = ? AND id <> ?', args: [userId, keepSessionId] },
            { sql: 'DELETE FROM password_resets WHERE user_id = ?', args: [userId] },
        ]);
    }

    // The owner role is given and taken only here (the owners setting and the owner command).
    async setOwner(email, owner) {
        const [changed] = await this.write([{
            sql: 'UPDATE users SET owner = ?, updated_at = ? WHERE email = ?', args: [owner ? 1 : 0, nowIso(), String(email).trim().toLowerCase()],
        }]);
        return changed.rowsAffected > 0;
    }

    async owners() {
        return (await this.db.read('SELECT email FROM users WHERE owner ORDER BY email')).map((r) => r.email);
    }

    async grantOwners(emails, log) {
        for (const email of emails) {
            if (!await this.setOwner(email, true)) log(`tarvel service: ${email} is named an owner but has no account; sign it up, then start again`);
        }
    }

    // ------------------------------------------------------------ sessions

    // The account keeps its `keep` most recently used sessions; older ones end.
    async createSession(userId, sessionId, refreshHash, expiresAt, keep) {
        const now = nowIso();
        await this.write([
            { sql: 'INSERT INTO sessions (id, user_id, refresh_hash, created_at, refreshed_at, expires_at) VALUES (?, ?, ?, ?, ?, ?)',
                args: [sessionId, userId, refreshHash, now, now, expiresAt] },
            { sql: 'UPDATE users SET last_sign_in_at = ? WHERE id = ?', args: [now, userId] },
            trimStatement('sessions', SHAPES.sessions, userId, keep),
        ]);
    }

    async findSession(id) {
        if (!this.db.acceptsId(id)) return null;
        return this.one('SELECT id, user_id FROM sessions WHERE id = ? AND expires_at > ?', [String(id), nowSeconds()]);
    }

    // Swaps a live refresh token for the next one; each works once. A token of
    // a known session that is not its current one was used already, or stolen:
    // that session ends. Answers { id, user_id } of the session, or null.
    async rotateRefresh(sessionId, oldHash, newHash, expiresAt) {
        if (sessionId !== null && !this.db.acceptsId(sessionId)) return null;
        return this.db.transaction(async (tx) => {
            const [where, args] = sessionId === null ? ['refresh_hash = ?', [oldHash]] : ['id = ? AND refresh_hash = ?', [sessionId, oldHash]];
            const updated = await tx.run(`UPDATE sessions SET refresh_hash = ?, refreshed_at = ?, expires_at = ? WHERE ${where} AND expires_at > ? RETURNING id, user_id`,
                [newHash, nowIso(), expiresAt, ...args, nowSeconds()]);
            if (updated.rows.length) return updated.rows[0];
            if (sessionId !== null) await tx.run('DELETE FROM sessions WHERE id = ?', [sessionId]);
            return null;
        });
    }

    async endSessions(userId, scope, sessionId) {
        const where = { global: 'user_id = ?', local: 'user_id = ? AND id = ?', others: 'user_id = ? AND id <> ?' }[scope];
        await this.write([{ sql: `DELETE FROM sessions WHERE ${where}`, args: scope === 'global' ? [userId] : [userId, sessionId] }]);
    }

    // Ended sessions, unused reset links past their hour, and guesses long forgotten.
    async pruneSessions() {
        const now = nowSeconds();
        await this.write([
            { sql: 'DELETE FROM sessions WHERE expires_at <= ?', args: [now] },
            { sql: 'DELETE FROM password_resets WHERE expires_at <= ?', args: [now] },
            { sql: 'DELETE FROM sign_in_guesses WHERE last_at < ? AND wait_until <= ?', args: [(now - this.settings.guessLimits.windowSeconds) * 1000, now * 1000] },
        ]);
    }

    // ------------------------------------------------------------ password guesses

    // Counts a password guess against each key ({key, kind}) before the password
    // is checked, so guesses sent together cannot all slip through. A key still
    // waiting refuses it (GuessRefused) and nothing is counted. waitAfter(kind,
    // guesses) gives the seconds before that key's next guess; a quiet window
    // forgets earlier guesses. Times here are in milliseconds.
    async takeGuess(keys, waitAfter) {
        const now = Date.now();
        const quietSince = now - this.settings.guessLimits.windowSeconds * 1000;
        await this.db.transaction(async (tx) => {
            for (const { key, kind } of keys) {
                const counted = await tx.run(`INSERT INTO sign_in_guesses (key, failures, last_at, wait_until) VALUES (?, 1, ?, ?)
                    ON CONFLICT (key) DO UPDATE SET
                        failures = CASE WHEN sign_in_guesses.last_at < ? THEN 1 ELSE sign_in_guesses.failures + 1 END,
                        last_at = excluded.last_at
                    WHERE sign_in_guesses.wait_until <= ? RETURNING failures`, [key, now, now, quietSince, now]);
                if (!counted.rows.length) {
                    const [held] = (await tx.run('SELECT wait_until FROM sign_in_guesses WHERE key = ?', [key])).rows;
                    throw new GuessRefused(Math.max(1, Math.ceil((Number(held.wait_until) - now) / 1000)));
                }
                // No wait is 0, not "now": a guess whose clock read a moment earlier must not count as too soon.
                const wait = waitAfter(kind, Number(counted.rows[0].failures));
                await tx.run('UPDATE sign_in_guesses SET wait_until = ? WHERE key = ?', [wait > 0 ? now + 1000 * wait : 0, key]);
            }
        });
    }

    // The right password: the account's guesses are forgotten, and this one no
    // longer counts against the address (nor does the wait it began, while the
    // address's guesses are still free).
    async forgiveGuess(accountKey, addressKey, addressFree) {
        await this.write([
            { sql: 'DELETE FROM sign_in_guesses WHERE key = ?', args: [accountKey] },
            { sql: `UPDATE sign_in_guesses SET failures = failures - 1, wait_until = CASE WHEN failures - 1 < ? THEN 0 ELSE wait_until END
                    WHERE key = ? AND failures > 0`, args: [addressFree, addressKey] },
        ]);
    }

    // ------------------------------------------------------------ password resets

    // The account keeps its `keep` newest reset links; older ones stop working.
    async addReset(tokenHash, userId, expiresAt, keep) {
        await this.write([
            { sql: 'INSERT INTO password_resets (token_hash, user_id, expires_at, made_at) VALUES (?, ?, ?, ?)', args: [tokenHash, userId, expiresAt, Date.now()] },
            trimStatement('password_resets', SHAPES.password_resets, userId, keep),
        ]);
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
        return (await this.db.read('SELECT * FROM analyses WHERE user_id = ? ORDER BY created_at, id', [user.id], user.id)).map(chainFrom);
    }

    // One saved chain of the account, or null.
    async chainOf(user, id) {
        if (!user || !this.db.acceptsId(id)) return null;
        const row = await this.one('SELECT * FROM analyses WHERE user_id = ? AND id = ?', [user.id, String(id)], user.id);
        return row ? chainFrom(row) : null;
    }

    // Saves a chain; the account's oldest go when it holds more than `keep`. With
    // `quota` ({ month, limit }) the chain is counted in that month's usage, and
    // when the account has already built `limit` chains that month (a limit of
    // null is none) nothing is saved and the answer is null. The count is taken
    // and the chain saved in one transaction, by one statement that adds to the
    // month's row only while it is under the limit, so requests sent together
    // cannot both take the last chain, on either database.
    saveChain(user, row, keep, quota = null) {
        if (quota && quota.limit !== null && quota.limit <= 0) return Promise.resolve(null);
        return this.db.transaction(async (tx) => {
            if (quota) {
                const underLimit = quota.limit === null ? '' : ' WHERE usage.chains < ?';
                const counted = await tx.run(`INSERT INTO usage (user_id, month, chains) VALUES (?, ?, 1)
                    ON CONFLICT (user_id, month) DO UPDATE SET chains = usage.chains + 1${underLimit} RETURNING chains`,
                [user.id, quota.month, ...(quota.limit === null ? [] : [quota.limit])]);
                if (!counted.rows.length) return null;
            }
            await tx.run('INSERT INTO analyses (id, user_id, created_at, question, title, chain) VALUES (?, ?, ?, ?, ?, ?)',
                [row.id, user.id, row.created_at, row.question, row.title ?? null, JSON.stringify(row.chain)]);
            const trim = trimStatement('analyses', SHAPES.analyses, user.id, keep);
            await tx.run(trim.sql, trim.args);
            return { ...row, user_id: user.id };
        }, user.id);
    }

    // How many chains the account built in a month ("2025-06").
    async chainsBuilt(user, month) {
        const row = await this.one('SELECT chains FROM usage WHERE user_id = ? AND month = ?', [user.id, month], user.id);
        return row ? Number(row.chains) : 0;
    }

    async deleteChains(user, ids) {
        const wanted = user ? ids.filter((id) => this.db.acceptsId(id)) : [];
        if (!wanted.length) return 0;
        const marks = wanted.map(() => '?').join(', ');
        const [deleted] = await this.write([{ sql: `DELETE FROM analyses WHERE user_id = ? AND id IN (${marks})`, args: [user.id, ...wanted] }], user.id);
        return deleted.rowsAffected;
    }

    // ------------------------------------------------------------ catalogue

    async plugins() {
        return (await this.db.read('SELECT * FROM plugins ORDER BY id')).map(pluginFrom);
    }

    // entries: [{ key, name, manufacturer, params }]. The owner role writes the
    // shared entries; any other account keeps its own. Either keeps its newest
    // `keep` lists, weighing at most `bytes` together.
    async saveControls(user, entries, { keep, bytes }) {
        const scope = user.owner ? SHARED : user.id;
        const now = nowIso();
        await this.write([
            ...entries.map((e) => {
                const params = JSON.stringify(e.params);
                return {
                    sql: `INSERT INTO controls (scope, key, name, manufacturer, params, bytes, seen_at) VALUES (?, ?, ?, ?, ?, ?, ?)
                        ON CONFLICT (scope, key) DO UPDATE SET name = excluded.name, manufacturer = excluded.manufacturer,
                            params = excluded.params, bytes = excluded.bytes, seen_at = excluded.seen_at`,
                    args: [scope, e.key, e.name, e.manufacturer, params, bytesOf(params), now],
                };
            }),
            trimStatement('controls', SHAPES.controls, scope, keep, bytes),
        ], user.id);
        return scope === SHARED ? 'shared' : 'account';
    }

    // What the producer taught about a plug-in's controls: kind "alias" (a chain's
    // control name -> the control), "names" (names for a control's positions) or
    // "spot" (a position that means a wanted value). The owner role teaches
    // everyone; any other account teaches itself, at most `keep` things weighing
    // at most `bytes`, and its own teaching comes before the shared one. A value
    // of null forgets what the caller taught.
    async teach(user, plugin, kind, subject, value, { keep, bytes }) {
        const scope = user.owner ? SHARED : user.id;
        const key = [scope, plugin, kind, subject];
        const text = JSON.stringify(value);
        await this.write(value === null
            ? [{ sql: 'DELETE FROM teachings WHERE scope = ? AND plugin = ? AND kind = ? AND subject = ?', args: key }]
            : [
                { sql: `INSERT INTO teachings (scope, plugin, kind, subject, value, bytes, taught_at) VALUES (?, ?, ?, ?, ?, ?, ?)
                        ON CONFLICT (scope, plugin, kind, subject) DO UPDATE SET value = excluded.value, bytes = excluded.bytes, taught_at = excluded.taught_at`,
                args: [...key, text, bytesOf(text), nowIso()] },
                trimStatement('teachings', SHAPES.teachings, scope, keep, bytes),
            ], user.id);
        return scope === SHARED ? 'shared' : 'account';
    }

    // { alias: {subject: value}, names: {…}, spot: {…}, curve: {…}, draft: {…} } for one plug-in key: the account's over the shared.
    async teachingsOf(user, plugin) {
        const rows = await this.db.read('SELECT scope, kind, subject, value FROM teachings WHERE plugin = ? AND scope IN (?, ?) ORDER BY scope = ? DESC',
            [plugin, SHARED, user ? user.id : SHARED, SHARED], user ? user.id : null);
        const taught = { alias: {}, names: {}, spot: {}, curve: {}, draft: {} };
        for (const row of rows) {
            const kind = String(row.kind);
            if (Object.prototype.hasOwnProperty.call(taught, kind)) taught[kind][String(row.subject)] = JSON.parse(row.value);
        }
        return taught;
    }

    // Every control list the account may use, by plug-in key: its own over the shared ones.
    async controlLists(user) {
        const rows = await this.db.read('SELECT scope, key, params FROM controls WHERE scope IN (?, ?) ORDER BY scope = ? DESC',
            [SHARED, user ? user.id : SHARED, SHARED], user ? user.id : null);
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

module.exports = { Store, TABLES, FORMAT, SHARED, GuessRefused };
