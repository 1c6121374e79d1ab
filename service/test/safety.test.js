'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { startService, makeClient, signedInClient, dropData, ANON_KEY, DEFAULTS } = require('./helpers');

const DEMO_PASSWORD = 'correct-horse-for-tests';
const OTHER_PASSWORD = 'second-account-secret';

function rawRequest(url, { method = 'GET', headers = {} } = {}) {
    return new Promise((resolve, reject) => {
        const req = http.request(url, { method, headers }, (res) => {
            let body = '';
            res.on('data', (d) => { body += d; });
            res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body }));
        });
        req.on('error', reject);
        req.end();
    });
}

describe('what the service keeps and whom it answers', () => {
    let svc;
    let tokens;
    before(async () => {
        svc = await startService({ env: { TARVEL_DEMO_PASSWORD: DEMO_PASSWORD }, keepData: true });
        const demo = await signedInClient(svc.url, DEFAULTS.demoEmail, DEMO_PASSWORD);
        const other = await makeClient(svc.url).auth.signUp({ email: 'other@tarvel.local', password: OTHER_PASSWORD });
        assert.equal(other.error, null);
        await makeClient(svc.url).auth.signInWithPassword({ email: DEFAULTS.demoEmail, password: 'wrong' });
        tokens = [demo.session.access_token, demo.session.refresh_token, other.data.session.access_token];
    });
    after(async () => {
        await svc.stop();
        await dropData(svc.data);
    });

    describe('the data', () => {
        it('holds salted scrypt hashes, never a password or token in the clear', async () => {
            const tables = await Promise.all(['meta', 'users', 'sessions', 'password_resets', 'sign_in_guesses'].map((t) => svc.query(`SELECT * FROM ${t}`)));
            const everything = JSON.stringify(tables);
            for (const secret of [DEMO_PASSWORD, OTHER_PASSWORD, ...tokens]) assert.ok(!everything.includes(secret));
            const hashes = (await svc.query('SELECT password_hash FROM users')).map((u) => u.password_hash);
            assert.equal(hashes.length, 2);
            for (const h of hashes) assert.match(h, /^scrypt\$/);
            const salts = hashes.map((h) => h.split('$')[4]);
            assert.notEqual(salts[0], salts[1]);
        });

        it('never writes a password or token to its output', () => {
            const out = svc.output();
            for (const secret of [DEMO_PASSWORD, OTHER_PASSWORD, ...tokens]) assert.ok(!out.includes(secret));
        });

        it('has a signing key of its own, kept across restarts', async () => {
            const other = await startService();
            try {
                const keyOf = async (service) => (await service.query("SELECT value FROM meta WHERE key = 'signingKey'"))[0].value;
                assert.notEqual(await keyOf(svc), await keyOf(other));
            } finally {
                await other.stop();
            }
            await svc.stop();
            svc = await startService({ reuse: svc });
            // The demo password was fixed when the data was made; a later setting does not change it.
            const res = await rawRequest(`${svc.url}/auth/v1/user`, { headers: { apikey: ANON_KEY, Authorization: `Bearer ${tokens[0]}` } });
            assert.equal(res.status, 200);
            assert.equal(JSON.parse(res.body).email, DEFAULTS.demoEmail);
            await signedInClient(svc.url, DEFAULTS.demoEmail, DEMO_PASSWORD);
        });
    });

    describe('requests it refuses', () => {
        const withoutKey = [
            { name: 'a table read', path: '/rest/v1/plugins?select=id', method: 'GET' },
            { name: 'a sign-in', path: '/auth/v1/token?grant_type=password', method: 'POST' },
            { name: 'a function', path: '/functions/v1/rack-plan', method: 'POST' },
        ];
        for (const c of withoutKey) {
            it(`refuses ${c.name} without the apikey header, or with a wrong one`, async () => {
                for (const headers of [{}, { apikey: `${ANON_KEY}x` }]) {
                    const res = await rawRequest(`${svc.url}${c.path}`, { method: c.method, headers });
                    assert.equal(res.status, 401);
                    assert.equal(typeof JSON.parse(res.body).message, 'string');
                }
            });
        }

        it('gives a client with the wrong key errors, not data', async () => {
            const client = makeClient(svc.url, 'some-other-key');
            const signIn = await client.auth.signInWithPassword({ email: DEFAULTS.demoEmail, password: DEMO_PASSWORD });
            assert.equal(signIn.data.session, null);
            assert.equal(signIn.error.status, 401);
            const read = await client.from('plugins').select('id');
            assert.equal(read.data, null);
            assert.equal(read.status, 401);
        });

        it('answers only to its own host name', async () => {
            const port = new URL(svc.url).port;
            const res = await rawRequest(`${svc.url}/rest/v1/plugins`, { headers: { apikey: ANON_KEY, Host: `tarvel.example:${port}` } });
            assert.equal(res.status, 421);
        });

        it('serves the website\'s files and nothing else of the source tree', async () => {
            const served = await rawRequest(`${svc.url}/`);
            assert.equal(served.status, 200);
            assert.match(served.body, /<meta name="tarvel-service" content="self">/);
            assert.equal((await rawRequest(`${svc.url}/site/app.js`)).status, 200);
            for (const path of ['/site/../service/server.js', '/site/%2e%2e/%2e%2e/package.json', '/plugin/plugin-shim.js', '/service/lib/store.js', '/site/missing.js']) {
                const res = await rawRequest(`${svc.url}${path}`);
                assert.ok([401, 404].includes(res.status), `${path}: ${res.status}`);
                assert.doesNotMatch(res.body, /require\(|"use strict"|'use strict'/);
            }
        });

        it('refuses a body over the limit', async () => {
            const res = await fetch(`${svc.url}/functions/v1/build-chain`, {
                method: 'POST',
                headers: { apikey: ANON_KEY, 'Content-Type': 'application/json' },
                body: JSON.stringify({ question: 'x'.repeat(DEFAULTS.bodyLimitBytes) }),
            });
            assert.equal(res.status, 413);
        });
    });

    describe('pages on other origins', () => {
        const preflight = (origin) => rawRequest(`${svc.url}/functions/v1/build-chain`, {
            method: 'OPTIONS',
            headers: { Origin: origin, 'Access-Control-Request-Method': 'POST', 'Access-Control-Request-Headers': 'authorization, apikey, content-type, x-client-info' },
        });

        it('lets a page on another loopback port call it', async () => {
            const res = await preflight('http://127.0.0.1:47999');
            assert.equal(res.status, 204);
            assert.equal(res.headers['access-control-allow-origin'], 'http://127.0.0.1:47999');
            assert.match(res.headers['access-control-allow-headers'], /apikey/);
            assert.match(res.headers['access-control-allow-methods'], /POST/);

            const read = await rawRequest(`${svc.url}/rest/v1/plugins?select=id&limit=1`, { headers: { apikey: ANON_KEY, Origin: 'http://localhost:5173' } });
            assert.equal(read.status, 200);
            assert.equal(read.headers['access-control-allow-origin'], 'http://localhost:5173');
            assert.match(read.headers['access-control-expose-headers'], /Content-Range/);
        });

        it('refuses a page from anywhere else', async () => {
            for (const origin of ['https://tarvel.example', 'null', 'http://127.0.0.1.tarvel.example']) {
                const res = await preflight(origin);
                assert.equal(res.status, 403);
                assert.equal(res.headers['access-control-allow-origin'], undefined);
            }
        });
    });
});

describe('the command line', () => {
    const server = path.join(__dirname, '..', 'server.js');
    const wrong = [['--port', 'eighty'], ['--port', '70000'], ['--colour'], ['--database', 'mysql://tarvel@127.0.0.1/tarvel'],
        ['--database', 'not an address'], ['--data', 'x.db', '--database', 'postgres://tarvel@127.0.0.1/tarvel'], ['owner', 'promote', 'a@b.c'], ['owner', 'add']];
    for (const args of wrong) {
        it(`stops with a usage message for ${args.join(' ')}`, () => {
            const run = spawnSync(process.execPath, [server, ...args], { encoding: 'utf8', env: { PATH: process.env.PATH, HOME: '/nonexistent' } });
            assert.equal(run.status, 2);
            assert.match(run.stderr, /Usage:/);
            assert.equal(run.stdout, '');
        });
    }
});
