'use strict';
// "rack-plan" through the client library: plans of saved chains, and what a
// producer teaches, kept per account and shared by the owner.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startService, makeClient, signedInClient, signedUpClient, invokeFunction, DEFAULTS } = require('./helpers');

const ZAM = 'Damien Zammit';
// ZamComp's controls as the rack reads them (cut down to what a vocal chain sets).
const ZAMCOMP = [
    { index: 0, identifier: '0', displayName: 'Attack', label: 'ms', unit: 's', value: 0.1, default: 0.1, discrete: false, steps: 0, automatable: true, minValue: 0.0001, maxValue: 0.1 },
    { index: 1, identifier: '1', displayName: 'Release', label: 'ms', unit: 's', value: 0.3, default: 0.3, discrete: false, steps: 0, automatable: true, minValue: 0.001, maxValue: 0.5 },
    { index: 2, identifier: '2', displayName: 'Knee', label: 'dB', unit: 'db', value: 0, default: 0, discrete: false, steps: 0, automatable: true, minValue: 0, maxValue: 8 },
    { index: 3, identifier: '3', displayName: 'Ratio', label: '', unit: '', value: 0.1, default: 0.1, discrete: false, steps: 0, automatable: true, minValue: 1, maxValue: 20 },
    { index: 4, identifier: '4', displayName: 'Threshold', label: 'dB', unit: 'db', value: 1, default: 1, discrete: false, steps: 0, automatable: true, minValue: -80, maxValue: 0 },
    { index: 5, identifier: '5', displayName: 'Makeup', label: 'dB', unit: 'db', value: 0, default: 0, discrete: false, steps: 0, automatable: true, minValue: 0, maxValue: 30 },
    { index: 6, identifier: '6', displayName: 'Slew', label: '', unit: '', value: 0, default: 0, discrete: false, steps: 0, automatable: true, minValue: 1, maxValue: 150 },
    { index: 7, identifier: '7', displayName: 'Sidechain', label: '', unit: '', value: 0, default: 0, discrete: true, steps: 2, automatable: true, valueStrings: ['Off', 'On'] },
    { index: 8, identifier: '8', displayName: 'Gain Reduction', label: 'dB', unit: 'db', value: 0, default: 0, discrete: false, steps: 0, automatable: false },
];
const SLOT = { key: 4, name: 'ZamComp', manufacturer: ZAM, params: ZAMCOMP };
const PLUGIN = { name: 'ZamComp', manufacturer: ZAM };

const call = (client, body) => invokeFunction(client, 'rack-plan', body);

const rowOf = (plan, control) => plan.stages.flatMap((s) => s.rows).find((r) => r.control === control);

