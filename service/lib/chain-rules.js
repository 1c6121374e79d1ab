'use strict';
// Builds a chain from a question. What the question names (its source, the
// character and the problems it describes, the effects it asks for or refuses,
// and how much) is read against the table of intents below; each stage's
// settings start from common mixing practice for the source and are moved by
// the intents. Each stage then gets a plug-in that is of its kind: the rack's
// first, then what is installed, never one switched off, else a stock one.

const { readQuestion, find } = require('./chain-words');
const { pluginKey, PluginKinds, STOCK, nameControls } = require('./chain-plugins');

const ORDER = ['gate', 'eq', 'de-esser', 'compression', 'saturation', 'modulation', 'delay', 'reverb', 'limiter'];
const LABELS = {
    gate: 'gating', eq: 'EQ', 'de-esser': 'de-essing', compression: 'compression', saturation: 'saturation',
    modulation: 'modulation', delay: 'delay', reverb: 'reverb', limiter: 'limiting',
};

// Where each source starts: the stages it always gets, its high-pass, its
// compressor and its space. Numbers are the usual starting points.
const SOURCES = {
    vocal: { stages: ['eq', 'compression'], highPass: 90, comp: { ratio: 3, attack: 10, release: 80, threshold: -18 }, reverb: 'Plate' },
    podcast: { stages: ['eq', 'de-esser', 'compression', 'limiter'], highPass: 80, comp: { ratio: 3, attack: 5, release: 60, threshold: -20 }, reverb: 'Room', loudness: -16 },
    drums: { stages: ['eq', 'compression'], highPass: 30, comp: { ratio: 4, attack: 25, release: 100, threshold: -16 }, reverb: 'Room' },
    bass: { stages: ['eq', 'compression'], highPass: 30, comp: { ratio: 4, attack: 15, release: 120, threshold: -18 }, reverb: 'Room' },
    guitar: { stages: ['eq'], highPass: 90, comp: { ratio: 3, attack: 15, release: 100, threshold: -16 }, reverb: 'Plate' },
    keys: { stages: ['eq'], highPass: 50, comp: { ratio: 2.5, attack: 15, release: 120, threshold: -16 }, reverb: 'Hall' },
    mix: { stages: ['eq', 'compression', 'limiter'], highPass: 25, comp: { ratio: 2, attack: 30, release: 150, threshold: -12 }, reverb: null, loudness: -14, gentleEq: true },
    any: { stages: ['eq', 'compression'], highPass: 60, comp: { ratio: 3, attack: 10, release: 100, threshold: -18 }, reverb: 'Plate' },
};

