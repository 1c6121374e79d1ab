'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { buildChain } = require('../lib/chain-rules');
const { CATALOG } = require('../lib/seed');

const build = (question, request = {}) => buildChain({ question, ...request }, { catalog: CATALOG });
const effects = (chain) => chain.chain.map((s) => s.effect);
const stage = (chain, effect) => chain.chain.find((s) => s.effect === effect);
const value = (chain, effect, control) => {
    const found = stage(chain, effect)?.settings.find((s) => s.control === control);
    return found ? (found.value ?? found.text) : undefined;
};
const within = (x, lo, hi, what) => assert.ok(typeof x === 'number' && x >= lo && x <= hi, `${what}: ${x} is not within ${lo}…${hi}`);

// What a mixing engineer would accept for each question: the stages in order,
// and the ranges the settings must fall in. `absent` lists stages that must not be there.
const TABLE = [
    {
        // The website's own example chain.
        question: 'Warm, intimate vocal with a short plate and no harsh esses.',
        effects: ['eq', 'de-esser', 'compression', 'saturation', 'reverb'],
        check: (c) => {
            within(value(c, 'eq', 'High Pass Frequency'), 70, 120, 'vocal high-pass');
            within(value(c, 'de-esser', 'Frequency'), 5000, 8000, 'de-esser band');
            within(value(c, 'de-esser', 'Reduction'), 3, 6, 'de-essing');
            within(value(c, 'compression', 'Ratio'), 2, 4, 'vocal ratio');
            within(value(c, 'saturation', 'Drive'), 8, 25, 'warm tape drive');
            assert.equal(value(c, 'reverb', 'Type'), 'Plate');
            within(value(c, 'reverb', 'Decay'), 0.6, 1.6, 'short plate');
            assert.equal(value(c, 'eq', 'Upper Mid Gain'), undefined, 'the esses are the de-esser\'s job, not a presence cut');
        },
    },
    {
        question: 'Warm, washy indie-rock guitar with dreamy reverb and gentle modulation.',
        effects: ['eq', 'saturation', 'modulation', 'reverb'],
        check: (c) => {
            within(value(c, 'eq', 'High Pass Frequency'), 60, 120, 'guitar high-pass');
            within(value(c, 'reverb', 'Decay'), 2, 4.5, 'washy reverb');
            within(value(c, 'reverb', 'Mix'), 18, 35, 'washy reverb mix');
            within(value(c, 'modulation', 'Mix'), 5, 20, 'gentle modulation');
            assert.equal(stage(c, 'saturation').plugin, 'Phat FX', 'warmth is not a guitar overdrive');
        },
    },
    {
        question: 'Punchy drums with a big room',
        effects: ['eq', 'compression', 'reverb'],
        check: (c) => {
            within(value(c, 'compression', 'Attack'), 15, 40, 'punchy attack lets transients through');
            within(value(c, 'compression', 'Ratio'), 3, 6, 'drum ratio');
            assert.equal(value(c, 'reverb', 'Type'), 'Room');
            within(value(c, 'reverb', 'Decay'), 0.8, 1.5, 'big room');
        },
    },
    {
        question: 'Dark, heavy bass',
        effects: ['eq', 'compression', 'saturation'],
        check: (c) => {
            within(value(c, 'eq', 'High Pass Frequency'), 20, 40, 'bass high-pass');
            within(value(c, 'eq', 'High Shelf Gain'), -5, -1.5, 'darker top');
            within(value(c, 'compression', 'Ratio'), 4, 8, 'heavy ratio');
            within(value(c, 'saturation', 'Drive'), 30, 60, 'heavy bass drive');
            within(value(c, 'saturation', 'Mix'), 20, 50, 'bass grit in parallel keeps the low end');
        },
    },
    {
        question: 'Warm vocal with a bit of air',
        effects: ['eq', 'compression', 'saturation'],
        check: (c) => {
            within(value(c, 'eq', 'High Shelf Gain'), 0.5, 2, 'a bit of air');
            within(value(c, 'eq', 'High Shelf Frequency'), 8000, 16000, 'air shelf');
            within(value(c, 'eq', 'Body Gain'), 0.5, 2.5, 'warmth');
            within(value(c, 'saturation', 'Drive'), 8, 25, 'gentle warmth');
            assert.notEqual(stage(c, 'saturation').plugin, 'Overdrive');
        },
    },
    {
        question: 'Master my mix for streaming, loud but not squashed',
        effects: ['eq', 'compression', 'limiter'],
        check: (c) => {
            within(value(c, 'compression', 'Ratio'), 1.2, 2, 'bus glue ratio');
            within(value(c, 'compression', 'Attack'), 10, 50, 'slow bus attack');
            within(value(c, 'limiter', 'Gain'), 0, 4, 'limiter drive');
            within(value(c, 'limiter', 'Ceiling'), -1.5, -0.5, 'true-peak ceiling');
            assert.deepEqual(stage(c, 'limiter').loudness, { integratedLufs: -14, truePeakDb: -1 });
            assert.match(c.summary, /-14 LUFS/);
            assert.doesNotMatch(c.title, /heavy/i);
        },
    },
    {
        question: 'Bright acoustic guitar, I don\'t want any compression',
        effects: ['eq'],
        check: (c) => within(value(c, 'eq', 'Presence Gain'), 1, 4, 'brightness'),
    },
    {
        question: 'Very bright vocal without reverb',
        effects: ['eq', 'compression'],
        check: (c) => within(value(c, 'eq', 'Presence Gain'), 2.5, 4, 'very bright'),
    },
    {
        question: 'Muddy, boxy piano',
        effects: ['eq'],
        check: (c) => {
            within(value(c, 'eq', 'Low Mid Gain'), -5, -2, 'mud cut');
            within(value(c, 'eq', 'Low Mid Frequency'), 200, 400, 'mud band');
            within(value(c, 'eq', 'Mid Gain'), -5, -2, 'box cut');
        },
    },
    {
        question: 'Podcast voice, clean and even, no music',
        effects: ['eq', 'de-esser', 'compression', 'limiter'],
        check: (c) => {
            assert.equal(stage(c, 'limiter').loudness.integratedLufs, -16);
            within(value(c, 'compression', 'Ratio'), 2.5, 5, 'voice ratio');
        },
    },
    {
        question: 'Noisy electric guitar with a slapback delay, keep it dry otherwise',
        effects: ['gate', 'eq', 'delay'],
        absent: ['reverb'],
        check: (c) => {
            within(value(c, 'delay', 'Time'), 80, 140, 'slap-back time');
            within(value(c, 'delay', 'Feedback'), 0, 15, 'slap-back feedback');
            within(value(c, 'gate', 'Threshold'), -60, -35, 'noise gate');
        },
    },
    {
        question: 'Glue the drum bus, no EQ please',
        effects: ['compression'],
        check: (c) => {
            within(value(c, 'compression', 'Ratio'), 1.5, 2.5, 'glue ratio');
            within(value(c, 'compression', 'Attack'), 20, 40, 'glue attack');
        },
    },
    {
        question: 'Make the whole mix as loud as possible for the club',
        effects: ['eq', 'compression', 'limiter'],
        check: (c) => within(stage(c, 'limiter').loudness.integratedLufs, -9, -6, 'club loudness'),
    },
    {
        question: 'Lead vocal with a long hall and a quarter note delay',
        effects: ['eq', 'compression', 'delay', 'reverb'],
        check: (c) => {
            assert.equal(value(c, 'reverb', 'Type'), 'Hall');
            within(value(c, 'reverb', 'Decay'), 2, 4.5, 'long hall');
            within(value(c, 'reverb', 'Pre-Delay'), 15, 60, 'vocal pre-delay');
            within(value(c, 'delay', 'Mix'), 5, 20, 'vocal delay mix');
        },
    },
];

