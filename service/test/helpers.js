'use strict';
// Starts the real service as a child process on a free port with its own
// temporary data file, and makes clients of the published client library.

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { createClient } = require('@supabase/supabase-js');
const { DEFAULTS } = require('../lib/settings');

const SERVER = path.join(__dirname, '..', 'server.js');
const ANON_KEY = DEFAULTS.anonKey;

// With keepData the temporary folder outlives stop(), so a second start can reuse it.
async function startService({ env = {}, stepMs = 0, args = [], dir: given, keepData = false } = {}) {
    const dir = given || fs.mkdtempSync(path.join(os.tmpdir(), 'tarvel-service-'));
    const dataFile = path.join(dir, 'data', 'service.db');
    const child = spawn(process.execPath, [SERVER, '--port', '0', '--data', dataFile, '--step-ms', String(stepMs), ...args], {
        env: { PATH: process.env.PATH, HOME: dir, ...env },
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
        child.once('exit', (code) => { clearTimeout(timer); reject(new Error(`service exited with ${code}: ${stderr}`)); });
    });
    const exited = new Promise((resolve) => child.once('exit', resolve));
    return {
        url,
        dir,
        dataFile,
        output: () => stdout + stderr,
        async stop() {
            if (child.exitCode === null) child.kill('SIGTERM');
            await exited;
            if (!keepData) fs.rmSync(dir, { recursive: true, force: true });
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

module.exports = { readDatabase, startService, makeClient, signedInClient, signedUpClient, invokeFunction, readLines, ANON_KEY, DEFAULTS };
