'use strict';
// What build-chain answers beside a chain: a request it cannot read, filters
// sent apart from the question, and the free plan's monthly limit, which the
// service keeps across restarts and which deleting chains does not give back.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startService, makeClient, signedInClient, readLines, dropData, ANON_KEY, DEFAULTS } = require('./helpers');

const LIMIT = DEFAULTS.freeChainsPerMonth;

async function newAccount(url, email) {
    const client = makeClient(url);
    const { data, error } = await client.auth.signUp({ email, password: 'a-long-password' });
    if (error) throw error;
    return { client, session: data.session };
}

function streamed(url, session, body) {
    return fetch(`${url}/functions/v1/build-chain`, {
        method: 'POST',
        headers: { apikey: ANON_KEY, Authorization: `Bearer ${session.access_token}`, 'Content-Type': 'application/json' },
        body: JSON.stringify({ ...body, stream: true, progress: true }),
    }).then(readLines);
}

// What the service wrote once it started (its standard error may trail the "listening" line).
async function startupLines(svc) {
    for (let i = 0; i < 100 && !/data in /.test(svc.output()); i++) await new Promise((r) => setTimeout(r, 50));
    await svc.stop();
    return svc.output();
}

const savedCount = async (client) => (await client.from('analyses').select('id', { count: 'exact', head: true })).count;