describe('building a chain a mixing engineer would accept', () => {
    for (const row of TABLE) {
        it(`"${row.question}" → ${row.effects.join(', ')}`, () => {
            const chain = build(row.question);
            assert.deepEqual(effects(chain), row.effects);
            assert.deepEqual(chain.chain.map((s) => s.step), row.effects.map((_, i) => i + 1));
            for (const effect of row.absent || []) assert.equal(stage(chain, effect), undefined, effect);
            for (const s of chain.chain) {
                assert.ok(s.purpose.length > 20, 'every stage says why it is there');
                for (const setting of s.settings) if (setting.value !== undefined) assert.ok(Number.isFinite(setting.value) && String(setting.value).length < 8, JSON.stringify(setting));
            }
            row.check(chain);
        });
    }

    it('moves the settings by amount: "a bit" less than plain, "very" more', () => {
        const air = (q) => value(build(q), 'eq', 'High Shelf Gain');
        assert.ok(air('vocal with a bit of air') < air('vocal with air'));
        assert.ok(air('vocal with air') < air('vocal with very airy top'));
        const ratio = (q) => value(build(q), 'compression', 'Ratio');
        assert.ok(ratio('gentle vocal compression') < ratio('vocal compression'));
        assert.ok(ratio('vocal compression') < ratio('heavy vocal compression'));
    });

    it('reads a negation only within its clause', () => {
        assert.deepEqual(effects(build('No reverb, but a slapback delay on the vocal')), ['eq', 'compression', 'delay']);
        assert.deepEqual(effects(build('Vocal without compression and with a plate')), ['eq', 'reverb']);
        assert.ok(effects(build('Drums that are not squashed')).includes('compression'));
        assert.equal(build('Drums that are not squashed').chain.find((s) => s.effect === 'compression').settings[1].value <= 2, true);
    });

    it('says once which stock plug-ins stand in', () => {
        const chain = build('Warm vocal with a plate');
        assert.equal((chain.summary.match(/stand/g) || []).length, 1);
        assert.match(chain.summary, /so Channel EQ, Compressor, Phat FX and ChromaVerb stand in/);
    });

    describe('choosing plug-ins by what they are', () => {
        const installed = [
            { name: 'LSP Compressor Stereo', manufacturer: 'Vladimir Sadovnikov' },
            { name: 'ZamComp', manufacturer: 'Damien Zammit' },
            { name: 'ZamEQ2', manufacturer: 'Damien Zammit' },
        ];
        const pluginFor = (chain, effect) => stage(chain, effect).plugin;

        it('takes what the rack holds before what is installed, and says so', () => {
            const chain = build('vocal', { installed, rack: { plugins: [{ name: 'ZamComp', manufacturer: 'Damien Zammit' }] } });
            assert.equal(pluginFor(chain, 'compression'), 'ZamComp');
            assert.equal(pluginFor(chain, 'eq'), 'ZamEQ2');
            assert.match(chain.summary, /rack already holds ZamComp/);
        });

        it('never takes a switched-off plug-in, matching maker and name loosely', () => {
            const disabled = [{ name: 'lsp compressor stereo', manufacturer: 'VLADIMIR SADOVNIKOV' }];
            const chain = build('vocal', { installed, disabled });
            assert.equal(pluginFor(chain, 'compression'), 'ZamComp');
            const none = build('vocal', { installed: installed.slice(0, 1), disabled, rack: { plugins: installed.slice(0, 1) } });
            assert.equal(stage(none, 'compression').from, 'stock');
            assert.match(none.summary, /switched off/);
        });

        it('goes by the declared class or the catalogue, never by a word in the name', () => {
            const misleading = [
                { name: 'Reverb Killer', manufacturer: 'Someone', category: 'Compressor' },
                { name: 'Compressed Air Verb', manufacturer: 'Someone', category: 'Reverb' },
                { name: 'EQ-ish Thing', manufacturer: 'Someone' },
                { name: 'Channel EQ', manufacturer: 'Logic Pro' },
            ];
            const chain = build('Vocal with a plate reverb', { installed: misleading });
            assert.equal(pluginFor(chain, 'compression'), 'Reverb Killer');
            assert.equal(pluginFor(chain, 'reverb'), 'Compressed Air Verb');
            assert.equal(stage(chain, 'eq').from, 'installed', 'Logic\'s own Channel EQ is known as an EQ');
            assert.equal(stage(chain, 'eq').manufacturer, 'Logic Pro');
        });

        it('names the chosen plug-in\'s real controls where it knows them', () => {
            const controls = [{ name: 'Attack' }, { name: 'Release' }, { name: 'Threshold' }, { name: 'Ratio' }, { name: 'Makeup' }, { name: 'Knee' }];
            const chain = build('vocal', { rack: { plugins: [{ name: 'ZamComp', manufacturer: 'Damien Zammit', controls }] } });
            assert.deepEqual(stage(chain, 'compression').settings.map((s) => s.control), ['Threshold', 'Ratio', 'Attack', 'Release', 'Makeup']);
            const known = buildChain({ question: 'vocal', installed }, { catalog: CATALOG, controlLists: new Map([['damienzammit|zameq2', [{ name: 'Boost/Cut 1' }]]]) });
            assert.equal(pluginFor(known, 'eq'), 'ZamEQ2');
        });

        it('ignores malformed entries in what it is sent', () => {
            const chain = build('vocal', { installed: [null, 5, { name: '' }, { manufacturer: 'x' }, ...installed], rack: { plugins: 'none' } });
            assert.equal(pluginFor(chain, 'eq'), 'ZamEQ2');
        });
    });
});