// The intents. `words` finds one in the question. `effect` intents add a stage,
// and saying it is unwanted ("no reverb") takes the stage away. `problem`
// intents fix what is described whether it is wanted away ("no harsh esses")
// or named ("muddy"). `character` intents move the settings, and count only
// when not negated. `apply(plan, amount)` does the work.
const INTENTS = [
    // Effects asked for by name.
    { id: 'eq', kind: 'effect', words: /\b(eq|equali[sz]\w*)\b/, apply: (p) => p.add('eq') },
    { id: 'compression', kind: 'effect', words: /\b(compress\w*|compressor)\b/, apply: (p) => p.add('compression') },
    { id: 'saturation', kind: 'effect', words: /\b(saturat\w*|tape|tube|valve|analog(?:ue)?)\b/, apply: (p, a) => p.saturate('tape', 18 * a) },
    { id: 'distortion', kind: 'effect', words: /\b(distort\w*|overdrive|drive|fuzz|crunch\w*|grit\w*|dirt(?:y)?)\b/, apply: (p, a) => p.saturate('drive', 40 * a) },
    { id: 'modulation', kind: 'effect', words: /\b(chorus\w*|flang\w*|phas(?:er|ing)|modulat\w*|ensemble|shimmer\w*)\b/, apply: (p, a) => p.modulate(a) },
    { id: 'delay', kind: 'effect', words: /\b(delays?|echo(?:es)?|slap-?back|slap|ping-?pong)\b/, apply: (p) => p.add('delay') },
    { id: 'reverb', kind: 'effect', words: /\b(reverbs?|verb|room|hall|plate|chamber|ambien\w*|space|spacious|wet|cathedral)\b/, apply: (p) => p.add('reverb') },
    { id: 'limiter', kind: 'effect', words: /\b(limit(?:er|ing)?|maximi[sz]\w*|loud(?:er|ness)?|streaming|spotify|lufs|master(?:ing)?)\b/, apply: (p) => p.add('limiter') },
    { id: 'gate', kind: 'effect', words: /\b(gate|gating|noise|nois(?:y|iness)|hiss\w*|hum|bleed\w*|spill)\b/, apply: (p) => p.add('gate') },
    { id: 'de-esser', kind: 'problem', words: /\b(de-?ess\w*|sibilan\w*|esses|harsh\s+s\b|s\s+sounds)\b/, apply: (p, a) => p.deEss(a) },

    // Problems: fixed whether they are named or wanted away.
    { id: 'mud', kind: 'problem', words: /\b(mud(?:dy|diness)?|cloudy|murky)\b/, apply: (p, a) => p.band('Low Mid', 300, -3 * a, 1.2) },
    { id: 'boxy', kind: 'problem', words: /\b(boxy|boxiness|honky)\b/, apply: (p, a) => p.band('Mid', 500, -3 * a, 1.4) },
    { id: 'boomy', kind: 'problem', words: /\b(boomy|boom|rumble)\b/, apply: (p, a) => p.band('Low', 150, -3 * a, 1.0) },
    { id: 'harsh', kind: 'problem', words: /\b(?:harsh\w*(?!\s+(?:esses|s\b|sibilan))|shrill|piercing|brittle)\b/, apply: (p, a) => { p.band('Upper Mid', 3000, -2.5 * a, 1.5); if (p.source === 'vocal' || p.source === 'podcast') p.deEss(0.7 * a); } },
    { id: 'thin', kind: 'problem', words: /\bthin\b/, apply: (p, a) => p.band('Low Mid', 200, 2 * a, 0.9) },

    // Character.
    { id: 'air', kind: 'character', words: /\b(air|airy|airiness|sparkl\w*|silk\w*|sheen)\b/, apply: (p, a) => p.shelf('High Shelf', p.source === 'vocal' ? 12000 : 10000, 3 * a) },
    { id: 'bright', kind: 'character', words: /\b(bright(?:er|ness)?|crisp\w*|presence|present|clear(?:er)?|clarity|cut\s+through)\b/, apply: (p, a) => p.band('Presence', p.source === 'guitar' ? 3000 : 4000, 2 * a, 1.0) },
    { id: 'warm', kind: 'character', words: /\b(warm(?:th|er)?|cosy|cozy|intimate|rich(?:er)?|body)\b/, apply: (p, a) => { p.band('Body', p.source === 'bass' ? 120 : 200, 1.5 * a, 0.8); p.shelf('High Shelf', 10000, -1 * a); if (p.source !== 'mix') p.saturate('tape', 15 * a, true); } },
    { id: 'dark', kind: 'character', words: /\b(dark(?:er)?|mellow|muffled|vintage|lo-?fi)\b/, apply: (p, a) => p.shelf('High Shelf', 8000, -3 * a) },
    { id: 'punchy', kind: 'character', words: /\b(punch(?:y|ier)?|snappy|impact\w*|hit\s+hard(?:er)?)\b/, apply: (p, a) => { p.add('compression'); p.comp({ attack: 25, release: 90, ratio: 4 }); if (p.source === 'drums' || p.source === 'bass') p.band('Low', 60, 2 * a, 1.0); } },
    { id: 'glue', kind: 'character', words: /\b(glue\w*|cohesive|together)\b/, apply: (p) => { p.add('compression'); p.comp({ ratio: 2, attack: 30, release: 150, threshold: -12 }); } },
    { id: 'even', kind: 'character', words: /\b(even(?:ly)?|consistent|controlled|steady|upfront|up\s+front|in\s+your\s+face|forward|sit\s+in)\b/, apply: (p) => { p.add('compression'); p.comp({ ratio: 4, attack: 5, release: 60 }); } },
    { id: 'gentle', kind: 'character', words: /\b(gentle|subtle|light|smooth|natural|transparent|soft|not\s+(?:squash\w*|crush\w*|over-?compress\w*))\b/, apply: (p) => p.gentle() },
    { id: 'heavy', kind: 'character', words: /\b(heavy|aggressive|squash(?:ed|y)?|crush(?:ed)?|slam(?:med)?|pumping|smash(?:ed)?)\b/, apply: (p) => p.heavy() },
    { id: 'big', kind: 'character', words: /\b(big(?:ger)?|huge|epic|massive|lush|dreamy|washy|wash|ambient|long)\b/, apply: (p, a) => p.space(1.4 * Math.max(1, a)) },
    { id: 'short', kind: 'character', words: /\b(short|small|tight|close|slap\w*)\b/, apply: (p) => p.space(0.7) },
    { id: 'wide', kind: 'character', words: /\b(wide|wider|width|stereo|spread)\b/, apply: (p, a) => { if (p.source !== 'mix') p.modulate(0.7 * a); } },
    // "Dry" takes away the space nobody asked for by name.
    { id: 'dry', kind: 'character', words: /\bdry\b/, apply: (p) => { p.dry = true; } },
];

