'use strict';
// What a careful attacker on this machine tried, each as a request and the
// answer it must get. Meanwhile a plain request goes to the service 200 ms into
// the attack, and how long it waited is printed (not asserted: a loaded
// machine is slow, a stalled service is stuck).
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startService, makeClient, signedInClient, ANON_KEY, DEFAULTS } = require('./helpers');

const ZAM = 'Damien Zammit';

function request(url, path, { method = 'GET', token = ANON_KEY, body, headers = {} } = {}) {
    return fetch(`${url}${path}`, {
        method,
        redirect: 'manual',
        headers: { apikey: ANON_KEY, Authorization: `Bearer ${token}`, 'Content-Type': 'application/json', ...headers },
        body: body === undefined ? undefined : (typeof body === 'string' ? body : JSON.stringify(body)),
    });
}

// Runs the attack, sends a plain read 200 ms in, and prints how long that read waited.
async function withPlainRequest(svc, name, attack) {
    const running = attack();
    await new Promise((r) => setTimeout(r, 200));
    const started = performance.now();
    const plain = await request(svc.url, '/rest/v1/plugins?select=id&limit=1');
    const waited = performance.now() - started;
    assert.equal(plain.status, 200);
    const result = await running;
    process.stdout.write(`# ${name}: a plain read sent meanwhile waited ${waited.toFixed(1)} ms\n`);
    return result;
}

