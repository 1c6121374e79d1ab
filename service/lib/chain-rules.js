'use strict';
// Builds a chain from a request. The request is read against the knowledge
// table (chain-knowledge.js); what it names becomes a plan (chain-plan.js),
// the Studio's filters and every "no …" are applied as hard constraints, and
// each stage is written (chain-stages.js) and given a plug-in of its kind: the
// rack's first, then what is installed, never one switched off, else a stock
// one. A request in which nothing is understood builds nothing and says so.

const { Reading } = require('./chain-words');
const K = require('./chain-knowledge');
const { Plan, STAGES } = require('./chain-plan');
const { writeStage, LABELS } = require('./chain-stages');
const { pluginKey, PluginKinds, STOCK, nameControls } = require('./chain-plugins');

const ALL_STAGES = Object.keys(STAGES);
// "No effects at all": every stage refused.
const EVERYTHING = /\b(?:effects?|processing|plug-?ins?|fx)\b/;

// ---------------------------------------------------------------- the Studio's filters

// The filters as sent, kept only where they hold a known value.
const CHARACTER_GOALS = { warm: 'warm', bright: 'bright', punchy: 'punch', dark: 'dark', gentle: 'gentle', heavy: 'heavy' };
const SPACES = { dry: 'Dry, no reverb', room: 'A small room', big: 'Big and wide' };
const SOURCE_NAMES = { vocal: 'Vocal', drums: 'Drums', bass: 'Bass', guitar: 'Guitar', keys: 'Keys', mix: 'Full mix' };

function readFilters(given) {
    const f = given && typeof given === 'object' && !Array.isArray(given) ? given : {};
    const character = Array.isArray(f.character) ? [...new Set(f.character.filter((c) => typeof c === 'string' && CHARACTER_GOALS[c]))] : [];
    return {
        source: typeof f.source === 'string' && SOURCE_NAMES[f.source] ? f.source : null,
        space: typeof f.space === 'string' && SPACES[f.space] ? f.space : null,
        character,
    };
}

const hasFilters = (f) => Boolean(f.source || f.space || f.character.length);

// ---------------------------------------------------------------- reading

// Every entry of the table the request says, in the table's order of passes.
function readRequest(question) {
    const reading = new Reading(question);
    const found = [];
    for (const pass of K.PASSES) {
        for (const entry of pass.entries) {
            for (const hit of reading.hits(entry.words)) {
                reading.take(hit);
                found.push({ kind: pass.kind, entry, hit });
            }
        }
    }
    const everything = reading.hits(EVERYTHING).filter((h) => h.negated);
    everything.forEach((h) => reading.take(h));
    return { reading, found, everything: everything.length > 0 };
}

// The source: the first one named; several of one family share that family's chain.
function chooseSource(found, filters, notes) {
    let named = found.filter((f) => f.kind === 'source' && !f.hit.direct).sort((a, b) => a.hit.start - b.hit.start);
    // "Voice" beside a podcast or speech is that spoken voice, not a sung one.
    if (named.some((f) => f.entry.family === 'voice')) named = named.filter((f) => !(f.entry.id === 'vocal' && /^voices?$/.test(f.hit.text)));
    let source = named.length ? named[0].entry : null;
    if (source) {
        const sameFamily = named.filter((f) => f.entry.family === source.family);
        const distinct = [...new Set(sameFamily.map((f) => f.entry.id))];
        if (distinct.length > 1) {
            const general = source.family === 'mix' ? (distinct.includes('master') ? 'master' : 'mix') : { vocal: 'vocal', drums: 'drums', bass: 'bass', guitar: 'guitar', keys: 'keys' }[source.family];
            source = K.SOURCES.find((s) => s.id === general) || source;
            if (source.family === 'drums') notes.push(`The ${joinWords(distinct.map((id) => K.SOURCES.find((s) => s.id === id).label))} share one chain here, as on a drum bus; for separate tracks, ask for each.`);
        }
        const other = named.find((f) => f.entry.family !== source.family);
        if (other) notes.push(`The chain is for the ${source.label}; ask again for the ${other.entry.label}.`);
    }
    if (filters.source) {
        const wanted = K.SOURCES.find((s) => s.id === K.FILTER_SOURCES[filters.source]);
        const fits = source && (source.family === wanted.family || (wanted.family === 'vocal' && source.family === 'voice'));
        if (!fits) {
            if (source) notes.push(`Source is set to ${SOURCE_NAMES[filters.source]}, so the chain is for that, although the request names a ${source.label}.`);
            source = wanted;
        }
    }
    source ||= K.ANY;
    // A voice's register moves where its problems sit.
    const kind = found.find((f) => f.kind === 'voice' && !f.hit.direct);
    if (kind && (source.family === 'vocal' || source.family === 'voice')) {
        const v = kind.entry;
        source = { ...source, label: `${v.label} ${source.label}`, highPass: Math.max(v.highPass, source.id === 'backing' ? source.highPass : 0), freq: { ...source.freq, ...v.freq } };
    }
    return source;
}

