'use strict';
// The SQLite file, the default store: who may read it, what a file of the
// older format becomes, what it refuses to start over, and one service per file.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { createClient } = require('@libsql/client');
const { startService, makeClient, signedInClient, readDatabase, DEFAULTS } = require('./helpers');
const { hashPassword } = require('../lib/passwords');
const { CATALOG } = require('../lib/seed');

const ZAM = 'Damien Zammit';
const invoke = (client, body) => client.functions.invoke('rack-plan', { body });
const server = path.join(__dirname, '..', 'server.js');

describe('the data file', () => {
    const PASSWORD = 'file-test-password';
    let svc;
    let session;
    before(async () => {
        svc = await startService({ store: 'sqlite', env: { TARVEL_DEMO_PASSWORD: PASSWORD } });
        session = (await signedInClient(svc.url, DEFAULTS.demoEmail, PASSWORD)).session;
    });
    after(() => svc.stop());

    it('is readable by its owner only, in a folder only its owner may enter, beside its lock', () => {
        assert.equal(fs.statSync(svc.dataFile).mode & 0o777, 0o600);
        assert.equal(fs.statSync(`${svc.dataFile}.lock`).mode & 0o777, 0o600);
        assert.equal(fs.statSync(path.dirname(svc.dataFile)).mode & 0o777, 0o700);
        assert.deepEqual(fs.readdirSync(path.dirname(svc.dataFile)).sort(), ['service.db', 'service.db.lock'], 'no temporary files');
    });

    it('holds no password or token anywhere in its bytes', () => {
        const bytes = fs.readFileSync(svc.dataFile, 'latin1');
        for (const secret of [PASSWORD, session.access_token, session.refresh_token]) assert.ok(!bytes.includes(secret));
    });

    it('serves one process: a second service on the file is refused with a sentence, and the first goes on', async () => {
        const second = await startService({ reuse: svc }).then(() => null, (err) => err);
        assert.ok(second, 'the second service did not start');
        assert.match(second.stderr, new RegExp(`another Tarvel service \\(process ${svc.pid}\\) is already using `));
        const client = makeClient(svc.url);
        assert.equal((await client.auth.signUp({ email: 'after-rival@tarvel.local', password: 'a-password' })).error, null);
    });

    it('waits for an outside reader instead of failing the write', async () => {
        const reader = createClient({ url: `file:${svc.dataFile}` });
        const tx = await reader.transaction('deferred');
        await tx.execute('SELECT count(*) FROM users');
        const held = 800;
        const release = new Promise((resolve) => setTimeout(() => { tx.close(); reader.close(); resolve(); }, held));
        const started = performance.now();
        const { error } = await makeClient(svc.url).auth.signUp({ email: 'patient@tarvel.local', password: 'a-password' });
        const waited = performance.now() - started;
        await release;
        assert.equal(error, null);
        process.stdout.write(`# a sign-up waited ${waited.toFixed(0)} ms for a reader that held the file ${held} ms\n`);
        assert.equal((await readDatabase(svc.dataFile, "SELECT count(*) AS n FROM users WHERE email = 'patient@tarvel.local'"))[0].n, 1);
    });
});

describe('the data file of the older format', () => {
    let dir;
    let svc;
    const chainId = crypto.randomUUID();
    before(async () => {
        dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvel-service-'));
        fs.mkdirSync(path.join(dir, 'data'), { mode: 0o700 });
        const owner = { id: crypto.randomUUID(), email: 'old@tarvel.local', passwordHash: await hashPassword('old-password'), owner: true, createdAt: '2026-01-02T03:04:05.000Z' };
        const legacy = {
            format: 1,
            signingKey: crypto.randomBytes(32).toString('base64'),
            users: [owner],
            sessions: [{ id: crypto.randomUUID(), userId: owner.id, refreshHash: 'x', createdAt: owner.createdAt }],
            analyses: [{ id: chainId, user_id: owner.id, created_at: '2026-01-03T00:00:00.000Z', question: 'Old question', title: 'Old chain', chain: { title: 'Old chain', chain: [] } }],
            plugins: CATALOG.map((p) => ({ ...p })),
            controls: { 'damienzammit|zamcomp': { name: 'ZamComp', manufacturer: ZAM, params: [{ name: 'Attack' }], seenAt: owner.createdAt } },
        };
        fs.writeFileSync(path.join(dir, 'data', 'service.json'), JSON.stringify(legacy));
        svc = await startService({ dir, keepData: true });
    });
    after(async () => {
        await svc.stop();
        fs.rmSync(dir, { recursive: true, force: true });
    });

    it('is carried over on first start: accounts sign in and find their chains', async () => {
        const old = await signedInClient(svc.url, 'old@tarvel.local', 'old-password');
        const { data } = await old.client.from('analyses').select('id,question,title');
        assert.deepEqual(data, [{ id: chainId, question: 'Old question', title: 'Old chain' }]);
        assert.equal((await invoke(old.client, { action: 'whoami' })).data.owner, true);
        // No demo account is made over someone's data.
        const demo = await makeClient(svc.url).auth.signInWithPassword({ email: DEFAULTS.demoEmail, password: DEFAULTS.demoPassword });
        assert.equal(demo.error.status, 400);
    });

    it('is kept beside the database, renamed, and not read again', async () => {
        assert.deepEqual(fs.readdirSync(path.join(dir, 'data')).sort(), ['service.db', 'service.db.lock', 'service.json.imported']);
        const rows = await readDatabase(svc.dataFile, 'SELECT scope, key FROM controls');
        assert.deepEqual(rows, [{ scope: '', key: 'damienzammit|zamcomp' }]);
    });
});
describe('what it will not start over', () => {
    it('refuses to start over a data file it cannot read, and leaves it as it was', () => {
        const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvel-service-'));
        try {
            const cases = [
                { file: 'service.db', text: 'these are someone\'s notes', message: /not a database this service wrote/ },
                { file: 'service.json', text: '{"users": [', message: /not valid JSON/ },
                { file: 'service.json', text: '{"format": 7}', message: /not one this service wrote/ },
            ];
            for (const c of cases) {
                const folder = fs.mkdtempSync(path.join(dir, 'case-'));
                fs.writeFileSync(path.join(folder, c.file), c.text);
                const run = spawnSync(process.execPath, [server, '--port', '0', '--data', path.join(folder, 'service.db')], { encoding: 'utf8' });
                assert.equal(run.status, 1);
                assert.match(run.stderr, c.message);
                assert.deepEqual(fs.readdirSync(folder), [c.file], 'no half-made database is left');
                assert.equal(fs.readFileSync(path.join(folder, c.file), 'utf8'), c.text);
            }
        } finally {
            fs.rmSync(dir, { recursive: true, force: true });
        }
    });
});
