'use strict';
// What the service keeps and how: one SQLite file, an older data file carried
// over, shared catalogue entries kept by the owner role only, bounded calls,
// sessions that end, chains deleted only by their owner, nothing lost to a crash.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startService, makeClient, signedInClient, readDatabase, ANON_KEY, DEFAULTS } = require('./helpers');
const { hashPassword } = require('../lib/passwords');
const { CATALOG } = require('../lib/seed');

const ZAM = 'Damien Zammit';
const invoke = (client, body) => client.functions.invoke('rack-plan', { body });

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
        assert.deepEqual(fs.readdirSync(path.join(dir, 'data')).sort(), ['service.db', 'service.json.imported']);
        const rows = await readDatabase(svc.dataFile, 'SELECT scope, key FROM controls');
        assert.deepEqual(rows, [{ scope: '', key: 'damienzammit|zamcomp' }]);
    });
});

describe('the shared catalogue, bounded calls and saved chains', () => {
    let svc;
    let demo;
    let other;
    before(async () => {
        svc = await startService();
        demo = await signedInClient(svc.url, DEFAULTS.demoEmail, DEFAULTS.demoPassword);
        assert.equal((await makeClient(svc.url).auth.signUp({ email: 'other@tarvel.local', password: 'other-password' })).error, null);
        other = await signedInClient(svc.url, 'other@tarvel.local', 'other-password');
    });
    after(() => svc.stop());

    const controlsOf = (scope) => readDatabase(svc.dataFile, 'SELECT params FROM controls WHERE scope = ? AND key = ?', [scope, 'damienzammit|zamcomp'])
        .then((rows) => rows.map((r) => JSON.parse(r.params)));

    it('lets only the owner role change a shared control list; other accounts keep their own', async () => {
        const shared = [{ name: 'Attack' }, { name: 'Release' }];
        const mine = [{ name: 'Something else' }];
        assert.equal((await invoke(demo.client, { action: 'catalog', plugins: [{ name: 'ZamComp', manufacturer: ZAM, params: shared }] })).data.kept, 'shared');
        const answer = await invoke(other.client, { action: 'catalog', plugins: [{ name: 'ZamComp', manufacturer: ZAM, params: mine }] });
        assert.equal(answer.error, null);
        assert.equal(answer.data.kept, 'account');
        assert.deepEqual(await controlsOf(''), [shared]);
        assert.deepEqual(await controlsOf(other.user.id), [mine]);
    });

    it('refuses a call that would store too much, and keeps nothing of it', async () => {
        const before = fs.statSync(svc.dataFile).size;
        const big = Array.from({ length: 4000 }, (_, i) => ({ name: `Control ${i}`, unit: 'dB', min: -60, max: 12, text: 'x'.repeat(60) }));
        const tooBig = await invoke(other.client, { action: 'catalog', plugins: [{ name: 'ZamEQ2', manufacturer: ZAM, params: big }] });
        assert.equal(tooBig.error.context.status, 413);
        assert.match((await tooBig.error.context.json()).error, /at most/);
        const tooMany = Array.from({ length: 51 }, (_, i) => ({ name: `P${i}`, manufacturer: 'M', params: [] }));
        assert.equal((await invoke(other.client, { action: 'catalog', plugins: tooMany })).error.context.status, 413);
        assert.deepEqual(await readDatabase(svc.dataFile, "SELECT key FROM controls WHERE key <> 'damienzammit|zamcomp'"), []);
        assert.ok(fs.statSync(svc.dataFile).size <= before + 8192);
    });

    it('deletes a chain for its owner only, and never without a filter', async () => {
        const made = (await demo.client.functions.invoke('build-chain', { body: { question: 'Punchy drums' } })).data;
        const byOther = await other.client.from('analyses').delete().eq('id', made.id);
        assert.equal(byOther.error, null);
        assert.equal((await demo.client.from('analyses').select('id').eq('id', made.id)).data.length, 1, 'another account deleted nothing');
        const anon = await makeClient(svc.url).from('analyses').delete().eq('id', made.id);
        assert.equal(anon.status, 401);
        const unfiltered = await fetch(`${svc.url}/rest/v1/analyses`, { method: 'DELETE', headers: { apikey: ANON_KEY, Authorization: `Bearer ${demo.session.access_token}` } });
        assert.equal(unfiltered.status, 400);
        assert.equal(typeof (await unfiltered.json()).message, 'string');
        const again = (await demo.client.functions.invoke('build-chain', { body: { question: 'Dark bass' } })).data;
        const gone = await demo.client.from('analyses').delete().eq('id', again.id).select('id');
        assert.deepEqual(gone.data, [{ id: again.id }]);
        assert.deepEqual((await demo.client.from('analyses').select('id').eq('id', again.id)).data, []);
    });
});