// ---------------------------------------------------------------- plug-ins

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

function joinWords(list, last = 'and') {
    if (list.length <= 1) return list.join('');
    return `${list.slice(0, -1).join(', ')} ${last} ${list[list.length - 1]}`;
}

// Each stage takes a plug-in of its kind: the rack's first, then the installed ones, never a switched-off one.
function placePlugins(written, request, { catalog, controlLists }) {
    const kinds = new PluginKinds(catalog);
    const disabled = new Set(listOf(request.disabled, 5000).map(pluginKey));
    const rack = listOf(request.rack && request.rack.plugins, 200, controlLists);
    const installed = listOf(request.installed, 5000, controlLists);
    const used = new Set();
    const standIns = [];
    let refusedFit = false;
    const stages = written.map(({ key, stage: w }, i) => {
        const effect = STAGES[key].effect;
        const fits = (p) => kinds.kindOf(p) === effect && !used.has(pluginKey(p));
        if ([...rack, ...installed].some((p) => fits(p) && disabled.has(pluginKey(p)))) refusedFit = true;
        const fromRack = rack.find((p) => fits(p) && !disabled.has(pluginKey(p)));
        const fromInstalled = fromRack ? null : installed.find((p) => fits(p) && !disabled.has(pluginKey(p)));
        const chosen = fromRack || fromInstalled;
        if (chosen) used.add(pluginKey(chosen));
        const plugin = chosen ? chosen.name : w.stock || STOCK[effect];
        if (!chosen) standIns.push({ label: LABELS[key], plugin });
        const stage = {
            step: i + 1,
            plugin,
            effect,
            purpose: w.purpose,
            settings: chosen && chosen.controls ? nameControls(w.settings, chosen.controls) : w.settings,
            from: fromRack ? 'rack' : fromInstalled ? 'installed' : 'stock',
        };
        if (chosen && chosen.manufacturer) stage.manufacturer = chosen.manufacturer;
        if (w.loudness) stage.loudness = w.loudness;
        return stage;
    });
    const sentences = [];
    if (rack.length) {
        const kept = stages.filter((s) => s.from === 'rack').map((s) => s.plugin);
        sentences.push(kept.length
            ? `Your rack already holds ${joinWords(rack.map((p) => p.name))}; the chain uses ${joinWords(kept)} from it.`
            : `Your rack holds ${joinWords(rack.map((p) => p.name))}, but none of it fits this chain.`);
    }
    if (refusedFit) sentences.push('Plug-ins you switched off were left out.');
    // One sentence for every stand-in, not one per stage.
    if (standIns.length) {
        const names = [...new Set(standIns.map((s) => s.plugin))];
        sentences.push(`None of your plug-ins does ${joinWords([...new Set(standIns.map((s) => s.label))])}, so ${joinWords(names)} ${names.length === 1 ? 'stands' : 'stand'} in.`);
    }
    return { stages, sentences };
}

// ---------------------------------------------------------------- words about the chain

