'use strict';
// What the page's check teaches "rack-plan": names for every position of a
// switch, calibrations of controls that report 0 to 1, the drafted map; kept
// per account or shared by the owner, shown by "mapinfo" and used by "plan".
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startService, signedInClient, signedUpClient, invokeFunction, DEFAULTS } = require('./helpers');

const MAKER = 'Simulab';
const PLUGIN = { name: 'Filter Bank', manufacturer: MAKER };
const bare = (n) => [...Array(n).keys()].map(String);
const control = (index, displayName, extra = {}) => ({
    index, identifier: `p${index}`, displayName, label: '', unit: '', value: 0, default: 0, discrete: false, steps: 0, automatable: true, ...extra,
});
const PARAMS = [
    ...[1, 2, 3, 4].map((n) => control(n - 1, `Filter ${n} Shape`, { discrete: true, steps: 3, valueStrings: bare(3) })),
    control(4, 'Mode', { discrete: true, steps: 8, valueStrings: bare(8) }),
    control(5, 'Decay', { minValue: 0, maxValue: 1 }),
    control(6, 'Decay 2', { minValue: 0, maxValue: 1 }),
    control(7, 'Decay 3', { label: 's', unit: 's', minValue: 0.1, maxValue: 20 }),
    control(8, 'Link', { discrete: true, steps: 2, valueStrings: ['Off', 'On'] }),
];
const SLOT = { key: 3, name: PLUGIN.name, manufacturer: MAKER, params: PARAMS };
const param = (p) => ({ identifier: p.identifier, displayName: p.displayName });
// The plug-in's own window shows the decay in seconds along this curve.
const decaySeconds = (x) => 0.1 + 19.9 * x * x;
const READINGS = [0, 0.2, 0.4, 0.6, 0.8, 1].map((x) => [x, Number(decaySeconds(x).toFixed(2))]);

const call = (client, body) => invokeFunction(client, 'rack-plan', body);

const planOf = async (who, settings) => (await call(who.client, {
    action: 'plan', chain: { title: 'Check', chain: [{ step: 1, plugin: PLUGIN.name, settings }] }, slots: [SLOT],
})).data.stages[0].rows;