// Rounded to a step, without binary fractions showing (0.1 × 34 is not 3.4).
const r = (x, step = 0.5) => Number((Math.round(x / step) * step).toFixed(2));
const clamp = (x, lo, hi) => Math.min(hi, Math.max(lo, x));
const n = (control, value, unit) => ({ control, value, unit });
const t = (control, text) => ({ control, text });

// What the intents build up before the stages are written.
class Plan {
    constructor(sourceId, text) {
        this.source = sourceId;
        this.text = text;
        this.base = SOURCES[sourceId] || SOURCES.any;
        this.wanted = new Set(this.base.stages);
        this.refused = new Set();
        this.bands = [];
        this.compression = { ...this.base.comp, makeup: 3 };
        this.saturation = null;
        this.deEssing = 0;
        this.modulation = 0;
        this.spaceScale = 1;
        this.softness = 0; // -1 gentle, +1 heavy
        this.dry = false;
    }

    add(effect) { this.wanted.add(effect); }
    refuse(effect) { this.refused.add(effect); }
    band(name, hz, db, q) { this.add('eq'); this.bands.push({ name, hz, db, q, shape: 'bell' }); }
    shelf(name, hz, db) { this.add('eq'); this.bands.push({ name, hz, db, shape: 'shelf' }); }
    comp(values) { Object.assign(this.compression, values); }
    deEss(amount) { this.add('de-esser'); this.deEssing = Math.max(this.deEssing, amount); }
    modulate(amount) { this.add('modulation'); this.modulation = Math.max(this.modulation, amount); }
    space(scale) { this.spaceScale *= scale; }
    gentle() { this.softness = -1; }
    heavy() {
        this.softness = 1;
        // A heavy guitar or bass is a driven one.
        if (this.source === 'guitar' || this.source === 'bass') this.saturate('drive', 35);
    }

    // Tape warmth is offered only where it suits; drive for grit when asked.
    saturate(type, drive, onlyIfFits = false) {
        if (onlyIfFits && !['vocal', 'bass', 'guitar', 'keys'].includes(this.source)) return;
        if (this.saturation && this.saturation.type === 'drive') return;
        this.add('saturation');
        this.saturation = { type, drive: Math.max(this.saturation ? this.saturation.drive : 0, drive) };
    }
}

// ---------------------------------------------------------------- stage writers

