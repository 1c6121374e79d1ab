'use strict';
// Plans on the real control lists of Debian's plug-ins, as the rack reads them
// (fixtures/real-controls.json, made by tools/capture-controls.sh): a chain
// built for the producer's rack must land on the controls that mean it.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { buildChain } = require('../lib/chain-rules');
const { makePlan } = require('../lib/rack-plan');
const { CATALOG } = require('../lib/seed');
const REAL = require('./fixtures/real-controls.json');

const X42_EQ = 'x42-eq - Parametric Equalizer Stereo';
const X42_COMP = 'x42-comp - Dynamic Compressor Stereo';
const LSP_EQ = 'LSP Parametric Equalizer x16 Stereo';
const LSP_COMP = 'LSP Compressor Stereo';
const nothingTaught = () => ({ aliases: {}, names: {}, spots: {} });

function real(name) {
    const found = REAL.find((p) => p.name === name);
    assert.ok(found, `no fixture for ${name}`);
    return found;
}

// The chain the service builds for a rack holding these plug-ins, and its plan on them.
function planFor(question, names) {
    const plugins = names.map(real);
    const rack = { plugins: plugins.map((p) => ({ name: p.name, manufacturer: p.manufacturer, category: p.category, controls: p.params.map((c) => c.displayName) })) };
    const chain = buildChain({ question, rack }, { catalog: CATALOG });
    const slots = plugins.map((p, i) => ({ key: 10 + i, name: p.name, manufacturer: p.manufacturer, params: p.params }));
    return { chain, plan: makePlan(chain, slots, nothingTaught), slots };
}

const stageOf = (plan, plugin) => plan.stages.find((s) => s.plugin === plugin);
// control -> [matched control, op, number or text, unit, applyOrder]
function landing(stage) {
    return Object.fromEntries(stage.rows.map((r) => [r.control, r.action
        ? [r.matched, r.action.op, r.action.op === 'text' ? r.action.text : r.action.op === 'set' ? r.action.normalised : r.action.number, r.action.unit ?? null, r.applyOrder ?? 2]
        : [r.matched, r.result]]));
}
const near = (actual, expected) => Math.abs(actual - expected) < 1e-3 * Math.max(1, Math.abs(expected));

function expectLanding(stage, expected) {
    const got = landing(stage);
    for (const [control, want] of Object.entries(expected)) {
        const have = got[control];
        assert.ok(have, `${stage.plugin}: no row for ${control} in ${JSON.stringify(got)}`);
        assert.equal(have.length, want.length, `${stage.plugin} ${control}: ${JSON.stringify(have)}`);
        want.forEach((w, i) => {
            if (typeof w === 'number') assert.ok(near(have[i], w), `${stage.plugin} ${control}: ${JSON.stringify(have)} is not ${JSON.stringify(want)}`);
            else assert.equal(have[i], w, `${stage.plugin} ${control}: ${JSON.stringify(have)} is not ${JSON.stringify(want)}`);
        });
    }
}

describe('a warm vocal planned on real Debian plug-ins', () => {
    it('x42: the filters and sections switched on first, numbers in the units the controls declare', () => {
        const { plan } = planFor('warm vocal', [X42_EQ, X42_COMP, 'ZamTube']);
        const eq = stageOf(plan, X42_EQ);
        assert.equal(eq.slotKey, 10);
        expectLanding(eq, {
            'High Pass on': ['Highpass', 'set', 1, null, 1],
            'High Pass Frequency': ['Highpass Frequency', 'value', 90, 'hz', 2],
            'Body on': ['Section 1', 'set', 1, null, 1],
            'Body Gain': ['Gain 1', 'value', 1.5, 'db', 2],
            'Body Frequency': ['Frequency 1', 'value', 200, 'hz', 2],
            // A Q of 0.8 is 1.7 octaves of bandwidth.
            'Body Q': ['Bandwidth 1', 'value', 1.7028, '', 2],
            'High Shelf on': ['Highshelf', 'set', 1, null, 1],
            'High Shelf Gain': ['Highshelf Gain', 'value', -1, 'db', 2],
            'High Shelf Frequency': ['Highshelf Frequency', 'value', 10000, 'hz', 2],
        });
        expectLanding(stageOf(plan, X42_COMP), {
            Threshold: ['Threshold', 'value', -18, 'db', 2],
            Ratio: ['Ratio', 'value', 3, '', 2],
            Attack: ['Attack Time', 'value', 0.01, 's', 2],
            Release: ['Release Time', 'value', 0.08, 's', 2],
            'Makeup Gain': [null, 'unmatched'],
        });
        expectLanding(stageOf(plan, 'ZamTube'), {
            Drive: ['Tube Drive', 'set', 0.15, null, 2],
            Mix: [null, 'unmatched'],
        });
    });

    it('LSP: bands get their shapes first; gain factors and times go in the dB and seconds the rack reads them in', () => {
        const { plan } = planFor('warm vocal', [LSP_EQ, LSP_COMP]);
        expectLanding(stageOf(plan, LSP_EQ), {
            'High Pass shape': ['Filter type 0', 'text', 'Hi-pass', null, 1],
            'High Pass Frequency': ['Frequency 0', 'value', 90, 'hz', 2],
            'Body shape': ['Filter type 1', 'text', 'Bell', null, 1],
            'Body Gain': ['Gain 1', 'value', 1.5, 'db', 2],
            'Body Q': ['Quality factor 1', 'value', 0.8, '', 2],
            'High Shelf shape': ['Filter type 2', 'text', 'Hi-shelf', null, 1],
            'High Shelf Gain': ['Gain 2', 'value', -1, 'db', 2],
        });
        expectLanding(stageOf(plan, LSP_COMP), {
            Threshold: ['Attack threshold', 'value', -18, 'db', 2],
            Ratio: ['Ratio', 'value', 3, '', 2],
            Attack: ['Attack time', 'value', 0.01, 's', 2],
            Release: ['Release time', 'value', 0.08, 's', 2],
            'Makeup Gain': ['Makeup gain', 'value', 3, 'db', 2],
        });
    });

    it('Zam: controls with units get the rack\'s base units; a high-pass it has no band for is said to be missing', () => {
        const { plan } = planFor('warm vocal', ['ZamEQ2', 'ZamComp']);
        expectLanding(stageOf(plan, 'ZamEQ2'), {
            'High Pass Frequency': [null, 'unmatched'],
            'Body Gain': ['Boost/Cut 1', 'value', 1.5, 'db', 2],
            'Body Frequency': ['Frequency 1', 'value', 200, 'hz', 2],
            'Body Q': ['Bandwidth 1', 'value', 1.7028, '', 2],
            'High Shelf Gain': ['Boost/Cut H', 'value', -1, 'db', 2],
            'High Shelf Frequency': ['Frequency H', 'value', 10000, 'hz', 2],
        });
        expectLanding(stageOf(plan, 'ZamComp'), {
            Threshold: ['Threshold', 'value', -18, 'db', 2],
            Attack: ['Attack', 'value', 0.01, 's', 2],
            'Makeup Gain': ['Makeup', 'value', 3, 'db', 2],
        });
    });
});

