'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startService, makeClient, signedInClient, readLines, ANON_KEY, DEFAULTS } = require('./helpers');

const STEP_MS = 40;
const ZAM = 'Damien Zammit';

function assertSettingShape(setting) {
    assert.equal(typeof setting.control, 'string');
    if ('text' in setting) assert.equal(typeof setting.text, 'string');
    else {
        assert.equal(typeof setting.value, 'number');
        assert.equal(typeof setting.unit, 'string');
    }
}

describe('functions through the client library', () => {
    let svc;
    let demo;
    before(async () => {
        svc = await startService({ stepMs: STEP_MS });
        demo = await signedInClient(svc.url, DEFAULTS.demoEmail, DEFAULTS.demoPassword);
    });
    after(() => svc.stop());

    describe('build-chain', () => {
        it('builds from the question with the producer\'s plug-ins, saves the row and answers it', async () => {
            const body = {
                question: 'Warm vocal with a plate reverb',
                installed: [{ name: 'ZamComp', manufacturer: ZAM }, { name: 'ZamVerb', manufacturer: ZAM }, { name: 'ZamEQ2', manufacturer: ZAM }],
                disabled: [{ name: 'zamverb', manufacturer: 'DAMIEN ZAMMIT' }],
                rack: { plugins: [{ name: 'ZamEQ2', manufacturer: ZAM, format: 'LV2', controls: ['Gain 1 (dB)'] }] },
            };
            const { data, error } = await demo.client.functions.invoke('build-chain', { body });
            assert.equal(error, null);
            assert.equal(data.ok, true);
            assert.equal(data.question, body.question);
            const stages = data.chain.chain;
            assert.deepEqual(stages.map((s) => s.step), stages.map((_, i) => i + 1));
            const byEffect = Object.fromEntries(stages.map((s) => [s.effect, s]));
            assert.equal(byEffect.eq.plugin, 'ZamEQ2');
            assert.equal(byEffect.eq.from, 'rack');
            assert.equal(byEffect.compression.plugin, 'ZamComp');
            assert.notEqual(byEffect.reverb.plugin, 'ZamVerb', 'a switched-off plug-in is never chosen');
            assert.deepEqual(byEffect.reverb.settings.find((s) => s.control === 'Type'), { control: 'Type', text: 'Plate' });
            for (const s of stages) {
                assert.ok(s.purpose.length > 0);
                s.settings.forEach(assertSettingShape);
            }
            assert.match(data.chain.summary, /rack already holds ZamEQ2/);
            assert.match(data.chain.summary, /switched off/);

            const saved = await demo.client.from('analyses').select('id, created_at, question, title, chain').eq('id', data.id).single();
            assert.equal(saved.error, null);
            assert.deepEqual(saved.data, { id: data.id, created_at: data.created_at, question: data.question, title: data.title, chain: data.chain });
        });

        it('streams progress lines before the answer, spread over time', async () => {
            const res = await fetch(`${svc.url}/functions/v1/build-chain`, {
                method: 'POST',
                headers: { apikey: ANON_KEY, Authorization: `Bearer ${demo.session.access_token}`, 'Content-Type': 'application/json' },
                body: JSON.stringify({ question: 'Punchy drums with a short room', stream: true, progress: true, whole: true }),
            });
            assert.equal(res.status, 200);
            const lines = await readLines(res);
            const progress = lines.filter((l) => Object.keys(l.json)[0] === '__progress');
            const answers = lines.filter((l) => Object.keys(l.json)[0] !== '__progress');

            assert.equal(answers.length, 1);
            assert.equal(lines[lines.length - 1], answers[0], 'the answer comes last');
            const answer = answers[0].json;
            assert.equal(answer.__status, 200);
            assert.deepEqual(progress.map((l) => l.json.__progress),
                ['start', ...Array(progress.length - 2).fill('progress'), 'end']);
            assert.equal(progress[progress.length - 1].json.ok, true);

            // Stage lists only grow, and the last one is the saved chain, each stage whole.
            const lists = progress.filter((l) => l.json.stages && l.json.__progress === 'progress').map((l) => l.json.stages);
            for (let i = 1; i < lists.length; i++) assert.ok(lists[i].length >= lists[i - 1].length);
            const last = lists[lists.length - 1];
            assert.deepEqual(last.map(({ whole, ...rest }) => rest), answer.chain.chain);
            assert.deepEqual(last.map((s) => s.whole), answer.chain.chain);
            assert.equal(progress[1].json.title, answer.title);

            // Streamed, not written at the end in one piece: the lines came in
            // separate reads, the answer at least the pauses after the start.
            assert.ok(new Set(lines.map((l) => l.read)).size > 2);
            const pauses = progress.length - 1;
            assert.ok(answers[0].at - progress[0].at >= pauses * STEP_MS * 0.8,
                `answer ${answers[0].at - progress[0].at} ms after start`);

            const saved = await demo.client.from('analyses').select('id').eq('id', answer.id);
            assert.deepEqual(saved.data, [{ id: answer.id }]);
        });

        it('keeps a streamed chain when the reader goes away early', async () => {
            const question = 'Bright keys, reader leaves early';
            const controller = new AbortController();
            const res = await fetch(`${svc.url}/functions/v1/build-chain`, {
                method: 'POST',
                signal: controller.signal,
                headers: { apikey: ANON_KEY, Authorization: `Bearer ${demo.session.access_token}`, 'Content-Type': 'application/json' },
                body: JSON.stringify({ question, stream: true }),
            });
            await res.body.getReader().read();
            controller.abort();
            let found = [];
            for (let i = 0; i < 100 && !found.length; i++) {
                await new Promise((r) => setTimeout(r, 50));
                found = (await demo.client.from('analyses').select('id').eq('question', question)).data;
            }
            assert.equal(found.length, 1);
        });

        const refused = [
            { name: 'an anonymous caller', client: () => makeClient(svc.url), body: { question: 'Warm vocal' }, status: 401 },
            { name: 'an empty question', client: () => demo.client, body: { question: '   ' }, status: 400 },
            { name: 'an over-long question', client: () => demo.client, body: { question: 'x'.repeat(2001) }, status: 400 },
        ];
        for (const c of refused) {
            it(`refuses ${c.name}, plainly and when streamed`, async () => {
                const { data, error } = await c.client().functions.invoke('build-chain', { body: c.body });
                assert.equal(data, null);
                assert.equal(error.context.status, c.status);
                assert.equal(typeof (await error.context.json()).error, 'string');

                const session = (await c.client().auth.getSession()).data.session;
                const res = await fetch(`${svc.url}/functions/v1/build-chain`, {
                    method: 'POST',
                    headers: { apikey: ANON_KEY, Authorization: `Bearer ${session ? session.access_token : ANON_KEY}` },
                    body: JSON.stringify({ ...c.body, stream: true, progress: true }),
                });
                const lines = await readLines(res);
                assert.equal(lines.length, 1);
                assert.equal(lines[0].json.__status, c.status);
            });
        }
    });

    describe('rack-plan', () => {
        it('whoami tells the demo account it is an ordinary account', async () => {
            const { data, error } = await demo.client.functions.invoke('rack-plan', { body: { action: 'whoami' } });
            assert.equal(error, null);
            assert.deepEqual(data, { id: demo.user.id, email: DEFAULTS.demoEmail, owner: false });
        });

        it('catalog keeps the controls it is sent and answers the supported catalogue', async () => {
            const plugins = [{ name: 'ZamComp', manufacturer: ZAM, params: [{ identifier: '0', displayName: 'Attack' }] }];
            const { data, error } = await demo.client.functions.invoke('rack-plan', { body: { action: 'catalog', plugins } });
            assert.equal(error, null);
            assert.equal(data.saved, 1);
            assert.ok(data.catalog.some((r) => r.id === 'zam-comp' && r.scan_names.includes(`${ZAM}|ZamComp`)));
            assert.ok(!data.catalog.some((r) => r.id === 'zam-grains'));
        });

        for (const body of [{ action: 'plan-everything' }, {}, { action: 'toString' }]) {
            it(`answers 400 "Unknown action" for ${JSON.stringify(body)}`, async () => {
                const { error } = await demo.client.functions.invoke('rack-plan', { body });
                assert.equal(error.context.status, 400);
                assert.deepEqual(await error.context.json(), { error: 'Unknown action' });
            });
        }

        it('answers 401 to an anonymous caller and 404 for a function it does not have', async () => {
            const anon = await makeClient(svc.url).functions.invoke('rack-plan', { body: { action: 'whoami' } });
            assert.equal(anon.error.context.status, 401);
            const missing = await demo.client.functions.invoke('no-such-function', { body: {} });
            assert.equal(missing.error.context.status, 404);
        });
    });
});
