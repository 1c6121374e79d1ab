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

// The equaliser's bands as moves, whatever the builder calls them: "<Band> Gain" with its "<Band> Frequency".
function eqMoves(chain) {
    const settings = stage(chain, 'eq')?.settings || [];
    return settings.filter((s) => / Gain$/.test(s.control)).map((g) => {
        const band = g.control.replace(/ Gain$/, '');
        return { band, db: g.value, hz: settings.find((s) => s.control === `${band} Frequency`)?.value, q: settings.find((s) => s.control === `${band} Q`)?.value };
    });
}
const moveIn = (chain, lo, hi, sign) => eqMoves(chain).find((m) => m.hz >= lo && m.hz <= hi && Math.sign(m.db) === sign);
const cutIn = (chain, lo, hi, what) => assert.ok(moveIn(chain, lo, hi, -1), `${what}: no cut between ${lo} and ${hi} Hz in ${JSON.stringify(eqMoves(chain))}`);
const boostIn = (chain, lo, hi, what) => assert.ok(moveIn(chain, lo, hi, 1), `${what}: no boost between ${lo} and ${hi} Hz in ${JSON.stringify(eqMoves(chain))}`);
const before = (chain, a, b) => {
    const i = effects(chain).indexOf(a);
    const j = effects(chain).lastIndexOf(b);
    assert.ok(i >= 0 && j >= 0 && i < j, `${a} should come before ${b} in ${effects(chain).join(', ')}`);
};