describe('plans on every captured plug-in, whatever is asked', () => {
    const QUESTIONS = [
        'warm vocal', 'punchy drums with a big room', 'podcast voice, no hiss, loud', 'dark heavy bass with a slapback delay',
        'bright airy acoustic guitar with chorus and a plate', 'glue the mix bus, loud for the club',
    ];
    const ALL = REAL.map((p) => p.name);
    for (const question of QUESTIONS) {
        it(question, () => {
            const { plan, slots } = planFor(question, ALL);
            for (const stage of plan.stages) {
                if (stage.slotKey === null) {
                    assert.deepEqual(stage.rows, [], `${stage.plugin}: a stage without a slot has no rows`);
                    continue;
                }
                const params = slots.find((s) => s.key === stage.slotKey).params;
                const used = new Set();
                for (const row of stage.rows) {
                    if (row.paramIndex === null) {
                        assert.equal(row.action, null);
                        continue;
                    }
                    assert.ok(!used.has(row.paramIndex), `${stage.plugin}: ${row.matched} is set twice`);
                    used.add(row.paramIndex);
                    const control = params.find((p) => p.index === row.paramIndex);
                    assert.equal(control.displayName, row.matched);
                    if (!row.action) continue;
                    assert.notEqual(control.automatable, false, `${stage.plugin}: ${row.matched} only shows a reading`);
                    assert.ok(!control.isBypass, `${stage.plugin}: the plan never touches bypass`);
                    if (control.discrete && control.steps === 2) assert.notEqual(row.action.op, 'value', `${stage.plugin}: a number for the switch ${row.matched}`);
                    if (row.action.op === 'value' && control.unit && row.action.unit) assert.equal(row.action.unit, control.unit);
                    if (row.action.op === 'set') assert.ok(row.action.normalised >= 0 && row.action.normalised <= 1);
                    if (row.action.op === 'text') assert.ok(!control.valueStrings || control.valueStrings.includes(row.action.text), `${row.action.text} is not one of ${control.displayName}'s texts`);
                }
            }
        });
    }

    it('a plan that matches no slot has no slot keys, and two of three slots take two stages', () => {
        const none = planFor('warm vocal', ['ACE Reverb']).plan;
        assert.ok(none.stages.every((s) => s.slotKey === null));
        const { plan } = planFor('warm vocal', [X42_EQ, 'ACE Reverb', X42_COMP]);
        assert.deepEqual(plan.stages.map((s) => s.slotKey).filter((k) => k !== null), [10, 12]);
    });

    it('a stage goes to the slot the page loads for it, short installed names and stereo builds included', async () => {
        const { bestFit } = await import('../../web/plugin/plugin-fit.js');
        const installed = [
            { key: 1, name: 'C6', manufacturer: 'Waves' }, { key: 2, name: 'L2 (m)', manufacturer: 'Waves' },
            { key: 3, name: 'L2 (s)', manufacturer: 'Waves' }, { key: 4, name: 'RCompressor (s)', manufacturer: 'Waves' },
            { key: 5, name: 'UADx 1176 Rev A', manufacturer: 'Universal Audio' }, { key: 6, name: 'ZamComp', manufacturer: 'Damien Zammit' },
        ];
        const wanted = ['Waves C6 Multiband Compressor', 'L2 Ultramaximizer', 'Renaissance Compressor', 'UAD 1176 Rev A', 'Damien Zammit ZamComp'];
        const chain = { title: 'Names', chain: wanted.map((plugin, i) => ({ step: i + 1, plugin, settings: [] })) };
        const plan = makePlan(chain, installed.map((s) => ({ ...s, params: [] })), nothingTaught);
        assert.deepEqual(plan.stages.map((s) => s.slotKey), [1, 3, 4, 5, 6]);
        // The page picks the same plug-ins to load for these names.
        assert.deepEqual(wanted.map((name) => bestFit(name, installed).key), [1, 3, 4, 5, 6]);
    });
});
