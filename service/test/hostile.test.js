'use strict';
// Requests meant to stall or confuse the service: each gets a quick, clear
// answer, and the service keeps serving everyone else meanwhile. The time-out
// below is a freeze detector, not a speed target: a backtracking matcher took
// 7.5 s per request on a short name and minutes on the long question here,
// while these all answer within a few milliseconds on an idle machine.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const { startService, signedInClient, ANON_KEY, DEFAULTS } = require('./helpers');

const FROZEN_MS = 20000;

function get(url, path, headers = {}) {
    const started = performance.now();
    return new Promise((resolve, reject) => {
        http.get(`${url}${path}`, { headers: { apikey: ANON_KEY, ...headers } }, (res) => {
            let body = '';
            res.on('data', (d) => { body += d; });
            res.on('end', () => resolve({ status: res.statusCode, body, ms: performance.now() - started }));
        }).on('error', reject);
    });
}

describe('hostile requests', () => {
    let svc;
    let token;
    before(async () => {
        svc = await startService();
        const demo = await signedInClient(svc.url, DEFAULTS.demoEmail, DEFAULTS.demoPassword);
        token = demo.session.access_token;
        // Long stored texts make a backtracking matcher's cost explode.
        const question = `${'a'.repeat(1900)} vocal`;
        const res = await demo.client.functions.invoke('build-chain', { body: { question } });
        assert.equal(res.error, null);
    });
    after(() => svc.stop());

    const wild = encodeURIComponent('*_*_*_*_*_*_*_*_*_*_*!');
    const stalling = [
        `/rest/v1/plugins?name=ilike.${wild}`,
        `/rest/v1/plugins?name=like.${encodeURIComponent('%_%_%_%_%_%_%_%_%_%_%_%_%_%!')}`,
        `/rest/v1/analyses?question=ilike.${wild}`,
        `/rest/v1/analyses?or=(question.ilike.${wild},chain->>chain.like.${wild})`,
    ];

    it('matches like-patterns without stalling, while other requests go on', { timeout: FROZEN_MS }, async () => {
        const auth = { Authorization: `Bearer ${token}` };
        const hostile = stalling.flatMap((path) => [get(svc.url, path, auth), get(svc.url, path, auth)]);
        const ordinary = get(svc.url, '/rest/v1/plugins?select=name&name=ilike.*zam*', auth);
        const answers = await Promise.all([...hostile, ordinary]);
        for (const a of answers) assert.equal(a.status, 200, a.body);
        assert.deepEqual(JSON.parse(answers.at(-2).body), []);
        assert.ok(JSON.parse(answers.at(-1).body).length >= 5);
        const slowest = Math.max(...answers.map((a) => a.ms));
        process.stdout.write(`# slowest of ${answers.length} requests: ${slowest.toFixed(1)} ms\n`);
    });

    it('still matches what it should', async () => {
        const cases = [
            ['name=like.Zam_omp', ['ZamComp']],
            ['name=ilike.*COMP*X2', ['ZamCompX2']],
            ['name=like.*EQ*&name=not.like.*31', ['ZamEQ2']],
            ['name=ilike.%25verb', ['ACE Reverb', 'ZamVerb']],
        ];
        for (const [query, names] of cases) {
            const res = await get(svc.url, `/rest/v1/plugins?select=name&order=name&${query}`);
            assert.equal(res.status, 200, res.body);
            assert.deepEqual(JSON.parse(res.body).map((r) => r.name), names, query);
        }
    });

    it('answers 400 with a sentence for what it cannot read', async () => {
        const cases = [
            ['/rest/v1/plug%E0%A4%Ains', '400'],
            ['/rest/v1/%zz', '400'],
            ['/rest/v1/plugins?select=__proto__:name', '42703'],
            ['/rest/v1/plugins?select=constructor:name', '42703'],
            ['/rest/v1/plugins?select=name&name=like.' + 'x'.repeat(1200), 'PGRST100'],
            ['/rest/v1/plugins?name=zap.1', 'PGRST100'],
            ['/rest/v1/plugins?or=(name.eq.1', 'PGRST100'],
        ];
        const before = svc.output();
        for (const [path, code] of cases) {
            const res = await get(svc.url, path);
            assert.equal(res.status, 400, `${path}: ${res.body}`);
            const body = JSON.parse(res.body);
            assert.equal(typeof body.message, 'string');
            if (code !== '400') assert.equal(body.code, code, path);
        }
        assert.equal(svc.output(), before, 'nothing reached the log');
    });

    it('never answers a JSON path into the object machinery', async () => {
        const auth = { Authorization: `Bearer ${token}` };
        const res = await get(svc.url, '/rest/v1/analyses?select=p:chain->__proto__,c:chain->constructor', auth);
        assert.equal(res.status, 200);
        assert.deepEqual(JSON.parse(res.body), [{ p: null, c: null }]);
    });
});
