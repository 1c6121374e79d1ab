'use strict';
// PostgreSQL behind the store, for a service that runs as several processes.
// Every change is one transaction; the signed-in user is named per transaction
// so the database's row-level security decides whose rows a statement reaches.
// The role connected must be one those rules bind: no superuser, no BYPASSRLS.

const path = require('node:path');
const { Pool, types } = require('pg');
const { migrate } = require('./migrations');

const MIGRATIONS = path.join(__dirname, '..', 'migrations', 'postgres');
// Any fixed number: services starting together take turns on the tables.
const MIGRATION_LOCK = 7_437_001;
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

// The same values the SQLite file answers: JSON as its text, times as ISO
// 8601 text, big integers as numbers (they are seconds and counts here).
const OID = { int8: 20, json: 114, jsonb: 3802, timestamptz: 1184 };
const readTime = types.getTypeParser(OID.timestamptz);
const PARSERS = {
    [OID.int8]: Number,
    [OID.json]: (v) => v,
    [OID.jsonb]: (v) => v,
    [OID.timestamptz]: (v) => readTime(v).toISOString(),
};
const TYPES = { getTypeParser: (oid, format) => PARSERS[oid] || types.getTypeParser(oid, format) };

// Errors that mean the database cannot be reached, not that a statement was wrong.
const GONE_CODES = new Set(['ECONNREFUSED', 'ECONNRESET', 'ETIMEDOUT', 'EPIPE', 'ENOTFOUND', 'EHOSTUNREACH', 'ENETUNREACH', '57P01', '57P02', '57P03']);
const GONE_TEXT = /Connection terminated|connection error|Connection ended|timeout exceeded when trying to connect|not queryable/i;
// Two transactions that met: running it again is safe, since nothing of it stayed.
const RETRY_CODES = new Set(['40001', '40P01']);

function isGone(err) {
    return Boolean(err) && (GONE_CODES.has(err.code) || String(err.code || '').startsWith('08') || (!err.code && GONE_TEXT.test(String(err.message))));
}

class DatabaseUnavailable extends Error {
    constructor(cause) {
        super(`the database cannot be reached (${cause.message || cause.code})`);
        this.unavailable = true;
        this.cause = cause;
    }
}

const wrap = (err) => (isGone(err) ? new DatabaseUnavailable(err) : err);

// "?" marks in the store's statements become PostgreSQL's "$1", "$2", …
function numbered(sql) {
    let n = 0;
    return sql.replace(/\?/g, () => `$${++n}`);
}

// The address without its password, for messages.
function shownAddress(url) {
    try {
        const u = new URL(url);
        if (u.password) u.password = '***';
        return u.toString();
    } catch {
        return 'the configured database';
    }
}

class PostgresDatabase {
    constructor(pool, log) {
        this.kind = 'postgres';
        this.fresh = false;
        this.pool = pool;
        this.migrationsTableSql = 'CREATE SCHEMA IF NOT EXISTS auth; CREATE TABLE IF NOT EXISTS auth.schema_migrations (version text PRIMARY KEY, applied_at text NOT NULL)';
        // A connection that drops while idle must not end the process; the next request makes a new one.
        pool.on('error', (err) => log(`tarvel service: a database connection was lost (${err.message})`));
    }

    static async open(url, { log = () => {}, poolSize = 10 } = {}) {
        const pool = new Pool({
            connectionString: url,
            max: poolSize,
            connectionTimeoutMillis: 5000,
            idleTimeoutMillis: 30000,
            application_name: 'tarvel-service',
            options: '-c search_path=public,auth',
            types: TYPES,
        });
        const db = new PostgresDatabase(pool, log);
        try {
            let role;
            try {
                role = (await pool.query('SELECT current_user AS name, rolsuper, rolbypassrls FROM pg_roles WHERE rolname = current_user')).rows[0];
            } catch (err) {
                throw new Error(`cannot reach the PostgreSQL database at ${shownAddress(url)}: ${err.message}`);
            }
            if (role.rolsuper || role.rolbypassrls) {
                throw new Error(`the database role "${role.name}" may pass over row-level security (a superuser or BYPASSRLS), so the database could not keep accounts apart; connect as an ordinary role that owns the database`);
            }
            await migrate(db, MIGRATIONS);
            return db;
        } catch (err) {
            await pool.end().catch(() => {});
            throw err;
        }
    }

    acceptsId(id) {
        return UUID.test(String(id));
    }

    // identity: undefined for statements on the account tables; null (anonymous)
    // or a user id for statements the row-level rules judge.
    async read(sql, args = [], identity) {
        if (identity !== undefined) return this.transaction((tx) => tx.run(sql, args), identity).then((r) => r.rows);
        try {
            return (await this.pool.query(numbered(sql), args)).rows;
        } catch (err) {
            throw wrap(err);
        }
    }

    async transaction(fn, identity) {
        for (let attempt = 1; ; attempt++) {
            try {
                return await this.attempt(fn, identity);
            } catch (err) {
                if (!RETRY_CODES.has(err.code) || attempt >= 3) throw wrap(err);
            }
        }
    }

    async attempt(fn, identity) {
        const client = await this.pool.connect();
        let broken = null;
        // Dropped between two statements: the next one fails and says so; the process goes on.
        const dropped = (err) => { broken = err; };
        client.on('error', dropped);
        try {
            await client.query('BEGIN');
            if (identity !== undefined) await client.query("SELECT set_config('request.jwt.claim.sub', $1, true)", [identity || '']);
            const result = await fn({
                run: async (sql, args = []) => {
                    const r = await client.query(numbered(sql), args);
                    return { rows: r.rows, rowsAffected: r.rowCount };
                },
                script: (sql) => client.query(sql),
                lockSchema: () => client.query('SELECT pg_advisory_xact_lock($1)', [MIGRATION_LOCK]),
            });
            await client.query('COMMIT');
            return result;
        } catch (err) {
            if (isGone(err)) broken = err;
            else await client.query('ROLLBACK').catch((e) => { broken = e; });
            throw err;
        } finally {
            // A connection in doubt is thrown away, never handed to the next request.
            client.off('error', dropped);
            client.release(broken || undefined);
        }
    }

    close() {
        return this.pool.end();
    }
}

module.exports = { PostgresDatabase, DatabaseUnavailable, shownAddress };