function eqStage(plan) {
    const gainScale = plan.base.gentleEq ? 0.5 : 1;
    const limit = plan.base.gentleEq ? 1.5 : 6;
    const settings = [n('High Pass Frequency', plan.base.highPass, 'Hz')];
    // One move per band name: the strongest wins.
    const byName = new Map();
    for (const b of plan.bands) {
        const old = byName.get(b.name);
        if (!old || Math.abs(b.db) > Math.abs(old.db)) byName.set(b.name, b);
    }
    for (const b of [...byName.values()].sort((x, y) => x.hz - y.hz)) {
        const db = clamp(r(b.db * gainScale), -limit, limit);
        if (db === 0) continue;
        settings.push(n(`${b.name} Gain`, db, 'dB'), n(`${b.name} Frequency`, b.hz, 'Hz'));
        if (b.shape === 'bell') settings.push(n(`${b.name} Q`, b.q, 'ratio'));
    }
    const cuts = plan.bands.filter((b) => b.db < 0).length;
    const boosts = plan.bands.filter((b) => b.db > 0).length;
    const purpose = plan.base.gentleEq ? 'Clears the sub-lows and makes only small, broad tone moves on the whole mix.'
        : cuts && boosts ? 'Clears the low rumble, cuts what clouds the sound and lifts what it needs.'
            : cuts ? 'Clears the low rumble and cuts what clouds the sound.'
                : boosts ? 'Clears the low rumble and shapes the tone.'
                    : 'Clears the low rumble below the source so the dynamics stages react to what matters.';
    return { purpose, settings };
}

function compressionStage(plan) {
    const c = { ...plan.compression };
    if (plan.softness < 0) { c.ratio = Math.min(c.ratio, plan.source === 'mix' ? 1.5 : 2); c.threshold += 4; c.makeup = plan.source === 'mix' ? 1 : 2; }
    if (plan.softness > 0) { c.ratio = plan.source === 'mix' ? 4 : Math.max(c.ratio, 6); c.threshold -= 6; c.attack = Math.min(c.attack, 10); c.makeup = plan.source === 'mix' ? 3 : 6; }
    if (plan.source === 'mix') c.makeup = Math.min(c.makeup, 2);
    const reduction = plan.source === 'mix' ? (plan.softness < 0 ? '1 dB' : '1–2 dB') : plan.softness > 0 ? '6–10 dB' : plan.softness < 0 ? '2–3 dB' : '3–6 dB';
    const purpose = plan.source === 'mix' ? `Glue: a low ratio and a slow attack, about ${reduction} of gain reduction, so the mix moves together without losing its punch.`
        : c.attack >= 20 ? `A slower attack lets the transients through, then holds the body: aim for ${reduction} of gain reduction.`
            : `Evens out the level so it sits steadily: aim for ${reduction} of gain reduction.`;
    return {
        purpose,
        settings: [n('Threshold', c.threshold, 'dB'), n('Ratio', c.ratio, 'ratio'), n('Attack', c.attack, 'ms'), n('Release', c.release, 'ms'), n('Makeup Gain', c.makeup, 'dB')],
    };
}

function deEsserStage(plan) {
    const amount = plan.deEssing || 1;
    const hz = plan.source === 'podcast' ? 6000 : 6500;
    return {
        purpose: 'Tames the sharp "s" and "t" sounds before the compressor can lift them.',
        settings: [n('Frequency', hz, 'Hz'), n('Reduction', clamp(r(5 * amount), 3, 8), 'dB')],
    };
}

function saturationStage(plan) {
    const s = plan.saturation || { type: 'tape', drive: 15 };
    if (s.type === 'drive') {
        const drive = clamp(Math.round(plan.softness > 0 ? s.drive * 1.4 : s.drive), 15, 70);
        // Where the low end or the words must stay clean, the grit goes in parallel.
        const parallel = ['vocal', 'drums', 'bass', 'mix'].includes(plan.source);
        return {
            stock: STOCK.distortion,
            purpose: parallel ? 'Grit blended under the clean sound, so it gains edge without losing its words or body.' : 'Drive for grit and edge.',
            settings: [n('Drive', drive, '%'), n('Mix', parallel ? 30 : 100, '%'), n('Output', -3, 'dB')],
        };
    }
    const drive = clamp(Math.round(s.drive), 8, 25);
    return {
        purpose: 'Gentle tape-style saturation: a little harmonic warmth and density, not audible distortion.',
        settings: [t('Type', 'Tape'), n('Drive', drive, '%'), n('Mix', 50, '%'), n('Output', -1, 'dB')],
    };
}