describe('the website\'s own example', () => {
    it('is what the builder gives for its question', () => {
        const html = require('node:fs').readFileSync(require('node:path').join(__dirname, '..', '..', 'web', 'index.html'), 'utf8');
        const question = /<p class="muted">“(.+?)”<\/p>\s*<ol class="flow" id="flowDemo">/.exec(html)[1];
        const shown = [...html.matchAll(/<li><b>([^<]+)<\/b><span>([^<]+)<\/span><\/li>/g)].map((m) => [m[1], m[2]]);
        const chain = build(question);
        const names = { EQ: 'eq', 'De-esser': 'de-esser', Compressor: 'compression', Saturation: 'saturation', Reverb: 'reverb' };
        assert.deepEqual(shown.map(([name]) => names[name]), effects(chain));
        for (const [name, text] of shown) {
            const numbers = [...text.replace(/−/g, '-').matchAll(/[-+]?(\d+(?:\.\d+)?)\s*(kHz)?/g)].map((m) => Number(m[1]) * (m[2] ? 1000 : 1));
            const values = stage(chain, names[name]).settings.filter((s) => s.value !== undefined).map((s) => Math.abs(s.value));
            for (const number of numbers.filter((x) => x !== 1 || !/:1/.test(text))) assert.ok(values.includes(number), `${name}: ${number} is not in the chain`);
        }
    });
});
