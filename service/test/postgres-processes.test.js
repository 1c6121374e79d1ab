'use strict';
// PostgreSQL as a team deploys it: several service processes on one database
// answer alike, a killed one loses nothing committed, and a database that is
// away at start, or goes away and comes back, gets a plain answer.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { startService, makeClient, signedInClient, dropData, ANON_KEY, DEFAULTS } = require('./helpers');
const { PostgresServer } = require('./postgres-server');

const SERVER = path.join(__dirname, '..', 'server.js');
const json = { apikey: ANON_KEY, 'Content-Type': 'application/json' };
const build = (url, token, question) => fetch(`${url}/functions/v1/build-chain`, {
    method: 'POST', headers: { ...json, Authorization: `Bearer ${token}` }, body: JSON.stringify({ question }),
});

const MANY_CHAINS = { TARVEL_SERVICE_FREE_CHAINS: '1000' };

describe('two service processes on one database', () => {
    let one;
    let two;
    before(async () => {
        // The crowd below builds twenty chains an account, more than a free month gives.
        one = await startService({ store: 'postgres', env: MANY_CHAINS });
        two = await startService({ reuse: one, env: MANY_CHAINS });
    });
    after(async () => {
        await two.stop();
        await one.stop();
    });

    it('answer alike whichever takes the request', async () => {
        assert.equal((await makeClient(one.url).auth.signUp({ email: 'both@tarvel.local', password: 'first-password' })).error, null);
        const onTwo = await signedInClient(two.url, 'both@tarvel.local', 'first-password');
        const saved = (await onTwo.client.functions.invoke('build-chain', { body: { question: 'Warm vocal, saved on two' } })).data;
        const onOne = await signedInClient(one.url, 'both@tarvel.local', 'first-password');
        assert.deepEqual((await onOne.client.from('analyses').select('id')).data, [{ id: saved.id }]);

        // A password changed through one ends the other sessions for both.
        const elsewhere = await signedInClient(one.url, 'both@tarvel.local', 'first-password');
        assert.equal((await onTwo.client.auth.updateUser({ password: 'second-password' })).error, null);
        const refreshed = await fetch(`${one.url}/auth/v1/token?grant_type=refresh_token`, {
            method: 'POST', headers: json, body: JSON.stringify({ refresh_token: elsewhere.session.refresh_token }),
        });
        assert.equal(refreshed.status, 400);
        assert.equal((await refreshed.json()).code, 'refresh_token_not_found');

        // A reset link made by one opens on the other, once.
        const before = one.output().length;
        await makeClient(one.url).auth.resetPasswordForEmail('both@tarvel.local');
        const link = new URL(/password reset link for \S+ .*: (http:\S+)/.exec(one.output().slice(before))[1]);
        const onOther = `${two.url}${link.pathname}${link.search}`;
        const opened = await fetch(onOther, { redirect: 'manual' });
        assert.equal(new URLSearchParams(new URL(opened.headers.get('location')).hash.slice(1)).get('type'), 'recovery');
        const again = await fetch(`${one.url}${link.pathname}${link.search}`, { redirect: 'manual' });
        assert.equal(new URLSearchParams(new URL(again.headers.get('location')).hash.slice(1)).get('error_code'), 'otp_expired');
    });

    it('lose nothing of 200 mixed requests spread over both', async () => {
        const accounts = [];
        for (let i = 0; i < 4; i++) {
            const email = `crowd${i}@tarvel.local`;
            assert.equal((await makeClient(i % 2 ? one.url : two.url).auth.signUp({ email, password: 'crowd-password' })).error, null);
            accounts.push(await signedInClient(i % 2 ? two.url : one.url, email, 'crowd-password'));
        }
        const saved = accounts.map(() => []);
        const requests = Array.from({ length: 200 }, (_, i) => {
            const url = i % 2 ? one.url : two.url;
            const who = i % accounts.length;
            const token = accounts[who].session.access_token;
            switch (i % 5) {
            case 0:
            case 1:
                return build(url, token, `Crowd ${i}: punchy drums`).then(async (res) => {
                    assert.equal(res.status, 200);
                    saved[who].push((await res.json()).id);
                });
            case 2:
                return fetch(`${url}/rest/v1/analyses?select=id`, { headers: { apikey: ANON_KEY, Authorization: `Bearer ${token}` } })
                    .then((res) => assert.equal(res.status, 200));
            case 3:
                return fetch(`${url}/functions/v1/rack-plan`, { method: 'POST', headers: { ...json, Authorization: `Bearer ${token}` },
                    body: JSON.stringify({ action: 'alias', plugin: { name: 'ZamComp', manufacturer: 'Damien Zammit' }, control: `C${i}`, param: { identifier: String(i) } }) })
                    .then((res) => assert.equal(res.status, 200));
            default:
                // Right passwords from one address, several at once, are never taken for guessing
                // (each account here signs in at most three times at once, within its free guesses).
                if (i % 20 === 4) {
                    return fetch(`${url}/auth/v1/token?grant_type=password`, { method: 'POST', headers: json,
                        body: JSON.stringify({ email: `crowd${Math.floor(i / 20) % accounts.length}@tarvel.local`, password: 'crowd-password' }) })
                        .then((res) => assert.equal(res.status, 200));
                }
                return fetch(`${url}/rest/v1/plugins?select=id&supported=eq.true`, { headers: { apikey: ANON_KEY } }).then((res) => assert.equal(res.status, 200));
            }
        });
        await Promise.all(requests);
        for (let who = 0; who < accounts.length; who++) {
            const listed = (await accounts[who].client.from('analyses').select('id')).data.map((r) => r.id).sort();
            assert.deepEqual(listed, saved[who].sort(), `every chain of account ${who} is listed`);
        }
        const [taught] = await one.query('SELECT count(*) AS n FROM teachings');
        assert.equal(Number(taught.n), 40);
    });
});