function modulationStage(plan) {
    const q = plan.text;
    const type = /flang/.test(q) ? 'Flanger' : /phas/.test(q) ? 'Phaser' : 'Chorus';
    const amount = plan.modulation || 1;
    const subtle = plan.source === 'vocal' || plan.softness < 0;
    return {
        stock: type === 'Chorus' ? STOCK.modulation : type,
        purpose: `${type} with a slow rate${subtle ? ', kept low in the blend,' : ''} for width and movement without pulling focus.`,
        settings: [n('Rate', type === 'Flanger' ? 0.25 : 0.5, 'Hz'), n('Depth', clamp(Math.round(35 * amount), 15, 60), '%'), n('Mix', clamp(Math.round((subtle ? 15 : 30) * amount), 10, 50), '%')],
    };
}

function delayStage(plan) {
    const q = plan.text;
    if (/\bslap/.test(q)) {
        return { purpose: 'A short slap-back that thickens without washing out.', settings: [n('Time', 110, 'ms'), n('Feedback', 5, '%'), n('Mix', 15, '%')] };
    }
    const pingPong = /ping-?pong/.test(q);
    return {
        purpose: `${pingPong ? 'Ping-pong repeats' : 'Repeats'} in time with the song that add depth behind the dry sound; high-pass the repeats so they stay out of the way.`,
        settings: [t('Time', plan.source === 'vocal' ? '1/8 D' : '1/4'), n('Feedback', clamp(Math.round(25 * plan.spaceScale), 15, 45), '%'),
            n('Mix', clamp(Math.round((plan.source === 'vocal' ? 12 : 18) * Math.sqrt(plan.spaceScale)), 8, 30), '%'), n('High Cut', 6000, 'Hz')],
    };
}

function reverbType(plan) {
    const q = plan.text;
    if (/\b(hall|cathedral|church)\b/.test(q)) return 'Hall';
    if (/\bplate\b/.test(q)) return 'Plate';
    if (/\broom\b/.test(q)) return 'Room';
    if (/\bchamber\b/.test(q)) return 'Chamber';
    if (plan.spaceScale > 1.2 && plan.source !== 'drums') return 'Hall';
    return plan.base.reverb || 'Plate';
}

function reverbStage(plan) {
    const type = reverbType(plan);
    const decay = clamp(r({ Room: 0.8, Plate: 1.6, Hall: 2.4, Chamber: 1.3 }[type] * plan.spaceScale, 0.1), 0.3, 6);
    const baseMix = { vocal: 15, drums: 12, bass: 8, guitar: 20, keys: 22, podcast: 6, mix: 8 }[plan.source] ?? 18;
    const mix = clamp(Math.round(baseMix * Math.sqrt(plan.spaceScale)), 5, 40);
    return {
        purpose: `A ${type.toLowerCase()} of ${decay} s that places the sound in a space${plan.source === 'vocal' ? '; the pre-delay keeps the words in front of it' : ''}.`,
        settings: [t('Type', type), n('Decay', decay, 's'), n('Pre-Delay', type === 'Room' ? 10 : plan.source === 'vocal' ? 30 : 20, 'ms'), n('Mix', mix, '%')],
    };
}

