'use strict';
// A chain's settings for Logic's own plug-ins as numbered settings of their
// files ("logicpreset"), and the list of plug-ins that can be written
// ("logiclist"): the translation alone, then through the service.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { presetPlan, logicList, readValue } = require('../lib/logic-presets');
const { startService, signedInClient, DEFAULTS } = require('./helpers');

const plan = (name, settings) => presetPlan(name, settings.map(([control, value]) => ({ control, value })));
const valuesOf = (p) => Object.fromEntries(p.values);

describe('logicpreset: the chain\'s settings in a Logic plug-in\'s file', () => {
    it('reads values as the page writes them', () => {
        const table = [
            ['-18 dB', { number: -18, unit: 'dB' }], ['3:1', { number: 3, unit: ':1' }], ['2.5 kHz', { number: 2500, unit: 'Hz' }],
            ['80 ms', { number: 80, unit: 'ms' }], ['1.6 s', { number: 1.6, unit: 's' }], ['15 %', { number: 15, unit: '%' }],
            ['0.8', { number: 0.8, unit: '' }], ['+2dB', { number: 2, unit: 'dB' }], ['-inf', { number: -Infinity, unit: 'dB' }],
            ['1/8 D', { text: '1/8 D' }], ['Plate', { text: 'Plate' }],
        ];
        for (const [text, want] of table) assert.deepEqual(readValue(text), want, text);
    });

    it('writes a compressor\'s settings by number, with the chain\'s names for them and what it cannot hold', () => {
        const p = plan('Compressor', [['Threshold', '-18 dB'], ['Ratio', '3:1'], ['Attack', '10 ms'], ['Release', '0.08 s'], ['Makeup Gain', '3 dB'], ['Type', 'Tape'], ['Sidechain', 'On']]);
        assert.deepEqual([p.known, p.plugin, p.code, p.size], [true, 'Compressor', 1026, 72]);
        assert.deepEqual(p.values, [[0, -18], [1, 3], [2, 10], [3, 80], [5, 3]]);
        assert.deepEqual(p.rows.find((r) => r.setting === 'Release'), { setting: 'Release', value: '80 ms', asked: '0.08 s', note: '0.08 s as 80 ms' });
        assert.deepEqual(p.rows.find((r) => r.setting === 'Make Up'), { setting: 'Make Up', value: '3 dB', asked: '3 dB', note: '' });
        assert.deepEqual(p.unsupported.map((u) => [u.name, u.value]), [['Type', 'Tape'], ['Sidechain', 'On']]);
        assert.match(p.unsupported[0].why, /Circuit Type offers Platinum Digital, Studio VCA/);
        assert.equal(p.unsupported[1].why, 'Compressor has no setting for it.');
    });

    it('puts an equaliser\'s bands on the plug-in\'s own: cuts and shelves by name, bells lowest first, the rest refused', () => {
        const p = plan('Channel EQ', [['High Pass Frequency', '90 Hz'], ['Presence Gain', '2 dB'], ['Presence Frequency', '4 kHz'], ['Presence Q', '1.2'],
            ['Body Gain', '1.5 dB'], ['Body Frequency', '200 Hz'], ['Body Q', '0.8'], ['High Shelf Gain', '-1 dB'], ['High Shelf Frequency', '10 kHz'],
            ['Mud Gain', '-3 dB'], ['Mud Frequency', '350 Hz']]);
        const v = valuesOf(p);
        assert.equal(v[0], 90, 'the high-pass is the low cut');
        assert.deepEqual([v[5], v[6], v[7]], [200, 1.5, 0.8], 'the lowest bell on the low mid band');
        assert.deepEqual([v[8], v[9], v[10]], [350, -3, undefined], 'the next on the high mid band, its Q left as it was');
        assert.deepEqual([v[11], v[12]], [10000, -1]);
        assert.deepEqual(p.unsupported.map((u) => u.name), ['Presence Gain', 'Presence Frequency', 'Presence Q']);
        assert.equal(p.unsupported[0].why, 'Channel EQ has no band left for the presence.');
        assert.equal(p.rows.find((r) => r.setting === 'High Shelf Frequency').value, '10 kHz');
    });

    it('takes the nearest it has: ends of a range, stepped choices, notes, and a level from a share', () => {
        const eq = plan('Vintage Console EQ', [['Body Gain', '30 dB'], ['Body Frequency', '2.5 kHz']]);
        assert.deepEqual(eq.values, [[3, 3], [4, 18]]);
        assert.deepEqual(eq.rows.map((r) => [r.setting, r.value, r.note]), [
            ['Mid Gain', '18 dB', 'nearest it has to 30 dB'], ['Mid Frequency', '3.2 kHz', 'nearest it has to 2.5 kHz']]);
        const delay = plan('Stereo Delay', [['Time', '1/8 D'], ['Mix', '50 %'], ['Feedback', '25 %']]);
        const v = valuesOf(delay);
        assert.deepEqual([v[0], v[1], v[2], v[3]], [5, 5, 25, 25], 'one time and feedback for both sides');
        assert.ok(Math.abs(v[6] + 6.0206) < 1e-3 && v[6] === v[7], `half the signal is -6 dB on each side (${v[6]})`);
        const verb = plan('ChromaVerb', [['Type', 'Vocal Hall'], ['Pre-Delay', '30 ms'], ['Mix', '15 %'], ['Decay', '200 ms']]);
        assert.deepEqual(verb.values, [[0, 10], [1, 30], [2, 0.2], [6, 15]]);
        const gate = plan('Noise Gate', [['Range', '-inf'], ['Threshold', 'loud']]);
        assert.deepEqual(gate.values, [[1, -100]]);
        assert.match(gate.unsupported[0].why, /takes a number in dB/);
        const single = plan('Single Band EQ', [['Body Gain', '2 dB'], ['Body Frequency', '300 Hz']]);
        assert.deepEqual(single.values, [[0, 3], [1, 300], [2, 2]], 'the one band is made a bell');
    });

    it('says which plug-ins it knows, with their ranges, and knows no others', () => {
        const list = logicList();
        assert.deepEqual(list.map((p) => p.name), ['Gain', 'Channel EQ', 'Compressor', 'Limiter', 'Noise Gate', 'Stereo Delay', 'ChromaVerb',
            'Sample Delay', 'Vintage Console EQ', 'Single Band EQ', 'Tape Delay', 'Multipressor']);
        const comp = list.find((p) => p.name === 'Compressor');
        assert.equal(comp.checked, true);
        assert.ok(comp.controls.includes('Threshold: -50 to 0 dB'));
        assert.ok(comp.controls.includes('Ratio: 1:1 to 30:1'));
        assert.equal(list.find((p) => p.name === 'Tape Delay').checked, false);
        assert.deepEqual(plan('Phat FX', [['Drive', '15 %']]), { known: false, plugin: 'Phat FX', values: [], code: 0, size: 0, rows: [], unsupported: [] });
        assert.equal(plan('channel eq', []).plugin, 'Channel EQ', 'names are compared as letters and digits');
    });
});

