'use strict';
// What the service keeps and how, in either store: shared catalogue entries
// kept by the owner role only, bounded calls, sessions that end, chains deleted
// only by their owner, nothing lost to a crash or to a write that fails.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { startService, makeClient, signedInClient, dropData, ANON_KEY, DEFAULTS } = require('./helpers');
const { openStore } = require('./stores');

const ZAM = 'Damien Zammit';
const invoke = (client, body) => client.functions.invoke('rack-plan', { body });

describe('the shared catalogue, bounded calls and saved chains', () => {
    let svc;
    let demo;
    let other;
    before(async () => {
        svc = await startService({ env: { TARVEL_SERVICE_OWNERS: DEFAULTS.demoEmail } });
        demo = await signedInClient(svc.url, DEFAULTS.demoEmail, DEFAULTS.demoPassword);
        assert.equal((await makeClient(svc.url).auth.signUp({ email: 'other@tarvel.local', password: 'other-password' })).error, null);
        other = await signedInClient(svc.url, 'other@tarvel.local', 'other-password');
    });
    after(() => svc.stop());

    const controlsOf = (scope) => svc.query('SELECT params FROM controls WHERE scope = ? AND key = ?', [scope, 'damienzammit|zamcomp'])
        .then((rows) => rows.map((r) => (typeof r.params === 'string' ? JSON.parse(r.params) : r.params)));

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
        const big = Array.from({ length: 4000 }, (_, i) => ({ name: `Control ${i}`, unit: 'dB', min: -60, max: 12, text: 'x'.repeat(60) }));
        const tooBig = await invoke(other.client, { action: 'catalog', plugins: [{ name: 'ZamEQ2', manufacturer: ZAM, params: big }] });
        assert.equal(tooBig.error.context.status, 413);
        assert.match((await tooBig.error.context.json()).error, /at most/);
        const tooMany = Array.from({ length: 51 }, (_, i) => ({ name: `P${i}`, manufacturer: 'M', params: [] }));
        assert.equal((await invoke(other.client, { action: 'catalog', plugins: tooMany })).error.context.status, 413);
        assert.deepEqual(await svc.query("SELECT key FROM controls WHERE key <> 'damienzammit|zamcomp'"), []);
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
        const stale = await svc.query('SELECT count(*) AS n FROM sessions');
        assert.equal(Number(stale[0].n), 1);
        await svc.query('UPDATE sessions SET expires_at = 1');

        const again = await startService({ reuse: svc });
        try {
            assert.deepEqual(await again.query('SELECT id FROM sessions'), [], 'the ended session was pruned');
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
            await dropData(svc.data);
        }
    });
});

describe('a write that fails', () => {
    it('leaves the data as it was', async () => {
        const { store, remove } = await openStore();
        try {
            const demo = await store.findUserByEmail(DEFAULTS.demoEmail);
            const row = { id: crypto.randomUUID(), created_at: new Date().toISOString(), question: 'q', title: 't', chain: { chain: [] } };
            await store.saveChain(demo, row, 10);
            // The second statement breaks the unique id: the first must not stay either.
            const insert = 'INSERT INTO analyses (id, user_id, created_at, question) VALUES (?, ?, ?, ?)';
            await assert.rejects(store.write([
                { sql: insert, args: [crypto.randomUUID(), demo.id, row.created_at, 'x'] },
                { sql: insert, args: [row.id, demo.id, row.created_at, 'x'] },
            ], demo.id));
            assert.deepEqual((await store.chainsOf(demo)).map((r) => r.id), [row.id]);
            // And the store goes on working.
            assert.equal(await store.deleteChains(demo, [row.id]), 1);
        } finally {
            await remove();
        }
    });
});
