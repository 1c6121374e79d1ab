'use strict';
// The SQLite file behind the store: one service process per file (a second one
// is refused with a sentence), writes one at a time, and a busy timeout so an
// outside reader only delays a write instead of failing it.

const fs = require('node:fs');
const path = require('node:path');
const { createClient } = require('@libsql/client');
const { migrate } = require('./migrations');

const SQLITE_HEADER = 'SQLite format 3\0';
const MIGRATIONS = path.join(__dirname, '..', 'migrations', 'sqlite');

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

// libsql answers rows that are also arrays; the store wants plain objects.
function plainRows(result) {
    return result.rows.map((row) => Object.fromEntries(result.columns.map((c, i) => [c, row[i]])));
}

function outcome(result) {
    return { rows: plainRows(result), rowsAffected: result.rowsAffected };
}

// The lock is a write transaction held open on a small file beside the data:
// the operating system lets go of it when the process ends, even by SIGKILL,
// so a crash never leaves a stale lock behind.
async function takeProcessLock(file) {
    const lockFile = `${file}.lock`;
    fs.closeSync(fs.openSync(lockFile, 'a', 0o600));
    fs.chmodSync(lockFile, 0o600);
    const client = createClient({ url: `file:${lockFile}` });
    const refuse = async () => {
        let holder = '';
        try {
            const rows = plainRows(await client.execute('SELECT pid FROM holder'));
            if (rows.length) holder = ` (process ${rows[0].pid})`;
        } catch {
            // Who holds it is only a courtesy.
        }
        client.close();
        return new Error(`another Tarvel service${holder} is already using ${file}; stop it first, or give this one its own --data file`);
    };
    const take = async () => {
        try {
            return await client.transaction('write');
        } catch (err) {
            if (err.code === 'SQLITE_BUSY') throw await refuse();
            client.close();
            throw err;
        }
    };
    // Say who holds the file, then hold it; a rival who slipped in between wins and this one stops.
    const first = await take();
    await first.execute('CREATE TABLE IF NOT EXISTS holder (pid INTEGER NOT NULL)');
    await first.execute('DELETE FROM holder');
    await first.execute({ sql: 'INSERT INTO holder (pid) VALUES (?)', args: [process.pid] });
    await first.commit();
    const held = await take();
    return () => { held.close(); client.close(); };
}

class SqliteDatabase {
    constructor(client, file, release, fresh) {
        this.kind = 'sqlite';
        this.fresh = fresh;
        this.client = client;
        this.file = file;
        this.release = release;
        // One write at a time: a transaction keeps its connection across awaits.
        this.writing = Promise.resolve();
    }

    // Opens the file, or makes it (mode 0600 in a folder of mode 0700), and
    // brings its tables up to date. db.fresh tells whether it was made just now.
    static async open(file, { busyMs }) {
        fs.mkdirSync(path.dirname(file), { recursive: true, mode: 0o700 });
        // Never start over on top of someone's accounts and chains.
        if (fs.existsSync(file) && !isDatabase(file)) {
            throw new Error(`the data file ${file} is not a database this service wrote; move it away to start afresh`);
        }
        const release = await takeProcessLock(file);
        const fresh = !fs.existsSync(file);
        let client = null;
        try {
            if (fresh) fs.closeSync(fs.openSync(file, 'wx', 0o600));
            fs.chmodSync(file, 0o600);
            client = createClient({ url: `file:${file}`, timeout: busyMs });
            await client.execute('PRAGMA foreign_keys = ON');
            const db = new SqliteDatabase(client, file, release, fresh);
            await migrate(db, MIGRATIONS);
            return db;
        } catch (err) {
            client?.close();
            release();
            // A database made just now and left half-filled would hide the failure next time.
            if (fresh) for (const f of [file, `${file}-journal`, `${file}.lock`]) fs.rmSync(f, { force: true });
            throw err;
        }
    }

    // Any text may be looked up as an id here.
    acceptsId() {
        return true;
    }

    async read(sql, args = []) {
        return plainRows(await this.client.execute({ sql, args }));
    }

    // Runs fn(tx) as one transaction, after any write already under way; a
    // throw rolls everything back. tx.run(sql, args) answers { rows, rowsAffected }.
    transaction(fn) {
        const run = this.writing.then(async () => {
            const tx = await this.client.transaction('write');
            try {
                const result = await fn({
                    run: async (sql, args = []) => outcome(await tx.execute({ sql, args })),
                    script: (sql) => tx.executeMultiple(sql),
                    lockSchema: async () => {},
                });
                await tx.commit();
                return result;
            } finally {
                tx.close();
            }
        });
        this.writing = run.catch(() => {});
        return run;
    }

    // discard: the file was made by this start, which failed; leave no trace of it.
    close({ discard = false } = {}) {
        this.client.close();
        this.release();
        if (discard && this.fresh) for (const f of [this.file, `${this.file}-journal`, `${this.file}.lock`]) fs.rmSync(f, { force: true });
    }
}

module.exports = { SqliteDatabase };