describe('logiclist and logicpreset through the service', () => {
    let svc;
    let demo;
    before(async () => {
        svc = await startService();
        demo = await signedInClient(svc.url, DEFAULTS.demoEmail, DEFAULTS.demoPassword);
    });
    after(() => svc.stop());

    const invoke = async (body) => {
        const { data, error } = await demo.client.functions.invoke('rack-plan', { body });
        if (!error) return { status: 200, data };
        return { status: error.context.status, error: (await error.context.json()).error };
    };

    it('answers one plan per plug-in sent, in order, and the list', async () => {
        const { status, data } = await invoke({ action: 'logicpreset', plugins: [
            { name: 'Compressor', settings: [{ control: 'Threshold', value: '-18 dB' }] },
            { name: 'Phat FX', settings: [] },
            { name: 'Compressor', settings: [{ control: 'Threshold', value: '-30 dB' }] },
        ] });
        assert.equal(status, 200);
        assert.deepEqual(data.plugins.map((p) => [p.known, p.values]), [[true, [[0, -18]]], [false, []], [true, [[0, -30]]]]);
        const list = await invoke({ action: 'logiclist' });
        assert.equal(list.data.plugins.length, 12);
    });

    it('refuses bodies it cannot read, and bounds what one call carries', async () => {
        const many = Array.from({ length: 33 }, () => ({ name: 'Gain', settings: [] }));
        const table = [
            [{ action: 'logicpreset' }, 400, /"plugins" must be a list/],
            [{ action: 'logicpreset', plugins: [{ settings: [] }] }, 400, /name must be a text/],
            [{ action: 'logicpreset', plugins: [{ name: 'Gain', settings: [{ control: 'Gain', value: 'x'.repeat(201) }] }] }, 400, /at most 200 characters/],
            [{ action: 'logicpreset', plugins: many }, 413, /at most 32 plug-ins/],
            [{ action: 'logicpreset', plugins: [{ name: 'Gain', settings: Array.from({ length: 129 }, () => ({ control: 'Gain', value: '1 dB' })) }] }, 413, /at most 128 settings/],
        ];
        for (const [body, status, error] of table) {
            const answer = await invoke(body);
            assert.equal(answer.status, status, JSON.stringify(answer));
            assert.match(answer.error, error);
        }
    });
});