// A title word is used only when the chain holds what it promises.
const settingOf = (stages, effect, control) => stages.find((s) => s.effect === effect)?.settings.find((x) => x.control === control);
const has = (stages, effect) => stages.some((s) => s.effect === effect);
const TITLE_NEEDS = {
    airy: (s) => (settingOf(s, 'eq', 'High Shelf Gain')?.value ?? 0) > 0,
    dark: (s) => (settingOf(s, 'eq', 'High Shelf Gain')?.value ?? 0) < 0,
    bright: (s) => Boolean(settingOf(s, 'eq', 'Presence Gain')),
    warm: (s) => Boolean(settingOf(s, 'eq', 'Body Gain')) || has(s, 'saturation'),
    full: (s) => Boolean(settingOf(s, 'eq', 'Body Gain')),
    punchy: (s) => has(s, 'compression'), cracking: (s) => Boolean(settingOf(s, 'eq', 'Crack Gain')),
    glued: (s) => has(s, 'compression'), upfront: (s) => has(s, 'compression'), heavy: (s) => has(s, 'compression') || has(s, 'saturation'),
    spacious: (s) => has(s, 'reverb'), big: (s) => has(s, 'reverb') || has(s, 'delay'), tight: () => true, dry: (s) => !has(s, 'reverb'),
    wide: (s) => has(s, 'modulation'), loud: (s) => has(s, 'limiter') || has(s, 'compression'), gentle: () => true, dynamic: () => true,
    telephone: (s) => Boolean(settingOf(s, 'eq', 'Low Pass Frequency')), radio: (s) => Boolean(settingOf(s, 'eq', 'Low Pass Frequency')),
    megaphone: (s) => Boolean(settingOf(s, 'eq', 'Low Pass Frequency')), 'lo-fi': (s) => Boolean(settingOf(s, 'eq', 'Low Pass Frequency')) || has(s, 'saturation'),
    gated: (s) => s.filter((x) => x.effect === 'gate').length > 0 && has(s, 'reverb'), shimmer: (s) => has(s, 'reverb'),
    'tape echo': (s) => has(s, 'delay'), dub: (s) => has(s, 'delay'), slapback: (s) => has(s, 'delay'), doubled: (s) => has(s, 'delay'), 'ping-pong': (s) => has(s, 'delay'),
    scooped: (s) => Boolean(settingOf(s, 'eq', 'Scoop Gain')), parallel: (s) => has(s, 'compression') || has(s, 'saturation'),
    pumping: (s) => has(s, 'modulation'), tape: (s) => has(s, 'saturation'),
};
// Words that contradict each other never stand together in a title.
// Words that say one thing: the first said stands for both.
const SAME = [['spacious', 'big']];
const OPPOSITES = [['bright', 'dark'], ['airy', 'dark'], ['gentle', 'heavy'], ['big', 'tight'], ['spacious', 'tight'], ['spacious', 'dry'], ['big', 'dry']];

function makeTitle(words, source, stages) {
    let chosen = [...new Set(words)].filter((w) => (TITLE_NEEDS[w] || (() => true))(stages));
    for (const [a, b] of OPPOSITES) if (chosen.includes(a) && chosen.includes(b)) chosen = chosen.filter((w) => w !== a && w !== b);
    for (const pair of SAME) if (pair.every((w) => chosen.includes(w))) chosen = chosen.filter((w) => w !== pair.find((p) => chosen.indexOf(p) > chosen.indexOf(pair.find((q) => q !== p))));
    chosen = chosen.slice(0, 2);
    let title;
    if (source.id !== 'any') title = [...chosen, source.label, 'chain'].join(' ');
    else if (chosen.length) title = [...chosen, 'sound chain'].join(' ');
    else {
        // What was asked for by name says more than the EQ and compressor every chain starts with.
        const named = [...new Set(stages.map((s) => LABELS[s.effect] || s.effect))];
        const asked = named.filter((l) => l !== 'EQ' && l !== 'compression');
        title = `${joinWords((asked.length ? asked : named).slice(0, 2))} chain`;
    }
    return title.charAt(0).toUpperCase() + title.slice(1);
}

const PROBLEM_SENTENCES = {
    room: (list) => `No ${list}: the recording already has too much room.`,
    buried: (list, plan) => `No ${list}: it would push the ${plan.source.label} further back in the mix.`,
    harsh: () => 'No drive: distortion would add to the harshness.',
    noise: () => 'No drive: distortion would bring the noise up with it.',
    dull: () => 'Nothing darkens the top: the sound is already dull.',
};

function summaryOf({ title, keys, plan, stages, placed, unused, foreign, used }) {
    const labels = keys.map((k) => LABELS[k]);
    const sentences = [labels.length > 1 ? `${title}: ${joinWords(labels)}, in that order.` : `${title}: a single ${labels[0]} stage.`];
    const byProblem = new Map();
    for (const r of plan.ruledOut) byProblem.set(r.problem.id, [...(byProblem.get(r.problem.id) || []), r.what]);
    for (const [id, what] of byProblem) sentences.push(PROBLEM_SENTENCES[id](joinWords(what, 'or'), plan));
    if (plan.leftOut.dry.length) sentences.push(`No ${joinWords(plan.leftOut.dry, 'or')}: ${plan.dryDefault}.`);
    if (plan.leftOut.asked.length) sentences.push(`Left out as asked: ${joinWords(plan.leftOut.asked.map((k) => LABELS[k]))}.`);
    sentences.push(...plan.notes);
    const limiter = stages.find((s) => s.loudness);
    if (limiter) sentences.push(`It aims at about ${limiter.loudness.integratedLufs} LUFS integrated with peaks under -1 dB true peak.`);
    sentences.push(...placed.sentences);
    if (foreign) sentences.push(`Tarvel reads requests in English; from this one it used only ${joinWords(used.map((w) => `“${w}”`))}.`);
    else if (unused.length) sentences.push(`It did not use ${joinWords(unused.slice(0, 6).map((w) => `“${w}”`), 'or')}${unused.length > 6 ? ' and more' : ''}.`);
    return sentences.join(' ');
}