// What a mixing engineer would reach for: stages that must be there, stages that
// must not, and ranges the settings must fall in. Written from practice, not
// from what the builder happens to give.
const TABLE = [
    {
        question: 'lo-fi telephone voice',
        present: ['eq', 'saturation'], absent: ['reverb'],
        check: (c) => {
            within(value(c, 'eq', 'High Pass Frequency'), 250, 600, 'telephone band starts');
            within(value(c, 'eq', 'Low Pass Frequency'), 2500, 4000, 'telephone band ends');
            within(value(c, 'saturation', 'Drive'), 15, 60, 'grit');
        },
    },
    {
        question: 'snare that cracks, with a gated reverb',
        present: ['eq', 'compression', 'reverb', 'gate'],
        check: (c) => {
            before(c, 'reverb', 'gate');
            boostIn(c, 3000, 7000, 'crack');
            within(value(c, 'compression', 'Attack'), 10, 40, 'a slow attack lets the crack through');
            within(value(c, 'reverb', 'Decay'), 1, 3, 'a dense burst');
            const gate = c.chain.findLast((s) => s.effect === 'gate');
            const hold = gate.settings.find((s) => s.control === 'Hold').value;
            const release = gate.settings.find((s) => s.control === 'Release').value;
            within(hold, 100, 400, 'gate hold');
            within(release, 5, 80, 'the gate shuts fast');
        },
    },
    {
        question: 'clean up a boomy room recording of speech',
        present: ['eq', 'compression'], absent: ['reverb', 'delay'],
        check: (c) => {
            cutIn(c, 80, 250, 'a voice\'s boom');
            within(value(c, 'eq', 'High Pass Frequency'), 60, 120, 'voice high-pass');
            within(stage(c, 'limiter').loudness.integratedLufs, -19, -14, 'spoken-word loudness');
            assert.match(c.summary, /No reverb or delay: the recording already has too much room\./);
        },
    },
    {
        question: 'Lead vocal with a big hall reverb', filters: { space: 'dry' },
        present: ['eq', 'compression'], absent: ['reverb', 'delay'],
        check: (c) => assert.match(c.summary, /Space is set to Dry/),
    },
    {
        question: 'Warm, intimate vocal with a short plate and no harsh esses.',
        present: ['eq', 'de-esser', 'compression', 'saturation', 'reverb'],
        check: (c) => {
            before(c, 'de-esser', 'compression');
            assert.equal(effects(c).at(-1), 'reverb');
            within(value(c, 'eq', 'High Pass Frequency'), 70, 120, 'vocal high-pass');
            within(value(c, 'de-esser', 'Frequency'), 5000, 8000, 'de-esser band');
            within(value(c, 'compression', 'Ratio'), 2, 4, 'vocal ratio');
            within(value(c, 'saturation', 'Drive'), 8, 25, 'warm tape drive');
            assert.equal(value(c, 'reverb', 'Type'), 'Plate');
            within(value(c, 'reverb', 'Decay'), 0.6, 1.6, 'short plate');
            assert.equal(moveIn(c, 2000, 5000, -1), undefined, 'the esses are the de-esser\'s job, not a presence cut');
        },
    },
    {
        question: 'Bright acoustic guitar, I don\'t want any compression',
        present: ['eq'], absent: ['compression', 'limiter'],
        check: (c) => { boostIn(c, 2000, 8000, 'brightness'); assert.match(c.summary, /Left out as asked: compression/); },
    },
    {
        question: 'Vocal with no compression or limiting, just a plate',
        present: ['eq', 'reverb'], absent: ['compression', 'limiter'],
        check: (c) => assert.equal(value(c, 'reverb', 'Type'), 'Plate'),
    },
    {
        question: 'Vocal, no reverb or delay',
        present: ['eq', 'compression'], absent: ['reverb', 'delay'],
    },
    {
        question: 'No reverb, but a slapback delay on the vocal',
        present: ['delay'], absent: ['reverb'],
        check: (c) => { within(value(c, 'delay', 'Time'), 80, 140, 'slap-back time'); within(value(c, 'delay', 'Feedback'), 0, 15, 'one repeat'); },
    },
    {
        question: 'Punchy kick',
        present: ['eq', 'compression'],
        check: (c) => {
            within(value(c, 'compression', 'Attack'), 15, 40, 'punch lets the beater through');
            boostIn(c, 40, 100, 'kick thump');
            within(value(c, 'eq', 'High Pass Frequency'), 20, 40, 'kick high-pass');
        },
    },
    { question: 'kick drum with less mud and more click', present: ['eq'], check: (c) => { cutIn(c, 200, 400, 'a kick\'s mud'); boostIn(c, 2500, 6000, 'the beater\'s click'); } },
    { question: 'more low end on the bass but keep it tight', present: ['eq', 'compression'], check: (c) => boostIn(c, 50, 120, 'a bass\'s low end') },
    { question: 'Boomy kick', present: ['eq'], check: (c) => cutIn(c, 50, 120, 'a kick\'s boom') },
    { question: 'Boomy vocal', present: ['eq'], check: (c) => { cutIn(c, 100, 250, 'a voice\'s boom'); assert.equal(moveIn(c, 50, 99, -1), undefined, 'not a kick\'s boom'); } },
    {
        question: 'Muddy, boxy piano',
        present: ['eq'],
        check: (c) => { cutIn(c, 200, 400, 'mud'); cutIn(c, 400, 800, 'box'); },
    },
    {
        question: 'Harsh, sibilant female vocal with some distortion for attitude',
        present: ['eq', 'de-esser', 'saturation'],
        check: (c) => {
            within(value(c, 'de-esser', 'Frequency'), 5000, 9000, 'esses');
            cutIn(c, 2000, 5000, 'harshness');
            within(value(c, 'saturation', 'Mix'), 10, 50, 'grit on a vocal goes in parallel');
        },
    },
    {
        question: 'Heavy guitar that sounds harsh',
        present: ['eq'], absent: ['saturation'],
        check: (c) => { cutIn(c, 2000, 5000, 'harshness'); assert.match(c.summary, /No drive: distortion would add to the harshness/); },
    },
    {
        question: 'Master my mix for streaming, loud but not squashed',
        present: ['eq', 'compression', 'limiter'],
        check: (c) => {
            within(value(c, 'compression', 'Ratio'), 1.2, 2, 'bus glue ratio');
            within(value(c, 'compression', 'Attack'), 10, 50, 'slow bus attack');
            within(value(c, 'limiter', 'Ceiling'), -1.5, -0.5, 'true-peak ceiling');
            assert.deepEqual(stage(c, 'limiter').loudness, { integratedLufs: -14, truePeakDb: -1 });
            assert.match(c.summary, /-14 LUFS/);
            assert.doesNotMatch(c.title, /heavy/i);
        },
    },
    {
        question: 'Muddy, harsh mix bus with a bit of air',
        present: ['eq', 'compression'],
        check: (c) => { for (const m of eqMoves(c)) within(Math.abs(m.db), 0.5, 1.5, `${m.band} stays small on a mix`); },
    },
    {
        question: 'Make the whole mix as loud as possible for the club',
        present: ['eq', 'compression', 'limiter'],
        check: (c) => within(stage(c, 'limiter').loudness.integratedLufs, -9, -6, 'club loudness'),
    },
    {
        question: 'Podcast voice, clean and even, no music',
        present: ['eq', 'de-esser', 'compression', 'limiter'],
        check: (c) => { within(stage(c, 'limiter').loudness.integratedLufs, -17, -15, 'podcast loudness'); within(value(c, 'compression', 'Ratio'), 2.5, 5, 'voice ratio'); },
    },
    {
        question: 'Noisy electric guitar with a slapback delay, keep it dry otherwise',
        present: ['gate', 'eq', 'delay'], absent: ['reverb'],
        check: (c) => {
            assert.equal(effects(c)[0], 'gate', 'the gate cleans up before anything lifts the noise');
            within(value(c, 'delay', 'Time'), 80, 140, 'slap-back time');
            within(value(c, 'gate', 'Threshold'), -60, -35, 'noise gate');
        },
    },
    {
        question: 'Glue the drum bus, no EQ please',
        present: ['compression'], absent: ['eq'],
        check: (c) => { within(value(c, 'compression', 'Ratio'), 1.5, 4, 'glue ratio'); within(value(c, 'compression', 'Attack'), 10, 40, 'glue attack'); },
    },
    {
        question: 'Lead vocal with a long hall and a quarter note delay',
        present: ['eq', 'compression', 'delay', 'reverb'],
        check: (c) => {
            before(c, 'delay', 'reverb');
            assert.equal(value(c, 'reverb', 'Type'), 'Hall');
            within(value(c, 'reverb', 'Decay'), 2, 4.5, 'long hall');
            within(value(c, 'reverb', 'Pre-Delay'), 15, 60, 'vocal pre-delay');
            assert.equal(value(c, 'delay', 'Time'), '1/4');
            within(value(c, 'delay', 'Mix'), 5, 20, 'vocal delay mix');
        },
    },
    {
        question: 'Vocal delay in time at 120 bpm, dotted eighth',
        present: ['delay'],
        check: (c) => within(value(c, 'delay', 'Time'), 370, 380, 'a dotted eighth at 120 BPM is 375 ms'),
    },
    {
        question: 'Shimmer reverb on the piano',
        present: ['reverb'],
        check: (c) => { within(value(c, 'reverb', 'Decay'), 4, 10, 'a long shimmer tail'); within(value(c, 'reverb', 'Mix'), 25, 45, 'shimmer is heard'); },
    },
    {
        question: 'Scooped metal guitar',
        present: ['eq'],
        check: (c) => assert.ok(eqMoves(c).some((m) => m.hz >= 400 && m.hz <= 1000 && m.db <= -3), JSON.stringify(eqMoves(c))),
    },
    {
        question: 'Parallel compression on the drums',
        present: ['compression'],
        check: (c) => {
            within(value(c, 'compression', 'Mix'), 20, 60, 'blend under the dry drums');
            within(value(c, 'compression', 'Ratio'), 4, 20, 'crushed');
            within(value(c, 'compression', 'Attack'), 0.1, 10, 'fast attack');
        },
    },
    {
        question: 'Sidechain-free pumping on the synth pad',
        present: ['modulation'],
        check: (c) => { assert.equal(value(c, 'modulation', 'Rate'), '1/4'); within(value(c, 'modulation', 'Depth'), 40, 90, 'a pump you hear'); },
    },
    {
        question: 'Vocal through a tape machine',
        present: ['saturation'],
        check: (c) => { assert.equal(value(c, 'saturation', 'Type'), 'Tape'); within(value(c, 'saturation', 'Drive'), 10, 35, 'tape drive'); },
    },
    {
        question: 'Guitar amp with a 60 Hz hum',
        present: ['eq'],
        check: (c) => assert.ok(eqMoves(c).some((m) => [60, 120].includes(m.hz) && m.db <= -6 && m.q >= 5), `a narrow notch at the hum: ${JSON.stringify(eqMoves(c))}`),
    },
    {
        question: 'My vocal gets lost in the mix',
        present: ['eq', 'compression'], absent: ['reverb'],
        check: (c) => { boostIn(c, 2000, 5000, 'presence'); within(value(c, 'compression', 'Ratio'), 3, 6, 'steadier'); },
    },
    {
        question: 'Old radio voice',
        present: ['eq'],
        check: (c) => { within(value(c, 'eq', 'High Pass Frequency'), 150, 500, 'radio band starts'); within(value(c, 'eq', 'Low Pass Frequency'), 3000, 6000, 'radio band ends'); },
    },
    { question: 'Thin snare', present: ['eq'], check: (c) => boostIn(c, 150, 300, 'snare body') },
    { question: 'Wide backing vocals', present: ['modulation'], check: (c) => within(value(c, 'modulation', 'Mix'), 5, 30, 'width stays behind the voice') },
    { question: 'Wide bass', absent: ['modulation'], check: (c) => assert.match(c.summary, /stays in the centre/) },
    {
        question: 'Clean up the room sound on my vocal and add a short plate',
        present: ['gate', 'reverb'],
        check: (c) => { within(value(c, 'reverb', 'Decay'), 0.4, 1.6, 'short plate'); within(value(c, 'gate', 'Range'), -20, -6, 'an expander, not a hard gate'); },
    },
    { question: 'make it punchy', filters: { source: 'drums' }, present: ['compression'], check: (c) => within(value(c, 'eq', 'High Pass Frequency'), 20, 40, 'a drum high-pass') },
    {
        question: 'vocal', filters: { character: ['warm', 'punchy'], space: 'room' },
        present: ['saturation', 'reverb'],
        check: (c) => { assert.equal(value(c, 'reverb', 'Type'), 'Room'); within(value(c, 'reverb', 'Decay'), 0.3, 1, 'a small room'); },
    },
    { question: 'Dark, heavy bass', present: ['eq', 'compression', 'saturation'], check: (c) => { cutIn(c, 1500, 8000, 'a darker top'); within(value(c, 'saturation', 'Mix'), 20, 50, 'bass grit in parallel keeps the low end'); } },
];