// Integrated loudness the question aims at, in LUFS, and the most the limiter may take.
function loudnessTarget(plan) {
    const q = plan.text;
    const notSquashed = /\bnot\s+(?:too\s+)?(?:squash\w*|crush\w*|slam\w*|over-?compress\w*|smash\w*)|\b(dynamic|breath\w*|natural|transparent)\b/.test(q);
    let lufs = plan.base.loudness ?? -14;
    if (/\b(streaming|spotify|apple\s+music|youtube|tidal)\b/.test(q)) lufs = -14;
    else if (/\bclub|as\s+loud\s+as\s+possible|loudest|competitive\b/.test(q)) lufs = -8;
    else if (/\bloud(?:er)?\b/.test(q) && plan.source !== 'podcast') lufs = -10;
    if (notSquashed) lufs = Math.min(lufs, -11);
    return { lufs, maxReduction: notSquashed ? 3 : lufs >= -9 ? 6 : 4, notSquashed };
}

function limiterStage(plan) {
    const target = loudnessTarget(plan);
    // Input gain depends on the mix; this is a start to adjust while watching the meter.
    const gain = clamp(target.maxReduction - 1, 1, 4);
    return {
        loudness: { integratedLufs: target.lufs, truePeakDb: -1 },
        purpose: `Catches the peaks under a -1 dB true-peak ceiling. Raise the gain until the mix reads about ${target.lufs} LUFS integrated, `
            + `taking at most ${target.maxReduction} dB of gain reduction${target.notSquashed ? ' so it stays open, not squashed' : ''}.`,
        settings: [n('Gain', gain, 'dB'), n('Ceiling', -1, 'dB'), n('Release', 150, 'ms')],
    };
}

function gateStage(plan) {
    const drums = plan.source === 'drums';
    return {
        purpose: drums ? 'Closes between hits so the spill from the other drums drops away.' : 'Closes in the pauses so noise and hum drop away; set the threshold just above the noise.',
        settings: [n('Threshold', drums ? -30 : -50, 'dB'), n('Attack', drums ? 0.5 : 2, 'ms'), n('Hold', drums ? 30 : 50, 'ms'), n('Release', drums ? 80 : 150, 'ms')],
    };
}

const WRITERS = {
    gate: gateStage, eq: eqStage, 'de-esser': deEsserStage, compression: compressionStage, saturation: saturationStage,
    modulation: modulationStage, delay: delayStage, reverb: reverbStage, limiter: limiterStage,
};

// ---------------------------------------------------------------- the chain

// controlLists: what the service keeps of each plug-in's controls, by plug-in key.
function listOf(value, limit, controlLists = new Map()) {
    if (!Array.isArray(value)) return [];
    return value.slice(0, limit).filter((p) => p && typeof p === 'object' && typeof p.name === 'string' && p.name.trim())
        .map((p) => {
            const plugin = {
                name: p.name.trim().slice(0, 200),
                manufacturer: typeof p.manufacturer === 'string' ? p.manufacturer.trim().slice(0, 200) : '',
                category: typeof p.category === 'string' ? p.category.slice(0, 200) : '',
            };
            plugin.controls = Array.isArray(p.controls) && p.controls.length ? p.controls.slice(0, 2000) : controlLists.get(pluginKey(plugin)) || null;
            return plugin;
        });
}

function joinWords(words) {
    if (words.length <= 1) return words.join('');
    return `${words.slice(0, -1).join(', ')} and ${words[words.length - 1]}`;
}

const TITLE_WORDS = ['warm', 'bright', 'air', 'punchy', 'dark', 'big', 'gentle', 'heavy', 'glue'];
const TITLE_TEXT = { air: 'airy', big: 'spacious', glue: 'glued' };

function makeTitle(said, source, effects) {
    const adjectives = TITLE_WORDS.filter((id) => said.has(id)).slice(0, 2).map((id) => TITLE_TEXT[id] || id);
    let title;
    if (source === 'mix') title = `${adjectives.length ? `${adjectives.join(' ')} ` : ''}mix bus chain`;
    else if (source && source !== 'any') title = [...adjectives, { drums: 'drum', podcast: 'voice' }[source] || source, 'chain'].join(' ');
    else if (adjectives.length) title = [...adjectives, 'sound chain'].join(' ');
    else title = `${joinWords(effects.slice(0, 2).map((e) => LABELS[e]))} chain`;
    return title.charAt(0).toUpperCase() + title.slice(1);
}