describe('a service killed mid-write', () => {
    it('loses no committed chain and leaves no half-written one', async () => {
        const svc = await startService({ store: 'postgres', keepData: true, env: MANY_CHAINS });
        const demo = await signedInClient(svc.url, DEFAULTS.demoEmail, DEFAULTS.demoPassword);
        const answered = [];
        // Four writers one save after another each, so saves are under way when the kill comes.
        let i = 0;
        let killed = false;
        const writer = async () => {
            while (!killed && i < 200) {
                const res = await build(svc.url, demo.session.access_token, `Killed ${i++}: dark bass`).catch(() => null);
                if (res && res.status === 200) answered.push((await res.json()).id);
            }
        };
        const writes = Array.from({ length: 4 }, writer);
        while (answered.length < 20) await new Promise((r) => setTimeout(r, 5));
        killed = true;
        await svc.kill();
        await Promise.all(writes);
        const again = await startService({ reuse: svc });
        try {
            const rows = await again.query('SELECT id, question, title, chain FROM analyses');
            const ids = rows.map((r) => r.id);
            for (const id of answered) assert.ok(ids.includes(id), `chain ${id} was answered as saved`);
            for (const row of rows) {
                assert.match(row.question, /^Killed \d+: dark bass$/);
                assert.ok(row.title && Array.isArray(row.chain.chain) && row.chain.chain.length > 0, 'whole');
            }
            process.stdout.write(`# killed after ${answered.length} saves were answered (${i} sent); ${rows.length} chains in the database\n`);
        } finally {
            await again.stop();
            await dropData(svc.data);
        }
    });
});

describe('a database that is away', () => {
    it('at start: a plain sentence and exit, without the password', () => {
        const run = spawnSync(process.execPath, [SERVER, '--port', '0', '--database', 'postgres://tarvel:s3cret-pass@127.0.0.1:9/tarvel'], { encoding: 'utf8', timeout: 60000 });
        assert.equal(run.status, 1);
        assert.match(run.stderr, /^tarvel service: cannot reach the PostgreSQL database at postgres:\/\/tarvel:\*\*\*@127\.0\.0\.1:9\/tarvel: /m);
        assert.doesNotMatch(run.stderr, /s3cret-pass/);
        assert.equal(run.stdout, '');
    });

    it('mid-run: 503 with a sentence, nothing half-applied, and back when it returns', async () => {
        const server = await PostgresServer.start();
        let svc = null;
        const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvel-service-'));
        try {
            const database = await server.makeDatabase();
            const data = { store: 'postgres', dir, database, databaseUrl: server.roleUrl(database) };
            svc = await startService({ reuse: { data } });
            const demo = await signedInClient(svc.url, DEFAULTS.demoEmail, DEFAULTS.demoPassword);
            const token = demo.session.access_token;
            server.stopServer();
            const answers = [
                await build(svc.url, token, 'Warm vocal, saved while away'),
                await fetch(`${svc.url}/rest/v1/analyses?select=id`, { headers: { apikey: ANON_KEY, Authorization: `Bearer ${token}` } }),
                await fetch(`${svc.url}/auth/v1/token?grant_type=password`, { method: 'POST', headers: json, body: JSON.stringify({ email: DEFAULTS.demoEmail, password: DEFAULTS.demoPassword }) }),
            ];
            for (const res of answers) {
                assert.equal(res.status, 503);
                const body = await res.json();
                for (const key of ['error', 'message', 'msg']) assert.match(body[key], /database cannot be reached just now; nothing was changed/);
            }
            server.startServer();
            let back = null;
            for (let i = 0; i < 50 && (!back || back.status !== 200); i++) {
                back = await build(svc.url, token, 'Warm vocal, saved once it was back');
                if (back.status !== 200) await new Promise((r) => setTimeout(r, 200));
            }
            assert.equal(back.status, 200);
            const { data: chains } = await demo.client.from('analyses').select('question');
            assert.deepEqual(chains.map((c) => c.question), ['Warm vocal, saved once it was back']);
            assert.match(svc.output(), /cannot be reached/);
        } finally {
            await svc?.stop();
            server.stop();
            fs.rmSync(dir, { recursive: true, force: true });
        }
    });
});