describe('building a chain a mixing engineer would accept', () => {
    for (const row of TABLE) {
        const filters = row.filters ? ` (${JSON.stringify(row.filters)})` : '';
        it(`"${row.question}"${filters}`, () => {
            const chain = build(row.question, { filters: row.filters });
            assert.notEqual(chain.understood, false, chain.message);
            assert.deepEqual(chain.chain.map((s) => s.step), chain.chain.map((_, i) => i + 1));
            for (const effect of row.present || []) assert.ok(stage(chain, effect), `${effect} is missing from ${effects(chain).join(', ')}`);
            for (const effect of row.absent || []) assert.equal(stage(chain, effect), undefined, `${effect} must not be there`);
            for (const s of chain.chain) {
                for (const setting of s.settings) if (setting.value !== undefined) assert.ok(Number.isFinite(setting.value) && String(setting.value).length < 8, JSON.stringify(setting));
            }
            row.check?.(chain);
        });
    }

    it('moves the settings by amount: "a bit" less than plain, "very" more', () => {
        const air = (q) => value(build(q), 'eq', 'High Shelf Gain');
        assert.ok(air('vocal with a bit of air') < air('vocal with air'));
        assert.ok(air('vocal with air') < air('vocal with very airy top'));
        const ratio = (q) => value(build(q), 'compression', 'Ratio');
        assert.ok(ratio('gentle vocal compression') < ratio('vocal compression'));
        assert.ok(ratio('vocal compression') < ratio('heavy vocal compression'));
        const reverbMix = (q) => value(build(q), 'reverb', 'Mix');
        assert.ok(reverbMix('vocal with a little reverb') < reverbMix('vocal with reverb'));
    });

    it('reads a negation only within its clause, and never against the source it is on', () => {
        assert.deepEqual(effects(build('Vocal without compression and with a plate')), ['eq', 'reverb']);
        assert.ok(effects(build('Drums that are not squashed')).includes('compression'));
        assert.ok(value(build('Drums that are not squashed'), 'compression', 'Ratio') <= 2);
        const bass = build('no compression on the bass');
        assert.match(bass.title, /bass/i);
        assert.equal(stage(bass, 'compression'), undefined);
    });

    it('builds notes and summaries from what the chain holds', () => {
        const cases = ['Guitar', 'Bright dark sound', 'snare that cracks, with a gated reverb', 'lo-fi telephone voice', 'Podcast voice with a 50 Hz hum',
            'Warm vocal with a bit of air', 'Dark, heavy bass', 'clean up a boomy room recording of speech', 'Master my mix for streaming', 'Vocal with a slapback and a big hall at 90 bpm',
            'Punchy kick and a snare that cracks', 'Parallel compression on the drums', 'Noisy guitar with a noise gate'];
        const LABEL = { gate: /gating|a gate on the reverb/, eq: /EQ/, 'de-esser': /de-essing/, compression: /compression/, saturation: /saturation/, modulation: /modulation/, delay: /delay/, reverb: /reverb/, limiter: /limiting/ };
        for (const q of cases) {
            const c = build(q);
            const [head] = c.summary.split('. ');
            for (const e of new Set(effects(c))) assert.match(head, LABEL[e], `${q}: the summary names every stage`);
            if (c.chain.length === 1) assert.doesNotMatch(head, /in that order/, q);
            if (!stage(c, 'compression') && !stage(c, 'limiter')) assert.doesNotMatch(c.summary, /dynamics|compressor/i, q);
            // Every number a note gives with its unit is one of that stage's settings.
            for (const s of c.chain) {
                const note = s.purpose.replace(/aim for [^;.]*gain reduction|at most \d+ dB of gain reduction|-?\d+ LUFS|\d+ BPM/g, '');
                const values = s.settings.filter((x) => typeof x.value === 'number').map((x) => Math.abs(x.value));
                for (const m of note.matchAll(/(-?\d+(?:\.\d+)?)\s*(kHz|Hz|dB|ms|s|%|:1)(?![a-z])/g)) {
                    const number = Math.abs(Number(m[1])) * (m[2] === 'kHz' ? 1000 : 1);
                    assert.ok(values.some((v) => Math.abs(v - number) < 1e-6), `${q}: "${m[0]}" in the ${s.effect} note is not among its settings ${JSON.stringify(s.settings)}`);
                }
            }
        }
        assert.doesNotMatch(build('Bright dark sound').title, /bright.*dark|dark.*bright/i, 'no title contradicts itself');
        assert.doesNotMatch(build('heavy guitar that sounds harsh').title, /heavy/i, 'no title promises a stage the chain left out');
    });

    it('says once which stock plug-ins stand in', () => {
        const chain = build('Warm vocal with a plate');
        assert.equal((chain.summary.match(/stand/g) || []).length, 1);
        assert.match(chain.summary, /so Channel EQ, Compressor, Phat FX and ChromaVerb stand in/);
    });

    it('says what it did not use, and what it cannot do', () => {
        assert.match(build('vocal through a frobnicator').summary, /did not use “frobnicator”/);
        assert.match(build('autotune on my vocal').summary, /Pitch correction is not one of this chain's effects/);
        const german = build('Gesang mit Hall und Delay');
        assert.ok(stage(german, 'reverb') && stage(german, 'delay'), 'the words it knows are used');
        assert.match(german.summary, /reads requests in English; from this one it used only “delay” and “hall”/);
    });

    it('keeps the filters apart from the request and beside the chain', () => {
        const chain = build('big hall vocal', { filters: { source: 'vocal', space: 'dry', character: ['warm', 'nonsense'], extra: 1 } });
        assert.deepEqual(chain.filters, { source: 'vocal', space: 'dry', character: ['warm'] });
        assert.equal(build('vocal').filters, undefined);
        assert.match(build('snare', { filters: { source: 'vocal' } }).summary, /Source is set to Vocal/);
    });
});

describe('requests that build nothing', () => {
    const NOT_UNDERSTOOD = [
        ['asdkjh qwe zzz', /found nothing in that request/],
        ['Une voix chaude avec beaucoup de réverbération', /reads requests in English/],
        ['ボーカルに温かみを加えてください', /reads requests in English/],
        ['¿Puedes hacer que suene mejor, por favor?', /found nothing|reads requests in English/],
        ['make it sound better please', /found nothing in that request/],
        ['12345 !!!', /found nothing in that request/],
        ['autotune it', /Pitch correction is not one of this chain's effects/],
    ];
    for (const [question, why] of NOT_UNDERSTOOD) {
        it(`"${question}" is answered as not understood`, () => {
            const answer = build(question);
            assert.equal(answer.understood, false);
            assert.equal(answer.reason, 'not-understood');
            assert.equal(answer.chain, undefined);
            assert.match(answer.message, why);
            assert.match(answer.message, /builds a chain from what you say about the source/);
            assert.ok(answer.examples.length >= 2 && answer.examples.length <= 3);
            // The examples themselves are understood.
            for (const example of answer.examples) assert.notEqual(build(example).understood, false, example);
        });
    }

    it('a request that rules out every stage says there is nothing to build', () => {
        for (const question of ['no effects at all', 'vocal, no EQ and no compression']) {
            const answer = build(question);
            assert.equal(answer.understood, false, question);
            assert.equal(answer.reason, 'nothing-wanted');
        }
        assert.match(build('no effects at all').message, /no effects at all, so there is no chain to build/);
    });

    it('filters that name a source or a character are enough to build from', () => {
        assert.equal(build('asdkjh', { filters: { space: 'dry' } }).understood, false);
        const chain = build('asdkjh', { filters: { source: 'vocal', character: ['warm'] } });
        assert.equal(chain.title, 'Warm vocal chain');
        assert.match(chain.summary, /did not use “asdkjh”/);
    });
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

    it('gives two gates two plug-ins: one cleaning up, one on the reverb', () => {
        const gates = [{ name: 'ZamGate', manufacturer: 'Damien Zammit' }, { name: 'LSP Gate Stereo', manufacturer: 'LSP LV2' }];
        const chain = build('noisy snare with a gated reverb', { installed: gates });
        const used = chain.chain.filter((s) => s.effect === 'gate').map((s) => s.plugin);
        assert.deepEqual(used, ['ZamGate', 'LSP Gate Stereo']);
        before(chain, 'reverb', 'gate');
    });

    it('names the chosen plug-in\'s real controls where it knows them', () => {
        const controls = [{ name: 'Attack' }, { name: 'Release' }, { name: 'Threshold' }, { name: 'Ratio' }, { name: 'Makeup' }, { name: 'Knee' }];
        const chain = build('vocal', { rack: { plugins: [{ name: 'ZamComp', manufacturer: 'Damien Zammit', controls }] } });
        assert.deepEqual(stage(chain, 'compression').settings.map((s) => s.control), ['Threshold', 'Ratio', 'Attack', 'Release', 'Makeup']);
        const known = buildChain({ question: 'vocal', installed }, { catalog: CATALOG, controlLists: new Map([['damienzammit|zameq2', [{ name: 'Boost/Cut 1' }]]]) });
        assert.equal(pluginFor(known, 'eq'), 'ZamEQ2');
    });

    it('ignores malformed entries in what it is sent', () => {
        const chain = build('vocal', { installed: [null, 5, { name: '' }, { manufacturer: 'x' }, ...installed], rack: { plugins: 'none' }, filters: 'vocal' });
        assert.equal(pluginFor(chain, 'eq'), 'ZamEQ2');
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
