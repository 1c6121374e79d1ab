'use strict';
// All the service keeps is one JSON file. Each change rewrites it whole:
// a temporary file beside it, flushed, then renamed over it, so a crash
// leaves either the old or the new file, never half of one.

const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const { hashPassword } = require('./passwords');
const { CATALOG } = require('./seed');

const FORMAT = 1;

function writeAtomically(file, text) {
    const tmp = path.join(path.dirname(file), `.${path.basename(file)}.${process.pid}.${crypto.randomBytes(4).toString('hex')}.tmp`);
    const fd = fs.openSync(tmp, 'wx', 0o600);
    try {
        fs.writeSync(fd, text);
        fs.fsyncSync(fd);
    } finally {
        fs.closeSync(fd);
    }
    try {
        fs.renameSync(tmp, file);
    } catch (err) {
        fs.rmSync(tmp, { force: true });
        throw err;
    }
}

function readExisting(file) {
    let text;
    try {
        text = fs.readFileSync(file, 'utf8');
    } catch (err) {
        if (err.code === 'ENOENT') return null;
        throw err;
    }
    let data;
    try {
        data = JSON.parse(text);
    } catch (err) {
        // Never start over on top of someone's accounts and chains.
        throw new Error(`the data file ${file} is not valid JSON (${err.message}); move it away to start afresh`);
    }
    if (!data || data.format !== FORMAT || typeof data.signingKey !== 'string') {
        throw new Error(`the data file ${file} is not one this service wrote`);
    }
    return data;
}

class Store {
    constructor(file, data) {
        this.file = file;
        this.data = data;
    }

    // Opens the file, or makes it with a signing key, the demo account and the
    // catalogue when there is none yet.
    static async open(settings) {
        const file = settings.dataFile;
        fs.mkdirSync(path.dirname(file), { recursive: true, mode: 0o700 });
        const existing = readExisting(file);
        if (existing) {
            fs.chmodSync(file, 0o600);
            for (const key of ['users', 'sessions', 'analyses', 'plugins']) existing[key] ||= [];
            existing.controls ||= {};
            return new Store(file, existing);
        }
        const store = new Store(file, {
            format: FORMAT,
            signingKey: crypto.randomBytes(32).toString('base64'),
            users: [],
            sessions: [],
            analyses: [],
            plugins: CATALOG.map((row) => ({ ...row, scan_names: [...row.scan_names] })),
            controls: {},
        });
        await store.addUser(settings.demoEmail, settings.demoPassword, { owner: settings.demoOwner });
        return store;
    }

    save() {
        writeAtomically(this.file, `${JSON.stringify(this.data, null, 1)}\n`);
    }

    get signingKey() {
        return Buffer.from(this.data.signingKey, 'base64');
    }

    findUserByEmail(email) {
        const wanted = String(email || '').trim().toLowerCase();
        return this.data.users.find((u) => u.email === wanted) || null;
    }

    findUser(id) {
        return this.data.users.find((u) => u.id === id) || null;
    }

    async addUser(email, password, { owner = false } = {}) {
        const now = new Date().toISOString();
        const user = {
            id: crypto.randomUUID(),
            email: String(email).trim().toLowerCase(),
            passwordHash: await hashPassword(password),
            owner: Boolean(owner),
            createdAt: now,
            updatedAt: now,
            lastSignInAt: null,
        };
        // Checked after hashing: two sign-ups for one address may race across the await.
        if (this.findUserByEmail(user.email)) return null;
        this.data.users.push(user);
        this.save();
        return user;
    }

    table(name) {
        return Object.prototype.hasOwnProperty.call(TABLES, name) ? this.data[name] : null;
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

module.exports = { Store, TABLES, writeAtomically };