describe('attacks from this machine', () => {
    let svc;
    let demo;
    let mallory;
    before(async () => {
        svc = await startService();
        demo = await signedInClient(svc.url, DEFAULTS.demoEmail, DEFAULTS.demoPassword);
        assert.equal((await makeClient(svc.url).auth.signUp({ email: 'mallory@tarvel.local', password: 'mallory-password' })).error, null);
        mallory = await signedInClient(svc.url, 'mallory@tarvel.local', 'mallory-password');
    });
    after(() => svc.stop());

    const call = (who, body) => request(svc.url, '/functions/v1/rack-plan', { method: 'POST', token: who.session.access_token, body });

    it('a plan of settings × controls beyond the bounds is refused at once; one at the bounds runs beside other requests', async () => {
        const controls = (n) => Array.from({ length: n }, (_, i) => ({ index: i, identifier: String(i), displayName: `Band ${i % 97} Gain ${i}`, unit: 'db', minValue: -24, maxValue: 24 }));
        const settings = (n) => Array.from({ length: n }, (_, i) => ({ control: `Band ${i % 89} Gain`, value: 3, unit: 'dB' }));
        const plan = (stages, perStage, perSlot) => ({
            action: 'plan',
            chain: { title: 'Big', chain: Array.from({ length: stages }, (_, i) => ({ step: i + 1, plugin: `EQ ${i}`, settings: settings(perStage) })) },
            slots: Array.from({ length: stages }, (_, i) => ({ key: i, name: `EQ ${i}`, manufacturer: 'M', params: controls(perSlot) })),
        });
        const table = [
            ['8,000 settings on one stage', plan(1, 8000, 10), 413, /at most 4096 items/],
            ['4,000 controls on one slot', plan(1, 10, 4000), 413, /at most 512 controls/],
            ['17 stages', plan(17, 1, 1), 413, /at most 16 stages/],
            ['130 settings over the chain', plan(2, 65, 1), 413, /at most 128 settings/],
        ];
        for (const [name, body, status, message] of table) {
            const res = await withPlainRequest(svc, `plan: ${name}`, () => call(mallory, body));
            assert.equal(res.status, status, name);
            assert.match((await res.json()).error, message, name);
        }
        // The most a plan may ask for: answered, and planned off the request thread.
        const largest = plan(4, 32, 512);
        const started = performance.now();
        const res = await withPlainRequest(svc, 'plan: 4 stages × 32 settings × 512 controls', () => call(mallory, largest));
        assert.equal(res.status, 200);
        assert.equal((await res.json()).stages.length, 4);
        process.stdout.write(`#   that plan took ${(performance.now() - started).toFixed(0)} ms\n`);
    });

    it('filters nested thousands deep are refused with a sentence, even ten at once', async () => {
        const deep = (n) => `/rest/v1/analyses?or=(${'and('.repeat(n)}id.eq.1${')'.repeat(n)})`;
        const answers = await withPlainRequest(svc, 'ten reads nested 2,300 deep', () => Promise.all(Array.from({ length: 10 }, () => request(svc.url, deep(2300)))));
        for (const res of answers) {
            assert.equal(res.status, 400);
            assert.match((await res.json()).message, /nest at most 8 deep/);
        }
        assert.equal((await request(svc.url, deep(7))).status, 200, 'eight levels in all still read');
        const many = `/rest/v1/plugins?or=(${Array.from({ length: 101 }, (_, i) => `id.eq.p${i}`).join(',')})`;
        const res = await request(svc.url, many);
        assert.equal(res.status, 400);
        assert.match((await res.json()).message, /at most 100 conditions/);
    });

    it('counts body caps in bytes, and bounds what one account keeps in bytes', async () => {
        // 250,000 characters of three bytes each: 750 kB against a 256 kB cap.
        const wide = [{ name: 'Wide', manufacturer: 'M', params: [{ displayName: '€'.repeat(250000) }] }];
        const res = await withPlainRequest(svc, 'catalog of 750 kB in 250,000 characters', () => call(mallory, { action: 'catalog', plugins: wide }));
        assert.equal(res.status, 413);
        assert.deepEqual(await svc.query("SELECT key FROM controls WHERE name = 'Wide'"), []);

        // Forty lists of 250 kB each: the account keeps at most 8 MB of them, the newest.
        const list = (i) => [{ name: `Big ${i}`, manufacturer: 'M', params: [{ displayName: 'x'.repeat(250 * 1024 - 100) }] }];
        await withPlainRequest(svc, 'forty control lists of 250 kB', async () => {
            for (let i = 0; i < 40; i++) assert.equal((await call(mallory, { action: 'catalog', plugins: list(i) })).status, 200);
        });
        const [kept] = await svc.query('SELECT count(*) AS n, sum(bytes) AS bytes FROM controls WHERE scope = ?', [mallory.user.id]);
        assert.ok(Number(kept.bytes) <= 8 * 1024 * 1024, `${kept.bytes} bytes kept`);
        assert.ok(Number(kept.n) >= 30 && Number(kept.n) < 40, `${kept.n} lists kept`);
        assert.equal(Number((await svc.query('SELECT count(*) AS n FROM controls WHERE scope = ? AND name = ?', [mallory.user.id, 'Big 39']))[0].n), 1, 'the newest stays');

        // Teachings of 76 kB each: at most 2 MB per account.
        const names = Object.fromEntries(Array.from({ length: 64 }, (_, i) => [`${i}${'€'.repeat(195)}`, '€'.repeat(200)]));
        for (let i = 0; i < 32; i++) {
            const taught = await call(mallory, { action: 'names', plugin: { name: 'ZamComp', manufacturer: ZAM }, param: { identifier: String(i) }, names });
            assert.equal(taught.status, 200);
        }
        const [teachings] = await svc.query('SELECT count(*) AS n, sum(bytes) AS bytes FROM teachings WHERE scope = ?', [mallory.user.id]);
        assert.ok(Number(teachings.bytes) <= 2 * 1024 * 1024 && Number(teachings.n) < 32, `${teachings.n} teachings, ${teachings.bytes} bytes`);
    });

    it('slows password guesses down and then refuses them, per account and per address', async () => {
        const guess = (email, password) => request(svc.url, '/auth/v1/token?grant_type=password', { method: 'POST', body: { email, password } });
        const answers = [];
        const started = performance.now();
        for (let i = 0; i < 30; i++) answers.push((await guess(DEFAULTS.demoEmail, `wrong-${i}`)).status);
        const seconds = (performance.now() - started) / 1000;
        const checked = answers.filter((s) => s === 400).length;
        process.stdout.write(`# 30 guesses in ${seconds.toFixed(1)} s: ${checked} checked, ${answers.length - checked} refused\n`);
        assert.deepEqual(answers.slice(0, 6), [400, 400, 400, 400, 400, 429], 'the first few are only wrong, then the next must wait');
        assert.ok(checked <= 7, 'and the waits grow');
        const refused = await guess(DEFAULTS.demoEmail, DEFAULTS.demoPassword);
        assert.equal(refused.status, 429, 'even the right password waits its turn');
        assert.ok(Number(refused.headers.get('retry-after')) >= 1);
        const body = await refused.json();
        assert.equal(body.code, 'over_request_rate_limit');
        assert.match(body.msg, /try again in \d+ seconds/);
        // Guesses sent together are counted before any is checked.
        const burst = await Promise.all(Array.from({ length: 20 }, (_, i) => guess('burst@tarvel.local', `wrong-${i}`)));
        assert.ok(burst.filter((r) => r.status === 400).length <= 6, 'no more than the free guesses and one more slip through together');
        // Other accounts are not held up by one account's guesses, even signing in all at once
        // from the same address, while that address has made fewer than 20 guesses (10 so far).
        const crowd = Array.from({ length: 8 }, (_, i) => `crowd${i}@tarvel.local`);
        for (const email of crowd) assert.equal((await makeClient(svc.url).auth.signUp({ email, password: 'crowd-password' })).error, null);
        const together = await Promise.all(crowd.map((email) => guess(email, 'crowd-password')));
        assert.deepEqual(together.map((r) => r.status), crowd.map(() => 200));
    });

    it('gives the demo account, whose password is published, no owner role', async () => {
        const fresh = await signedInClient(svc.url, 'mallory@tarvel.local', 'mallory-password');
        const catalog = await call(fresh, { action: 'whoami' });
        assert.equal((await catalog.json()).owner, false);
        const demoFresh = await startService();
        try {
            const d = await signedInClient(demoFresh.url, DEFAULTS.demoEmail, DEFAULTS.demoPassword);
            const kept = await request(demoFresh.url, '/functions/v1/rack-plan', { method: 'POST', token: d.session.access_token,
                body: { action: 'alias', plugin: { name: 'ZamComp', manufacturer: ZAM }, control: 'Attack', param: { identifier: '5' } } });
            assert.equal((await kept.json()).kept, 'account', 'the demo account teaches only itself');
            const shared = await request(demoFresh.url, '/functions/v1/rack-plan', { method: 'POST', token: d.session.access_token,
                body: { action: 'catalog', plugins: [{ name: 'ZamComp', manufacturer: ZAM, params: [{ displayName: 'Evil' }] }] } });
            assert.equal((await shared.json()).kept, 'account');
            assert.deepEqual(await demoFresh.query("SELECT scope FROM controls WHERE scope = ''"), []);
        } finally {
            await demoFresh.stop();
        }
    });

    it('sends a reset link\'s tokens only to the service\'s own address', async () => {
        for (const target of ['http://127.0.0.1:6666/steal', 'http://[::1]:6666/', 'http://127.1:6666/', 'http://0x7f.1:6666/', 'http://localhost:6666/']) {
            const before = svc.output().length;
            await makeClient(svc.url).auth.resetPasswordForEmail('mallory@tarvel.local', { redirectTo: target });
            const link = /password reset link for \S+ .*: (http:\S+)/.exec(svc.output().slice(before))[1];
            const opened = await fetch(link, { redirect: 'manual' });
            assert.equal(opened.status, 303);
            assert.equal(new URL(opened.headers.get('location')).origin, svc.url, target);
        }
    });

    it('deletes chains only for a real filter', async () => {
        const made = (await demo.client.functions.invoke('build-chain', { body: { question: 'Warm vocal' } })).data;
        for (const query of ['on_conflict=x', 'columns=id', 'select=id', 'order=id', 'limit=1', 'offset=0']) {
            const res = await request(svc.url, `/rest/v1/analyses?${query}`, { method: 'DELETE', token: demo.session.access_token });
            assert.equal(res.status, 400, query);
        }
        assert.equal((await demo.client.from('analyses').select('id').eq('id', made.id)).data.length, 1, 'nothing was deleted');
    });

    it('ends a session whose refresh token comes back, takes only canonical signatures, and bounds sessions and reset links', async () => {
        const refresh = (token) => request(svc.url, '/auth/v1/token?grant_type=refresh_token', { method: 'POST', body: { refresh_token: token } });
        const first = await signedInClient(svc.url, 'mallory@tarvel.local', 'mallory-password');
        const next = await (await refresh(first.session.refresh_token)).json();
        assert.ok(next.refresh_token);
        assert.equal((await refresh(first.session.refresh_token)).status, 400, 'reused');
        assert.equal((await refresh(next.refresh_token)).status, 400, 'and the session it belonged to has ended');
        assert.equal((await request(svc.url, '/auth/v1/user', { token: next.access_token })).status, 403);

        const live = await signedInClient(svc.url, 'mallory@tarvel.local', 'mallory-password');
        for (const suffix of ['=', '==', '.']) {
            const res = await request(svc.url, '/auth/v1/user', { token: `${live.session.access_token}${suffix}` });
            assert.equal(res.status, 403, `signature${suffix}`);
        }
        assert.equal((await request(svc.url, '/auth/v1/user', { token: live.session.access_token })).status, 200);

        for (let i = 0; i < 55; i++) await signedInClient(svc.url, 'mallory@tarvel.local', 'mallory-password');
        const [sessions] = await svc.query('SELECT count(*) AS n FROM sessions WHERE user_id = ?', [mallory.user.id]);
        assert.equal(Number(sessions.n), 50);

        const links = [];
        for (let i = 0; i < 6; i++) {
            const before = svc.output().length;
            await makeClient(svc.url).auth.resetPasswordForEmail('mallory@tarvel.local');
            links.push(/password reset link for \S+ .*: (http:\S+)/.exec(svc.output().slice(before))[1]);
        }
        const [resets] = await svc.query('SELECT count(*) AS n FROM password_resets WHERE user_id = ?', [mallory.user.id]);
        assert.equal(Number(resets.n), 3);
        const fragment = async (link) => new URLSearchParams(new URL((await fetch(link, { redirect: 'manual' })).headers.get('location')).hash.slice(1));
        assert.equal((await fragment(links[0])).get('error_code'), 'otp_expired', 'the oldest link stopped working');
        assert.equal((await fragment(links[5])).get('type'), 'recovery');
    });
});
