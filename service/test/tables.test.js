'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startService, makeClient, signedInClient, DEFAULTS } = require('./helpers');

const QUESTIONS = [
    'Warm vocal with a plate reverb',
    'Punchy drums',
    'Bright acoustic guitar',
    'Dark bass with tape saturation',
];

describe('table reads through the client library', () => {
    let svc;
    let demo;
    let rows; // oldest first, as made
    before(async () => {
        svc = await startService();
        demo = await signedInClient(svc.url, DEFAULTS.demoEmail, DEFAULTS.demoPassword);
        rows = [];
        for (const question of QUESTIONS) {
            const { data, error } = await demo.client.functions.invoke('build-chain', { body: { question } });
            assert.equal(error, null);
            rows.push(data);
            await new Promise((r) => setTimeout(r, 5)); // distinct created_at values
        }
    });
    after(() => svc.stop());

    const questionsOf = (data) => data.map((r) => r.question);
    const cases = [
        {
            name: 'the page\'s chain list: not.is.null, newest first, limited',
            query: (c) => c.from('analyses').select('id, created_at, question, title, chain').not('chain', 'is', null)
                .order('created_at', { ascending: false }).limit(2),
            expect: (data) => {
                assert.deepEqual(questionsOf(data), [QUESTIONS[3], QUESTIONS[2]]);
                assert.deepEqual(Object.keys(data[0]).sort(), ['chain', 'created_at', 'id', 'question', 'title']);
            },
        },
        {
            name: 'eq on the id',
            query: (c) => c.from('analyses').select('id, title').eq('id', rows[1].id),
            expect: (data) => assert.deepEqual(data, [{ id: rows[1].id, title: rows[1].title }]),
        },
        {
            name: 'ilike ignores case and takes * as a wildcard',
            query: (c) => c.from('analyses').select('question').ilike('question', '*DRUM*'),
            expect: (data) => assert.deepEqual(questionsOf(data), [QUESTIONS[1]]),
        },
        {
            name: 'or over a column and a JSON text path, as the chain search sends it',
            query: (c) => c.from('analyses').select('question')
                .or('question.ilike.*guitar*,chain->>title.ilike.*bass*,chain->>chain.ilike.*plate*')
                .order('created_at', { ascending: true }),
            expect: (data) => assert.deepEqual(questionsOf(data), [QUESTIONS[0], QUESTIONS[2], QUESTIONS[3]]),
        },
        {
            name: 'lt on a time keeps only older rows, and combines with other filters',
            query: (c) => c.from('analyses').select('question').lt('created_at', rows[2].created_at)
                .not('chain', 'is', null).order('created_at', { ascending: false }),
            expect: (data) => assert.deepEqual(questionsOf(data), [QUESTIONS[1], QUESTIONS[0]]),
        },
        {
            name: 'lt takes a time written with an offset',
            query: (c) => c.from('analyses').select('question')
                .lt('created_at', new Date(Date.parse(rows[1].created_at)).toISOString().replace('Z', '+00:00')),
            expect: (data) => assert.deepEqual(questionsOf(data), [QUESTIONS[0]]),
        },
        {
            name: 'nested and() inside or()',
            query: (c) => c.from('analyses').select('question')
                .or(`and(question.ilike.*vocal*,title.ilike.*warm*),id.eq.${rows[3].id}`).order('created_at'),
            expect: (data) => assert.deepEqual(questionsOf(data), [QUESTIONS[0], QUESTIONS[3]]),
        },
        {
            name: 'offset with limit pages through the rows',
            query: (c) => c.from('analyses').select('question').order('created_at').range(1, 2),
            expect: (data) => assert.deepEqual(questionsOf(data), [QUESTIONS[1], QUESTIONS[2]]),
        },
        {
            name: 'the catalogue: only supported plug-ins, with their scan names',
            query: (c) => c.from('plugins').select('id, scan_names').eq('supported', true),
            expect: (data) => {
                assert.ok(data.length > 3);
                assert.ok(!data.some((r) => r.id === 'zam-grains'));
                for (const r of data) assert.match(r.scan_names[0], /^[^|]+\|[^|]+$/);
            },
        },
    ];
    for (const c of cases) {
        it(c.name, async () => {
            const { data, error } = await c.query(demo.client);
            assert.equal(error, null);
            c.expect(data);
        });
    }

    it('counts rows when asked', async () => {
        const { count, error } = await demo.client.from('analyses').select('id', { count: 'exact', head: true });
        assert.equal(error, null);
        assert.equal(count, QUESTIONS.length);
    });

    it('answers one object for single(), and an error when not exactly one row matches', async () => {
        const one = await demo.client.from('analyses').select('question').eq('id', rows[0].id).single();
        assert.deepEqual(one.data, { question: QUESTIONS[0] });
        const none = await demo.client.from('analyses').select('question').eq('id', 'no-such-id').single();
        assert.equal(none.error.code, 'PGRST116');
        const maybe = await demo.client.from('analyses').select('question').eq('id', 'no-such-id').maybeSingle();
        assert.equal(maybe.error, null);
        assert.equal(maybe.data, null);
    });

    const refused = [
        { name: 'an unknown column', query: (c) => c.from('analyses').select('nope'), code: '42703' },
        { name: 'an unknown table', query: (c) => c.from('secrets').select('*'), code: 'PGRST205' },
        { name: 'an unknown operator', query: (c) => c.from('analyses').select('id').filter('question', 'regex', 'x'), code: 'PGRST100' },
        { name: 'a malformed time', query: (c) => c.from('analyses').select('id').lt('created_at', 'yesterday'), code: '22007' },
        { name: 'a write', query: (c) => c.from('analyses').insert({ question: 'x' }), code: 'PGRST117' },
    ];
    for (const c of refused) {
        it(`answers ${c.name} with an error`, async () => {
            const { data, error } = await c.query(demo.client);
            assert.equal(data, null);
            assert.equal(error.code, c.code);
        });
    }

    describe('whose rows are whose', () => {
        let second;
        before(async () => {
            const signUp = await makeClient(svc.url).auth.signUp({ email: 'other@tarvel.local', password: 'other-password' });
            assert.equal(signUp.error, null);
            second = await signedInClient(svc.url, 'other@tarvel.local', 'other-password');
        });

        it('a second account cannot read the first account\'s chains, however it asks', async () => {
            const all = await second.client.from('analyses').select('*');
            assert.deepEqual(all.data, []);
            const byId = await second.client.from('analyses').select('id').eq('id', rows[0].id);
            assert.deepEqual(byId.data, []);
            const search = await second.client.from('analyses').select('id').or('question.ilike.*,title.ilike.*');
            assert.deepEqual(search.data, []);
        });

        it('a second account reads its own chains only', async () => {
            const made = await second.client.functions.invoke('build-chain', { body: { question: 'Airy pad with a long hall' } });
            assert.equal(made.error, null);
            const mine = await second.client.from('analyses').select('id');
            assert.deepEqual(mine.data, [{ id: made.data.id }]);
            const demoSees = await demo.client.from('analyses').select('id').eq('id', made.data.id);
            assert.deepEqual(demoSees.data, []);
        });

        it('an anonymous caller reads no chains but does read the catalogue', async () => {
            const anon = makeClient(svc.url);
            const chains = await anon.from('analyses').select('id');
            assert.deepEqual(chains, { ...chains, error: null, data: [] });
            const catalogue = await anon.from('plugins').select('id').eq('supported', true);
            assert.ok(catalogue.data.length > 0);
        });
    });
});