describe('sessions that end, and a crash', () => {
    it('refuses an expired refresh token, prunes ended sessions at start, and keeps every saved chain through a kill', async () => {
        const svc = await startService({ keepData: true });
        const demo = await signedInClient(svc.url, DEFAULTS.demoEmail, DEFAULTS.demoPassword);
        const saved = (await demo.client.functions.invoke('build-chain', { body: { question: 'Warm vocal' } })).data;
        // A crash: no chance to close anything.
        await svc.kill();
        const stale = await readDatabase(svc.dataFile, 'SELECT count(*) AS n FROM sessions');
        assert.equal(Number(stale[0].n), 1);
        await readDatabase(svc.dataFile, 'UPDATE sessions SET expires_at = 1');

        const again = await startService({ dir: svc.dir, keepData: true });
        try {
            assert.deepEqual(await readDatabase(again.dataFile, 'SELECT id FROM sessions'), [], 'the ended session was pruned');
            const res = await fetch(`${again.url}/auth/v1/token?grant_type=refresh_token`, {
                method: 'POST', headers: { apikey: ANON_KEY, 'Content-Type': 'application/json' },
                body: JSON.stringify({ refresh_token: demo.session.refresh_token }),
            });
            assert.equal(res.status, 400);
            assert.equal((await res.json()).code, 'refresh_token_not_found');
            const back = await signedInClient(again.url, DEFAULTS.demoEmail, DEFAULTS.demoPassword);
            assert.deepEqual((await back.client.from('analyses').select('id')).data, [{ id: saved.id }]);
        } finally {
            await again.stop();
            fs.rmSync(svc.dir, { recursive: true, force: true });
        }
    });
});

describe('a write that fails', () => {
    it('leaves the database as it was', async () => {
        const { Store } = require('../lib/store');
        const { loadSettings } = require('../lib/settings');
        const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvel-store-'));
        const store = await Store.open(loadSettings({ argv: ['--data', path.join(dir, 'service.db')], env: {} }));
        try {
            const demo = await store.findUserByEmail(DEFAULTS.demoEmail);
            const row = { id: crypto.randomUUID(), created_at: new Date().toISOString(), question: 'q', title: 't', chain: { chain: [] } };
            await store.saveChain(demo, row, 10);
            // The second statement breaks the unique id: the first must not stay either.
            await assert.rejects(store.write([
                { sql: 'INSERT INTO analyses (id, user_id, created_at, question) VALUES (?, ?, ?, ?)', args: ['fresh', demo.id, row.created_at, 'x'] },
                { sql: 'INSERT INTO analyses (id, user_id, created_at, question) VALUES (?, ?, ?, ?)', args: [row.id, demo.id, row.created_at, 'x'] },
            ]));
            assert.deepEqual((await store.chainsOf(demo)).map((r) => r.id), [row.id]);
            // And the store goes on working.
            assert.equal(await store.deleteChains(demo, [row.id]), 1);
        } finally {
            store.close();
            fs.rmSync(dir, { recursive: true, force: true });
        }
    });
});