describe('build-chain answers', () => {
    let svc;
    let demo;
    before(async () => {
        svc = await startService();
        demo = await signedInClient(svc.url, DEFAULTS.demoEmail, DEFAULTS.demoPassword);
    });
    after(() => svc.stop());

    it('says once, when it makes the demo account, which account it made', async () => {
        const first = await startService({ keepData: true });
        try {
            assert.match(await startupLines(first), /made the demo account demo@tarvel\.local with the password "tarvel-demo"/);
            const again = await startService({ reuse: first });
            assert.doesNotMatch(await startupLines(again), /made the demo account/, 'a second start makes nothing');
        } finally {
            await dropData(first.data);
        }
        const chosen = await startService({ env: { TARVEL_DEMO_PASSWORD: 'an-operator-secret' } });
        assert.match(await startupLines(chosen), /made the demo account demo@tarvel\.local with the password in TARVEL_DEMO_PASSWORD/);
        assert.doesNotMatch(chosen.output(), /an-operator-secret/, 'a password the operator chose is not echoed');
    });

    it('answers a request it cannot read with a sentence and examples, saving and counting nothing', async () => {
        const before = await savedCount(demo.client);
        for (const question of ['asdkjh qwe zzz', 'Une voix chaude avec beaucoup de réverbération', 'no effects at all']) {
            const { data, error } = await demo.client.functions.invoke('build-chain', { body: { question } });
            assert.equal(error, null);
            assert.equal(data.ok, false);
            assert.match(data.reason, /^(not-understood|nothing-wanted)$/);
            assert.match(data.error, /Tarvel builds a chain from what you say/);
            assert.equal(data.examples.length, 3);
            assert.equal(data.id, undefined);
            const lines = await streamed(svc.url, demo.session, { question });
            assert.equal(lines.length, 1, 'no progress for a chain that is not built');
            assert.equal(lines[0].json.__status, 200);
            assert.equal(lines[0].json.ok, false);
        }
        assert.equal(await savedCount(demo.client), before);
        const usage = (await demo.client.functions.invoke('usage', { body: {} })).data;
        assert.equal(usage.used, 0, 'nothing built, nothing counted');
    });

    it('takes the filters as fields of their own and keeps the question as typed', async () => {
        const body = { question: 'Lead vocal with a big hall reverb', filters: { source: 'vocal', space: 'dry', character: ['warm'] } };
        const { data } = await demo.client.functions.invoke('build-chain', { body });
        assert.equal(data.question, body.question);
        assert.deepEqual(data.chain.filters, body.filters);
        assert.ok(!data.chain.chain.some((s) => s.effect === 'reverb' || s.effect === 'delay'));
        const saved = await demo.client.from('analyses').select('question').eq('id', data.id).single();
        assert.equal(saved.data.question, body.question);
    });

    it('keeps a free account to its monthly limit, with a sentence and nothing saved past it', async () => {
        const { client, session } = await newAccount(svc.url, 'free@tarvel.local');
        let usage = (await client.functions.invoke('usage', { body: {} })).data;
        assert.deepEqual({ plan: usage.plan, used: usage.used, left: usage.left }, { plan: { id: 'starter', name: 'Starter', chainsPerMonth: LIMIT }, used: 0, left: LIMIT });
        assert.equal(usage.month, new Date().toISOString().slice(0, 7));
        assert.match(usage.resetsOn, /^\d{4}-\d{2}-01$/);

        // Chains built at once cannot together pass the limit.
        const answers = await Promise.all(Array.from({ length: LIMIT + 3 }, (_, i) => client.functions.invoke('build-chain', { body: { question: `punchy drums number ${i}` } })));
        const built = answers.filter((a) => a.data && a.data.ok);
        assert.equal(built.length, LIMIT);
        const refused = answers.filter((a) => a.error);
        assert.equal(refused.length, 3);
        assert.equal(refused[0].error.context.status, 429);
        const sentence = (await refused[0].error.context.json()).error;
        assert.match(sentence, new RegExp(`all ${LIMIT} chains your Starter plan gives this month`));
        assert.match(sentence, /starts again on 1 /);
        assert.equal(await savedCount(client), LIMIT);

        // Deleting a chain does not give a build back, and a streamed request is refused before it starts.
        await client.from('analyses').delete().eq('id', built[0].data.id);
        const lines = await streamed(svc.url, session, { question: 'warm vocal' });
        assert.equal(lines.length, 1);
        assert.equal(lines[0].json.__status, 429);
        assert.equal(lines[0].json.reason, 'over-limit');
        assert.equal(await savedCount(client), LIMIT - 1);
        usage = (await client.functions.invoke('usage', { body: {} })).data;
        assert.deepEqual([usage.used, usage.left], [LIMIT, 0]);

        // Kept by the service: the count is in its data, not in memory.
        const [row] = await svc.query('SELECT chains FROM usage WHERE month = ? AND user_id = (SELECT id FROM users WHERE email = ?)', [usage.month, 'free@tarvel.local']);
        assert.equal(Number(row.chains), LIMIT);
    });

    it('keeps the demo account to the free plan too, and answers 401 to an anonymous caller', async () => {
        const usage = (await demo.client.functions.invoke('usage', { body: {} })).data;
        assert.deepEqual(usage.plan, { id: 'starter', name: 'Starter', chainsPerMonth: LIMIT }, 'its password is published: an ordinary account');
        const anonymous = await makeClient(svc.url).functions.invoke('usage', { body: {} });
        assert.equal(anonymous.error.context.status, 401);
    });

    it('gives the owner role no limit, and takes the free limit from its setting', async () => {
        const svc2 = await startService({ env: { TARVEL_SERVICE_OWNERS: DEFAULTS.demoEmail, TARVEL_SERVICE_FREE_CHAINS: '2' } });
        try {
            const owner = await signedInClient(svc2.url, DEFAULTS.demoEmail, DEFAULTS.demoPassword);
            for (let i = 0; i < 3; i++) {
                const { data } = await owner.client.functions.invoke('build-chain', { body: { question: `warm vocal ${i}` } });
                assert.equal(data.ok, true, `the owner's chain ${i + 1}`);
            }
            const usage = (await owner.client.functions.invoke('usage', { body: {} })).data;
            assert.deepEqual([usage.plan, usage.used, usage.left], [{ id: 'owner', name: 'Owner', chainsPerMonth: null }, 3, null]);

            const { client } = await newAccount(svc2.url, 'two-a-month@tarvel.local');
            for (const question of ['warm vocal', 'bright guitar']) assert.equal((await client.functions.invoke('build-chain', { body: { question } })).data.ok, true);
            const refused = await client.functions.invoke('build-chain', { body: { question: 'punchy drums' } });
            assert.equal(refused.error.context.status, 429);
            assert.match((await refused.error.context.json()).error, /all 2 chains your Starter plan gives/);
        } finally {
            await svc2.stop();
        }
    });
});