// ---------------------------------------------------------------- the chain

// The answer when nothing can be built: why, what the builder understands, and examples.
function notBuilt(reason, message) {
    return { understood: false, reason, message, examples: [...K.EXAMPLES] };
}

// request: { question, filters, installed, disabled, rack: { plugins } } as the page sends it.
// options.catalog: the service's catalogue rows, which say what each plug-in is;
// options.controlLists: the control lists it keeps, which name the real controls.
// Answers the chain { title, summary, chain, filters? }, or { understood: false, reason, message, examples }.
function buildChain(request, { catalog = [], controlLists = new Map() } = {}) {
    const { reading, found, everything } = readRequest(request.question);
    const filters = readFilters(request.filters);
    const foreign = reading.looksForeign();
    const cannot = found.filter((f) => f.kind === 'not-built' && !f.hit.negated).map((f) => f.entry.sentence);
    const buildable = found.filter((f) => f.kind !== 'not-built');
    if (!buildable.length && !everything && !filters.source && !filters.character.length) {
        const lead = cannot.length ? cannot.join(' ')
            : foreign ? 'Tarvel reads requests in English, and it found nothing it knows in this one.'
                : 'Tarvel found nothing in that request it knows how to build.';
        return notBuilt('not-understood', `${lead} ${K.UNDERSTANDS}`);
    }

    const notes = [];
    const source = chooseSource(found, filters, notes);
    const plan = new Plan(source);
    notes.forEach((s) => plan.note(s));
    const numbers = reading.numbers();
    const negated = new Set(everything ? ALL_STAGES : []);
    const titleWords = [];
    const problems = [];
    // Problems first, then styles, goals and effects: each may refine what an earlier one set.
    const order = ['problem', 'style', 'goal', 'effect'];
    const sayings = found.filter((f) => order.includes(f.kind)).sort((a, b) => order.indexOf(a.kind) - order.indexOf(b.kind));
    for (const { kind, entry, hit } of sayings) {
        if (kind === 'problem') {
            entry.does(plan, hit.amount, hit, numbers);
            problems.push(entry);
            continue;
        }
        if (hit.negated) {
            if (kind === 'effect') negated.add(entry.stage);
            continue;
        }
        entry.does(plan, hit.amount, hit, numbers);
        if (entry.title) titleWords.push({ at: hit.start, word: entry.title });
    }
    for (const c of filters.character) {
        const goal = K.GOALS.find((g) => g.id === CHARACTER_GOALS[c]);
        if (sayings.some((s) => s.entry === goal && !s.hit.negated)) continue;
        if (sayings.some((s) => s.entry === goal && s.hit.negated)) plan.note(`Character is set to ${c[0].toUpperCase()}${c.slice(1)}, so that holds although the request says otherwise.`);
        goal.does(plan, 1, { text: c, start: Infinity }, numbers);
        titleWords.push({ at: Infinity, word: goal.title });
    }
    cannot.forEach((s) => plan.note(s));

    const keys = plan.resolve({ negated, filters, problems });
    if (!keys.length) {
        const message = everything ? 'You asked for no effects at all, so there is no chain to build.'
            : `With ${joinWords([...negated].map((k) => LABELS[k]))} ruled out, nothing is left to build.`;
        return notBuilt('nothing-wanted', `${message} ${K.UNDERSTANDS}`);
    }

    const context = { numbers };
    const written = keys.map((key) => ({ key, stage: writeStage(key, plan, context) }));
    const placed = placePlugins(written, request, { catalog, controlLists });
    const stages = placed.stages;
    const title = makeTitle(titleWords.sort((a, b) => a.at - b.at).map((t) => t.word), source, stages);
    const used = buildable.filter((f) => !f.hit.negated).map((f) => f.hit.text);
    const summary = summaryOf({ title, keys, plan, stages, placed, unused: reading.unusedWords(), foreign, used });
    const chain = { title, summary, chain: stages };
    // The filters it was built with, as set: kept beside the question, never in it.
    if (hasFilters(filters)) chain.filters = Object.fromEntries(Object.entries(filters).filter(([, v]) => (Array.isArray(v) ? v.length : v)));
    return chain;
}

module.exports = { buildChain, readFilters, pluginKey };