describe('rack-plan: plans and teaching', () => {
    let svc;
    let owner;
    let producer;
    let other;
    let chainId;
    before(async () => {
        // The demo account is ordinary; the owners setting gives it the role here.
        svc = await startService({ env: { TARVEL_SERVICE_OWNERS: DEFAULTS.demoEmail } });
        owner = await signedInClient(svc.url, DEFAULTS.demoEmail, DEFAULTS.demoPassword);
        producer = await signedUpClient(svc.url, 'producer@tarvel.local', 'a-password');
        other = await signedUpClient(svc.url, 'other@tarvel.local', 'a-password');
        const built = await producer.client.functions.invoke('build-chain', {
            body: { question: 'warm vocal, even and controlled', rack: { plugins: [{ ...PLUGIN, category: 'Compressor', controls: ZAMCOMP.map((c) => c.displayName) }] } },
        });
        assert.equal(built.error, null);
        chainId = built.data.id;
    });
    after(() => svc.stop());

    it('plans a saved chain onto the slot that holds its plug-in', async () => {
        const { status, data } = await call(producer.client, { action: 'plan', analysisId: chainId, slots: [{ key: 9, name: 'ZamEQ2', manufacturer: ZAM, params: [] }, SLOT] });
        assert.equal(status, 200);
        const comp = data.stages.find((s) => s.plugin === 'ZamComp');
        assert.equal(comp.slotKey, 4);
        const matched = Object.fromEntries(comp.rows.map((r) => [r.control, [r.matched, r.paramIndex, r.action && r.action.op, r.how]]));
        assert.deepEqual(matched.Threshold, ['Threshold', 4, 'value', 'ai']);
        assert.deepEqual(matched.Attack, ['Attack', 0, 'value', 'ai']);
        assert.deepEqual(matched['Makeup Gain'], ['Makeup', 5, 'value', 'ai']);
        const attack = comp.rows.find((r) => r.control === 'Attack');
        assert.equal(attack.action.unit, 's');
        assert.ok(Math.abs(attack.action.number - 0.005) < 1e-12, 'milliseconds go to the rack in seconds');
        assert.ok(data.stages.filter((s) => s.plugin !== 'ZamComp').every((s) => s.slotKey === null), 'no other slot takes a stage');
    });

    it('says why when it cannot plan, and keeps chains to their owners', async () => {
        const table = [
            [producer, { action: 'plan', analysisId: 'no-such-chain', slots: [SLOT] }, 404, /not among your saved chains/],
            [other, { action: 'plan', analysisId: chainId, slots: [SLOT] }, 404, /not among your saved chains/],
            [producer, { action: 'plan', slots: [SLOT] }, 400, /analysisId/],
            [producer, { action: 'plan', analysisId: chainId, slots: 'all' }, 400, /slots/],
            [producer, { action: 'alias', plugin: PLUGIN, control: 'Attack', param: {} }, 400, /identifier or a name/],
            [producer, { action: 'spot', plugin: PLUGIN, param: { identifier: '3' }, wanted: '4:1', normalised: 2 }, 400, /0 to 1/],
            [producer, { action: 'names', plugin: PLUGIN, param: { identifier: '7' }, names: ['On'] }, 400, /names/],
            [producer, { action: 'names', plugin: PLUGIN, param: { identifier: '7' }, names: 'On' }, 400, /names/],
            [producer, { action: 'alias', plugin: { manufacturer: ZAM }, control: 'Attack', param: { identifier: '0' } }, 400, /name/],
        ];
        for (const [who, body, status, message] of table) {
            const answer = await call(who.client, body);
            assert.equal(answer.status, status, JSON.stringify(body));
            assert.match(answer.error, message);
        }
        const anonymous = await call(makeClient(svc.url), { action: 'mapinfo', plugin: PLUGIN });
        assert.equal(anonymous.status, 401);
    });

    it('follows what the producer taught, for that producer only, until it is forgotten', async () => {
        const plan = async (who) => (await call(who.client, { action: 'plan', analysisId: chainId, slots: [SLOT] })).data;
        assert.equal((await call(producer.client, { action: 'alias', plugin: PLUGIN, control: 'Makeup Gain', param: { identifier: '2', displayName: 'Knee' } })).data.kept, 'account');
        const taught = rowOf(await plan(producer), 'Makeup Gain');
        assert.deepEqual([taught.matched, taught.paramIndex, taught.how], ['Knee', 2, 'taught']);

        // Another account's chain is its own; what this producer taught is not its business.
        const theirs = await other.client.functions.invoke('build-chain', { body: { question: 'warm vocal, even and controlled', rack: { plugins: [{ ...PLUGIN, category: 'Compressor' }] } } });
        const theirPlan = (await call(other.client, { action: 'plan', analysisId: theirs.data.id, slots: [SLOT] })).data;
        assert.equal(theirPlan.stages.flatMap((s) => s.rows).find((r) => r.paramIndex === 2), undefined);

        await call(producer.client, { action: 'unalias', plugin: PLUGIN, control: 'Makeup Gain' });
        const forgotten = rowOf(await plan(producer), 'Makeup Gain');
        assert.deepEqual([forgotten.matched, forgotten.how], ['Makeup', 'ai'], 'forgotten, the service matches it again');
    });

    it('shares what the owner teaches, and an account\'s own teaching comes first', async () => {
        await call(owner.client, { action: 'alias', plugin: PLUGIN, control: 'Release', param: { identifier: '6', displayName: 'Slew' } });
        const theirs = await other.client.functions.invoke('build-chain', { body: { question: 'warm vocal, even and controlled', rack: { plugins: [{ ...PLUGIN, category: 'Compressor' }] } } });
        const plan = async () => (await call(other.client, { action: 'plan', analysisId: theirs.data.id, slots: [SLOT] })).data;
        assert.equal(rowOf(await plan(), 'Release').matched, 'Slew');
        assert.equal((await call(other.client, { action: 'alias', plugin: PLUGIN, control: 'Release', param: { identifier: '1' } })).data.kept, 'account');
        assert.equal(rowOf(await plan(), 'Release').matched, 'Release');
        // Forgetting its own brings back the shared one.
        await call(other.client, { action: 'unalias', plugin: PLUGIN, control: 'Release' });
        assert.equal(rowOf(await plan(), 'Release').matched, 'Slew');
        const info = (await call(producer.client, { action: 'mapinfo', plugin: PLUGIN })).data;
        assert.deepEqual(info.aliases.find((a) => a.control === 'release'), { control: 'release', param: 'Slew', paramId: '6' }, 'every account sees the shared one');
    });

    it('keeps names for positions and spots, shows them in mapinfo and plans with them', async () => {
        const names = { Off: 'Internal', On: 'External key' };
        assert.equal((await call(producer.client, { action: 'names', plugin: PLUGIN, param: { identifier: '7', displayName: 'Sidechain' }, names })).status, 200);
        assert.equal((await call(producer.client, { action: 'spot', plugin: PLUGIN, param: { identifier: '3', displayName: 'Ratio' }, wanted: '4:1', normalised: 0.16 })).status, 200);
        const info = (await call(producer.client, { action: 'mapinfo', plugin: PLUGIN })).data;
        assert.deepEqual(info.positionNames, { 7: names });
        assert.deepEqual(info.names, [], 'names for shown texts are not a naming of every position');
        assert.deepEqual(info.spots, [{ wanted: '4:1', normalised: 0.16 }]);
        assert.deepEqual(info.curves, []);

        const chain = { title: 'Keyed', chain: [{ step: 1, plugin: 'ZamComp', settings: [{ control: 'Sidechain', text: 'External key' }, { control: 'Ratio', value: 4, unit: 'ratio' }] }] };
        const plan = (await call(producer.client, { action: 'plan', chain, slots: [SLOT] })).data;
        const [sidechain, ratio] = plan.stages[0].rows;
        assert.deepEqual(sidechain.action, { op: 'text', text: 'On' }, 'the producer\'s name finds the plug-in\'s own text');
        assert.deepEqual(sidechain.names, names);
        assert.deepEqual(ratio.action, { op: 'set', normalised: 0.16 });

        await call(producer.client, { action: 'unnames', plugin: PLUGIN, param: { identifier: '7' } });
        assert.deepEqual((await call(producer.client, { action: 'mapinfo', plugin: PLUGIN })).data.positionNames, {});
    });
});
