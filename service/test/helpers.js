'use strict';
// Starts the real service as a child process on a free port with data of its
// own, and makes clients of the published client library. The store is one
// parameter, TARVEL_TEST_STORE: "sqlite" (a temporary data file, the default)
// or "postgres" (a new database on the throw-away server that the test runner
// describes in TARVEL_TEST_POSTGRES, else on one started for this file).

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { createClient } = require('@supabase/supabase-js');
const { DEFAULTS } = require('../lib/settings');
const { PostgresServer, attachTo, withClient } = require('./postgres-server');

const SERVER = path.join(__dirname, '..', 'server.js');
const ANON_KEY = DEFAULTS.anonKey;
const STORE = process.env.TARVEL_TEST_STORE === 'postgres' ? 'postgres' : 'sqlite';
// Tests never crash the database server, so it need not wait for the disk.
const FAST = ['-c fsync=off', '-c synchronous_commit=off', '-c full_page_writes=off'];

let server = null;
async function postgresServer() {
    server ??= process.env.TARVEL_TEST_POSTGRES ? attachTo(process.env.TARVEL_TEST_POSTGRES) : PostgresServer.start({ options: FAST });
    return server;
}

// Where a service keeps its data: { dir, dataFile } or { dir, database, databaseUrl }.
// given: a folder of one's own for the SQLite file (dir/data/service.db).
async function newData(store, given = null) {
    const dir = given || fs.mkdtempSync(path.join(os.tmpdir(), 'tarvel-service-'));
    if (store === 'sqlite') return { store, dir, dataFile: path.join(dir, 'data', 'service.db') };
    const pg = await postgresServer();
    const database = await pg.makeDatabase();
    return { store, dir, database, databaseUrl: pg.roleUrl(database) };
}

// Reads or changes the service's data directly, as an administrator would
// (past the row-level rules; the service may be running). "?" marks arguments.
async function queryData(data, sql, args = []) {
    if (data.store === 'sqlite') return readDatabase(data.dataFile, sql, args);
    const pg = await postgresServer();
    let n = 0;
    return withClient(pg.adminUrl(data.database), async (client) => {
        await client.query('SET search_path = public, auth');
        return (await client.query(sql.replace(/\?/g, () => `$${++n}`), args)).rows;
    });
}

async function dropData(data) {
    fs.rmSync(data.dir, { recursive: true, force: true });
    if (data.store === 'postgres') {
        const pg = await postgresServer();
        await pg.admin((client) => client.query(`DROP DATABASE IF EXISTS ${data.database} WITH (FORCE)`));
    }
}

const dataArgs = (data) => (data.store === 'sqlite' ? ['--data', data.dataFile] : ['--database', data.databaseUrl]);

// reuse: another service's answer, whose data this one opens too (after it
// stopped, or beside it). dir: a folder prepared for the SQLite file. With
// keepData the data outlives stop().
async function startService({ env = {}, stepMs = 0, args = [], reuse = null, dir = null, keepData = false, store = dir ? 'sqlite' : STORE } = {}) {
    const data = reuse ? reuse.data : await newData(store, dir);
    const child = spawn(process.execPath, [SERVER, '--port', '0', ...dataArgs(data), '--step-ms', String(stepMs), ...args], {
        env: { PATH: process.env.PATH, HOME: data.dir, ...env },
        stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stdout = '';
    let stderr = '';
    child.stderr.on('data', (d) => { stderr += d; });
    const url = await new Promise((resolve, reject) => {
        // Generous: a machine busy building takes seconds just to start Node. A service
        // that never says it listens is ended, so it cannot keep the test run alive.
        const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error(`service did not start: ${stderr}`)); }, 60000);
        child.stdout.on('data', (d) => {
            stdout += d;
            const m = /^listening (http:\/\/127\.0\.0\.1:\d+)$/m.exec(stdout);
            if (m) { clearTimeout(timer); resolve(m[1]); }
        });
        child.once('exit', (code) => { clearTimeout(timer); reject(Object.assign(new Error(`service exited with ${code}: ${stderr}`), { stderr })); });
    }).catch(async (err) => {
        if (!reuse && !keepData) await dropData(data);
        throw err;
    });
    const exited = new Promise((resolve) => child.once('exit', resolve));
    return {
        url,
        data,
        dir: data.dir,
        dataFile: data.dataFile,
        pid: child.pid,
        output: () => stdout + stderr,
        query: (sql, sqlArgs) => queryData(data, sql, sqlArgs),
        async stop() {
            if (child.exitCode === null) child.kill('SIGTERM');
            await exited;
            if (!keepData && !reuse) await dropData(data);
        },
        // As a crash would: no chance to finish anything.
        async kill() {
            if (child.exitCode === null) child.kill('SIGKILL');
            await exited;
        },
    };
}

// Node 20 has no WebSocket; nothing here subscribes, so realtime must never connect.
class NoRealtime {
    constructor() { throw new Error('realtime is not used by Tarvel'); }
}

function makeClient(url, key = ANON_KEY) {
    return createClient(url, key, {
        auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
        realtime: { transport: NoRealtime },
    });
}

async function signedInClient(url, email, password) {
    const client = makeClient(url);
    const { data, error } = await client.auth.signInWithPassword({ email, password });
    if (error) throw error;
    return { client, session: data.session, user: data.user };
}

// A new account, signed up and signed in.
async function signedUpClient(url, email, password) {
    const { error } = await makeClient(url).auth.signUp({ email, password });
    if (error) throw error;
    return signedInClient(url, email, password);
}

// A function's answer as {status, data} or {status, error}: the service's sentence.
async function invokeFunction(client, name, body) {
    const { data, error } = await client.functions.invoke(name, { body });
    if (error) {
        const answer = await error.context.json().catch(() => ({}));
        return { status: error.context.status, error: answer.error };
    }
    return { status: 200, data };
}

// Reads an answer line by line, noting when each line arrived.
async function readLines(response) {
    const reader = response.body.getReader();
    const decoder = new TextDecoder();
    const lines = [];
    let buffered = '';
    let reads = 0;
    for (;;) {
        const { value, done } = await reader.read();
        if (done) break;
        reads++;
        const at = performance.now();
        buffered += decoder.decode(value, { stream: true });
        let nl;
        while ((nl = buffered.indexOf('\n')) >= 0) {
            const text = buffered.slice(0, nl).trim();
            buffered = buffered.slice(nl + 1);
            if (text) lines.push({ json: JSON.parse(text), at, read: reads });
        }
    }
    if (buffered.trim()) lines.push({ json: JSON.parse(buffered), at: performance.now(), read: reads });
    return lines;
}

// Reads the service's database directly, as an administrator would (the service may be running).
async function readDatabase(file, sql, args = []) {
    const { createClient: createDatabaseClient } = require('@libsql/client');
    const db = createDatabaseClient({ url: `file:${file}` });
    try {
        return (await db.execute({ sql, args })).rows.map((r) => ({ ...r }));
    } finally {
        db.close();
    }
}

module.exports = { readDatabase, newData, queryData, dropData, postgresServer, startService, makeClient, signedInClient, signedUpClient, invokeFunction, readLines, ANON_KEY, DEFAULTS, STORE };