// request: { question, installed, disabled, rack: { plugins } } as the page sends it.
// options.catalog: the service's catalogue rows, which say what each plug-in is;
// options.controlLists: the control lists it keeps, which name the real controls.
function buildChain(request, { catalog = [], controlLists = new Map() } = {}) {
    const read = readQuestion(request.question);
    const plan = new Plan(read.source ? read.source.id : 'any', read.text);
    const said = new Set();
    for (const intent of INTENTS) {
        const hit = find(read, intent.words);
        if (!hit.said) continue;
        if (intent.kind === 'effect' && hit.negated) { plan.refuse(intent.id === 'distortion' ? 'saturation' : intent.id); continue; }
        if (intent.kind === 'character' && hit.negated) continue;
        said.add(intent.id);
        intent.apply(plan, hit.amount);
    }
    if (plan.dry) for (const effect of ['reverb', 'delay']) if (!said.has(effect)) plan.refuse(effect);
    for (const effect of plan.refused) plan.wanted.delete(effect);
    if (!plan.wanted.size) plan.wanted.add('eq');
    const effects = ORDER.filter((e) => plan.wanted.has(e));

    const kinds = new PluginKinds(catalog);
    const disabled = new Set(listOf(request.disabled, 5000).map(pluginKey));
    const rack = listOf(request.rack && request.rack.plugins, 200, controlLists);
    const installed = listOf(request.installed, 5000, controlLists);
    const used = new Set();
    const standIns = [];
    let refusedFit = false;

    const stages = effects.map((effect, i) => {
        const written = WRITERS[effect](plan);
        const fits = (p) => kinds.kindOf(p) === effect && !used.has(pluginKey(p));
        if ([...rack, ...installed].some((p) => fits(p) && disabled.has(pluginKey(p)))) refusedFit = true;
        const fromRack = rack.find((p) => fits(p) && !disabled.has(pluginKey(p)));
        const fromInstalled = fromRack ? null : installed.find((p) => fits(p) && !disabled.has(pluginKey(p)));
        const chosen = fromRack || fromInstalled;
        if (chosen) used.add(pluginKey(chosen));
        const plugin = chosen ? chosen.name : written.stock || STOCK[effect];
        if (!chosen) standIns.push({ label: LABELS[effect], plugin });
        const stage = {
            step: i + 1,
            plugin,
            effect,
            purpose: written.purpose,
            settings: chosen && chosen.controls ? nameControls(written.settings, chosen.controls) : written.settings,
            from: fromRack ? 'rack' : fromInstalled ? 'installed' : 'stock',
        };
        if (chosen && chosen.manufacturer) stage.manufacturer = chosen.manufacturer;
        if (written.loudness) stage.loudness = written.loudness;
        return stage;
    });

    const title = makeTitle(said, plan.source, effects);
    const sentences = [`${title}: ${joinWords(effects.map((e) => LABELS[e]))}, in that order.`];
    const limiter = stages.find((s) => s.loudness);
    if (limiter) sentences.push(`It aims at about ${limiter.loudness.integratedLufs} LUFS integrated with peaks under -1 dB true peak.`);
    if (rack.length) {
        const kept = stages.filter((s) => s.from === 'rack').map((s) => s.plugin);
        sentences.push(kept.length
            ? `Your rack already holds ${joinWords(rack.map((p) => p.name))}; the chain uses ${joinWords(kept)} from it.`
            : `Your rack holds ${joinWords(rack.map((p) => p.name))}, but none of it fits this chain.`);
    }
    if (refusedFit) sentences.push('Plug-ins you switched off were left out.');
    // One sentence for every stand-in, not one per stage.
    if (standIns.length) {
        sentences.push(`None of your plug-ins does ${joinWords(standIns.map((s) => s.label))}, so ${joinWords(standIns.map((s) => s.plugin))} ${standIns.length === 1 ? 'stands' : 'stand'} in.`);
    }
    return { title, summary: sentences.join(' '), chain: stages };
}

module.exports = { buildChain, pluginKey, INTENTS, SOURCES };