describe('rack-plan: namings and calibrations from the check', () => {
    let svc;
    let owner;
    let producer;
    let other;
    before(async () => {
        // The demo account is ordinary; the owners setting gives it the role here.
        svc = await startService({ env: { TARVEL_SERVICE_OWNERS: DEFAULTS.demoEmail } });
        owner = await signedInClient(svc.url, DEFAULTS.demoEmail, DEFAULTS.demoPassword);
        producer = await signedUpClient(svc.url, 'namer@tarvel.local', 'a-password');
        other = await signedUpClient(svc.url, 'someone@tarvel.local', 'a-password');
    });
    after(() => svc.stop());

    it('refuses namings and calibrations it could not use, with a sentence', async () => {
        const table = [
            [{ action: 'names', plugin: PLUGIN, param: param(PARAMS[0]), names: ['Low', '', 'High'] }, /Every position needs a name: position 2 has none/],
            [{ action: 'names', plugin: PLUGIN, param: param(PARAMS[0]), names: ['Low', ' low ', 'High'] }, /Two positions cannot share a name: "low" is given twice/],
            [{ action: 'names', plugin: PLUGIN, param: param(PARAMS[0]), names: ['Low', 7, 'High'] }, /position 2 has none/],
            [{ action: 'names', plugin: PLUGIN, param: param(PARAMS[0]), names: bare(65) }, /at most 64 positions/],
            [{ action: 'calibrate', plugin: PLUGIN, param: param(PARAMS[5]), unit: 'furlongs', points: READINGS }, /"unit" must be one of "s", "ms"/],
            [{ action: 'calibrate', plugin: PLUGIN, param: param(PARAMS[5]), unit: 's', points: [[0, 1], [0.5, 3], [1, 2]] }, /do not keep rising or falling: 3 at 50% of the travel, then 2 at 100%/],
            [{ action: 'calibrate', plugin: PLUGIN, param: param(PARAMS[5]), unit: 's', points: [[0, 1]] }, /two positions at least/],
            [{ action: 'calibrate', plugin: PLUGIN, param: param(PARAMS[5]), unit: 's', points: 'all of them' }, /"points" must be a list/],
            [{ action: 'calibrate', plugin: PLUGIN, param: {}, unit: 's', points: READINGS }, /identifier or a name/],
        ];
        for (const [body, message] of table) {
            const answer = await call(producer.client, body);
            assert.equal(answer.status, 400, JSON.stringify(body));
            assert.match(answer.error, message);
        }
        const info = (await call(producer.client, { action: 'mapinfo', plugin: PLUGIN })).data;
        assert.deepEqual([info.names, info.curves], [[], []], 'nothing was kept');
    });

    it('names a switch once and every copy with as many positions plans by those names', async () => {
        const saved = await call(producer.client, { action: 'names', plugin: PLUGIN, param: param(PARAMS[1]), names: ['Low pass', 'Band pass', 'High pass'] });
        assert.deepEqual(saved.data, { ok: true, kept: 'account' });
        const info = (await call(producer.client, { action: 'mapinfo', plugin: PLUGIN })).data;
        assert.deepEqual(info.names, [{ paramId: 'p1', param: 'Filter 2 Shape', count: 3, points: ['Low pass', 'Band pass', 'High pass'] }]);
        assert.equal(info.owner, false);

        const rows = await planOf(producer, [
            { control: 'Filter 4 Shape', text: 'High pass' },
            { control: 'Filter 2 Shape', text: 'band pass' },
            { control: 'Mode', text: 'High pass' },
        ]);
        assert.deepEqual(rows.map((r) => [r.matched, r.action && r.action.op, r.action && r.action.text]), [
            ['Filter 4 Shape', 'text', '2'],
            ['Filter 2 Shape', 'text', '1'],
            ['Mode', 'text', 'High pass'],
        ], 'the copies take the names; a switch of 8 positions does not');
        assert.deepEqual(rows[0].names, { 0: 'Low pass', 1: 'Band pass', 2: 'High pass' });

        // Only for this account.
        assert.deepEqual((await planOf(other, [{ control: 'Filter 4 Shape', text: 'High pass' }]))[0].action, { op: 'text', text: 'High pass' });
        await call(producer.client, { action: 'unnames', plugin: PLUGIN, param: param(PARAMS[1]) });
        assert.deepEqual((await call(producer.client, { action: 'mapinfo', plugin: PLUGIN })).data.names, []);
    });

    it('calibrates a control and plans a value in its unit where the plug-in shows it', async () => {
        const saved = await call(producer.client, { action: 'calibrate', plugin: PLUGIN, param: param(PARAMS[5]), unit: 's', points: READINGS });
        assert.deepEqual(saved.data, { ok: true, shared: false });
        const info = (await call(producer.client, { action: 'mapinfo', plugin: PLUGIN })).data;
        assert.deepEqual(info.curves, [{ paramId: 'p5', param: 'Decay', unit: 's', points: READINGS }]);

        const rows = await planOf(producer, [
            { control: 'Decay', value: 2.5, unit: 's' },
            { control: 'Decay 2', value: 800, unit: 'ms' },
            { control: 'Decay 3', value: 2.5, unit: 's' },
        ]);
        const [decay, decay2, decay3] = rows;
        assert.equal(decay.action.op, 'set');
        assert.equal(decay.result, 'set');
        assert.ok(Math.abs(decaySeconds(decay.action.normalised) - 2.5) / 19.9 <= 0.01, `${decaySeconds(decay.action.normalised)} s`);
        assert.ok(Math.abs(decaySeconds(decay2.action.normalised) - 0.8) / 19.9 <= 0.01, 'a control like it follows, milliseconds read as seconds');
        assert.deepEqual(decay3.action, { op: 'value', number: 2.5, unit: 's' }, 'a control that shows its unit goes by that');

        const beyond = (await planOf(producer, [{ control: 'Decay', value: 40, unit: 's' }]))[0];
        assert.deepEqual([beyond.action, beyond.result], [{ op: 'set', normalised: 1 }, 'approximate']);
        const otherUnit = (await planOf(producer, [{ control: 'Decay', value: 3, unit: 'dB' }]))[0];
        assert.notEqual(otherUnit.note, 'Placed by its calibration.', 'decibels are not what it was calibrated in');
    });

    it('shares what the owner calibrates with every account', async () => {
        const saved = await call(owner.client, { action: 'calibrate', plugin: PLUGIN, param: param(PARAMS[6]), unit: 'ms', points: READINGS.map(([x, s]) => [x, s * 1000]) });
        assert.deepEqual(saved.data, { ok: true, shared: true });
        const theirs = (await call(other.client, { action: 'mapinfo', plugin: PLUGIN })).data.curves;
        assert.deepEqual(theirs.map((c) => [c.param, c.unit]), [['Decay 2', 'ms']]);
        const [row] = await planOf(other, [{ control: 'Decay 2', value: 2.5, unit: 's' }]);
        assert.ok(Math.abs(decaySeconds(row.action.normalised) - 2.5) / 19.9 <= 0.01);
    });

    it('drafts a plug-in\'s map when it is first planned, and again when an owner asks', async () => {
        const first = (await call(other.client, { action: 'mapinfo', plugin: { name: 'Never Planned', manufacturer: MAKER } })).data;
        assert.equal(first.draft, null);
        const drafted = (await call(producer.client, { action: 'mapinfo', plugin: PLUGIN })).data.draft;
        assert.deepEqual(drafted, { status: 'done', note: '8 of 9 controls read as something a chain sets' });

        const refused = await call(producer.client, { action: 'redraft', plugin: PLUGIN, params: PARAMS });
        assert.deepEqual([refused.status, refused.error], [403, 'Only an owner can draft a plugin\'s map.']);
        const bad = await call(owner.client, { action: 'redraft', plugin: PLUGIN, params: 'none' });
        assert.equal(bad.status, 400);
        const redone = await call(owner.client, { action: 'redraft', plugin: PLUGIN, params: [] });
        assert.deepEqual(redone.data, { ok: true, status: 'failed', note: 'The plugin published no controls to draft a map from.' });
        assert.equal((await call(owner.client, { action: 'mapinfo', plugin: PLUGIN })).data.owner, true);
    });
});
