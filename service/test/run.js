#!/usr/bin/env node
'use strict';
// Runs the service's tests against both stores: every test file on the SQLite
// file, then on a throw-away PostgreSQL server started here and removed after,
// whatever the tests did. Files named sqlite-*.test.js and postgres-*.test.js
// are about one store and run only with it.

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { PostgresServer, describeForChildren } = require('./postgres-server');

const DIR = __dirname;
const FAST = ['-c fsync=off', '-c synchronous_commit=off', '-c full_page_writes=off'];

function filesFor(store) {
    const other = store === 'sqlite' ? 'postgres-' : 'sqlite-';
    return fs.readdirSync(DIR).filter((f) => f.endsWith('.test.js') && !f.startsWith(other)).sort().map((f) => path.join(DIR, f));
}

function runTests(store, env) {
    process.stdout.write(`# service tests on ${store}\n`);
    return new Promise((resolve) => {
        const child = spawn(process.execPath, ['--test', ...filesFor(store)], {
            env: { ...process.env, ...env, TARVEL_TEST_STORE: store },
            stdio: 'inherit',
        });
        // Ctrl+C reaches the tests too; the server is still removed below.
        child.on('exit', (code, signal) => resolve(signal ? 1 : code));
    });
}

async function main() {
    let server = null;
    const stop = () => { server?.stop(); };
    for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => { stop(); process.exit(130); });
    const results = {};
    try {
        results.sqlite = await runTests('sqlite', {});
        try {
            server = await PostgresServer.start({ options: FAST });
        } catch (err) {
            process.stderr.write(`could not start a PostgreSQL server for the tests: ${err.message}\n`);
            results.postgres = 1;
            return results;
        }
        results.postgres = await runTests('postgres', { TARVEL_TEST_POSTGRES: describeForChildren(server) });
        return results;
    } finally {
        stop();
    }
}

main().then((results) => {
    for (const [store, code] of Object.entries(results)) process.stdout.write(`# ${store}: ${code === 0 ? 'passed' : 'FAILED'}\n`);
    process.exit(Object.values(results).every((code) => code === 0) ? 0 : 1);
}, (err) => {
    process.stderr.write(`${err.stack}\n`);
    process.exit(1);
});
