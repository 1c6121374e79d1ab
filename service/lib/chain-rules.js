'use strict';
// Builds a chain from a question by plain rules: words in the question pick the
// effect stages, adjectives adjust their settings, and each stage is given the
// producer's own plug-in when one fits (the rack first, then what is installed,
// never one they switched off). With no fitting plug-in a stock one stands in.

const SUBJECTS = [
    { id: 'vocal', label: 'vocal', words: /\b(vocals?|voice|vox|sing(?:er|ing)?|rap(?:per)?|podcast|speech|dialog(?:ue)?|narration)\b/ },
    { id: 'drums', label: 'drum', words: /\b(drums?|kick|snare|hats?|hi-?hats?|percussion|beats?|toms?)\b/ },
    { id: 'bass', label: 'bass', words: /\b(bass(?:line)?|808s?|sub)\b/ },
    { id: 'guitar', label: 'guitar', words: /\bguitars?\b/ },
    { id: 'keys', label: 'keys', words: /\b(piano|keys|synths?|pads?|organ)\b/ },
    { id: 'mix', label: 'mix bus', words: /\b(mix|master(?:ing)?|bus|stereo bus|whole song)\b/ },
];

const MOODS = [
    { id: 'warm', words: /\bwarm(?:th|er)?\b|\banalog(?:ue)?\b/ },
    { id: 'bright', words: /\b(bright(?:er|ness)?|air(?:y)?|crisp|sparkl\w*|presence|clear(?:er)?|clarity)\b/ },
    { id: 'punchy', words: /\bpunch(?:y|ier)?\b/ },
    { id: 'dark', words: /\b(dark(?:er)?|mellow|muffled)\b/ },
    { id: 'big', words: /\b(big(?:ger)?|huge|epic|massive|wide|spacious)\b/ },
    { id: 'gentle', words: /\b(gentle|subtle|light|smooth|natural|transparent|soft)\b/ },
    { id: 'heavy', words: /\b(heavy|aggressive|hard|squash(?:ed)?|crush(?:ed)?|slam(?:med)?|loud(?:er)?)\b/ },
    { id: 'muddy', words: /\b(mud(?:dy)?|boxy|boomy|cloudy)\b/ },
];

const n = (control, value, unit) => ({ control, value, unit });
const t = (control, text) => ({ control, text });
const pick = (m, table, fallback) => { for (const [id, v] of table) if (m.has(id)) return v; return fallback; };

// In signal order. "asks" finds the stage in a question, "fits" finds a plug-in for it.
const STAGES = [
    {
        effect: 'gate', label: 'gating',
        asks: /\b(gate|gating|nois\w*|hiss\w*|hum|bleed\w*|spill)\b/,
        fits: /gate|expander/i, stock: 'Noise Gate',
        purpose: () => 'Closes in the pauses so noise and bleed drop away.',
        settings: (m) => [n('Threshold', m.has('heavy') ? -38 : -45, 'dB'), n('Attack', 1, 'ms'), n('Hold', 40, 'ms'), n('Release', 120, 'ms')],
    },
    {
        effect: 'eq', label: 'EQ',
        asks: /\b(eq|equali[sz]\w*|tone|tonal|muddy?|boxy|boomy|bright\w*|air\w*|crisp|dark\w*|warm\w*|presence|thin|harsh)\b/,
        fits: /eq\b|eq\d|equali[sz]/i, stock: 'Channel EQ',
        purpose: (m, s) => (m.has('bright') ? 'Clears the low end and opens up the top for air and presence.'
            : m.has('warm') ? 'Clears rumble and adds body low down while easing the top.'
                : s === 'vocal' ? 'Removes rumble and the boxy low mids so the voice reads clearly.'
                    : 'Removes rumble and shapes the tone before the dynamics stages.'),
        settings: (m, s) => {
            const out = [n('High Pass Frequency', pick(new Set([s]), [['vocal', 80], ['bass', 30], ['mix', 25], ['drums', 40]], 60), 'Hz')];
            if (m.has('warm')) out.push(n('Low Shelf Gain', 2, 'dB'), n('Low Shelf Frequency', 180, 'Hz'));
            if (m.has('muddy') || s === 'vocal') out.push(n('Mid Gain', m.has('muddy') ? -3.5 : -2, 'dB'), n('Mid Frequency', 300, 'Hz'));
            if (m.has('bright')) out.push(n('Presence Gain', 2.5, 'dB'), n('Presence Frequency', 3500, 'Hz'), n('High Shelf Gain', 3, 'dB'), n('High Shelf Frequency', 10000, 'Hz'));
            else if (m.has('warm') || m.has('dark')) out.push(n('High Shelf Gain', -2, 'dB'), n('High Shelf Frequency', 9000, 'Hz'));
            return out;
        },
    },
    {
        effect: 'de-esser', label: 'de-essing',
        asks: /\b(de-?ess\w*|sibilan\w*|esses|harsh s)\b/,
        fits: /de-?ess/i, stock: 'DeEsser 2',
        purpose: () => 'Tames the sharp "s" and "t" sounds before the compressor can lift them.',
        settings: (m) => [n('Frequency', 6500, 'Hz'), n('Reduction', m.has('heavy') ? 9 : m.has('gentle') ? 4 : 6, 'dB')],
    },
    {
        effect: 'compression', label: 'compression',
        asks: /\b(compress\w*|punch\w*|glue|squash\w*|dynamics|even(?:s|ed)? out|consistent|tight(?:er)?|sustain)\b/,
        fits: /comp(?!any)|multipressor|dynamics/i, stock: 'Compressor',
        purpose: (m, s) => (m.has('punchy') ? 'A slower attack lets the transients through, then holds the body for punch.'
            : s === 'mix' ? 'Gentle glue that makes the parts move together.'
                : s === 'vocal' ? 'Evens out the level so every word sits forward.'
                    : 'Evens out the level and steadies the sound.'),
        settings: (m, s) => [
            n('Threshold', m.has('heavy') ? -24 : m.has('gentle') ? -14 : -18, 'dB'),
            n('Ratio', m.has('heavy') ? 6 : m.has('punchy') ? 4 : (m.has('gentle') || s === 'mix') ? 2 : 3, 'ratio'),
            n('Attack', m.has('punchy') ? 25 : s === 'mix' ? 30 : s === 'vocal' ? 5 : 10, 'ms'),
            n('Release', m.has('punchy') ? 80 : s === 'mix' ? 200 : 120, 'ms'),
            n('Makeup Gain', m.has('heavy') ? 6 : m.has('gentle') ? 2 : 3, 'dB'),
        ],
    },
    {
        effect: 'saturation', label: 'saturation',
        asks: /\b(saturat\w*|tape|tube|valve|drive|overdrive|distort\w*|grit\w*|crunch\w*|warm\w*|analog(?:ue)?|dirt\w*|fuzz)\b/,
        fits: /tube|sat\b|satur|drive|distort|tape|exciter|crunch/i, stock: 'Overdrive',
        purpose: (m) => (m.has('heavy') ? 'Drives the sound hard for grit and edge.' : 'Adds harmonics for warmth and weight.'),
        settings: (m) => [
            n('Drive', m.has('heavy') ? 50 : m.has('gentle') ? 12 : m.has('warm') ? 25 : 20, '%'),
            n('Mix', m.has('gentle') ? 40 : 60, '%'),
            n('Output', -1, 'dB'),
        ],
    },
    {
        effect: 'modulation', label: 'chorus',
        asks: /\b(chorus\w*|widen\w*|width|stereo width|flang\w*|phas\w*|shimmer\w*|ensemble)\b/,
        fits: /chorus|flang|phaser|ensemble|spread|widen/i, stock: 'Chorus',
        purpose: () => 'Slow movement that widens the sound without pulling focus.',
        settings: (m) => [n('Rate', 0.6, 'Hz'), n('Depth', m.has('heavy') ? 55 : 30, '%'), n('Mix', m.has('gentle') ? 15 : 25, '%')],
    },
    {
        effect: 'delay', label: 'delay',
        asks: /\b(delay\w*|echo\w*|slap\w*|ping-?pong)\b/,
        fits: /delay|echo/i, stock: 'Stereo Delay',
        purpose: (m, s, q) => (/slap/.test(q) ? 'A short slap-back that thickens without washing out.' : 'Repeats in time that add depth behind the dry sound.'),
        settings: (m, s, q) => (/slap/.test(q)
            ? [n('Time', 90, 'ms'), n('Feedback', 5, '%'), n('Mix', 14, '%')]
            : [t('Time', '1/4'), n('Feedback', m.has('big') ? 35 : 25, '%'), n('Mix', s === 'vocal' ? 12 : 18, '%')]),
    },
    {
        effect: 'reverb', label: 'reverb',
        asks: /\b(reverb\w*|verb|spac(?:e|ious)|room|hall|plate|ambien\w*|big|huge|epic|wet|depth|distant|cathedral|church)\b/,
        fits: /verb|reverb|\broom\b|hall|plate/i, stock: 'ChromaVerb',
        purpose: (m, s, q) => `${reverbType(m, s, q)} reverb that places the sound in a space.`,
        settings: (m, s, q) => {
            const type = reverbType(m, s, q);
            const decay = { Room: 0.9, Plate: 1.8, Hall: 2.8, Chamber: 1.4 }[type] + (m.has('big') ? 1 : 0);
            return [t('Type', type), n('Decay', Math.round(decay * 10) / 10, 's'), n('Pre-Delay', type === 'Room' ? 10 : 25, 'ms'),
                n('Mix', m.has('big') ? 28 : m.has('gentle') ? 12 : 18, '%')];
        },
    },
    {
        effect: 'limiter', label: 'limiting',
        asks: /\b(limit\w*|loud\w*|master\w*|maximi[sz]\w*|ceiling|streaming)\b/,
        fits: /limit|maxim/i, stock: 'Adaptive Limiter',
        purpose: () => 'Catches the peaks and brings the level up to a safe ceiling.',
        settings: (m) => [n('Ceiling', -1, 'dB'), n('Gain', m.has('heavy') ? 6 : m.has('gentle') ? 1.5 : 3, 'dB')],
    },
];

function reverbType(m, s, q) {
    if (/\bhall|cathedral|church/.test(q)) return 'Hall';
    if (/\bplate/.test(q)) return 'Plate';
    if (/\broom/.test(q)) return 'Room';
    if (/\bchamber/.test(q)) return 'Chamber';
    if (m.has('big')) return 'Hall';
    return s === 'drums' ? 'Room' : 'Plate';
}

// What a subject needs even when the question names no effect for it.
const ESSENTIALS = {
    vocal: ['eq', 'compression'], drums: ['eq', 'compression'], bass: ['eq', 'compression'],
    mix: ['eq', 'compression', 'limiter'], guitar: ['eq'], keys: ['eq'],
};

const NEGATED = (words) => new RegExp(`\\b(?:no|without|skip|avoid|not?)\\s+(?:any\\s+|the\\s+|a\\s+)?(?:${words})`);
const REFUSALS = {
    reverb: NEGATED('reverb|verb|space|room'), delay: NEGATED('delays?|echo(?:es)?'),
    compression: NEGATED('compress\\w*'), saturation: NEGATED('saturation|distortion|drive'),
    limiter: NEGATED('limit\\w*'), eq: NEGATED('eq'), gate: NEGATED('gat\\w*'), 'de-esser': NEGATED('de-?ess\\w*'),
    modulation: NEGATED('chorus|modulation'),
};

// The page's key for a plug-in: maker|name, lower case, letters and digits only.
function pluginKey(p) {
    return `${p && p.manufacturer ? p.manufacturer : ''}|${p && p.name ? p.name : ''}`.toLowerCase().replace(/[^a-z0-9|]/g, '');
}

function listOf(value, limit) {
    if (!Array.isArray(value)) return [];
    return value.slice(0, limit).filter((p) => p && typeof p === 'object' && typeof p.name === 'string' && p.name.trim())
        .map((p) => ({ name: p.name.trim().slice(0, 200), manufacturer: typeof p.manufacturer === 'string' ? p.manufacturer.trim().slice(0, 200) : '' }));
}

function joinWords(words) {
    if (words.length <= 1) return words.join('');
    return `${words.slice(0, -1).join(', ')} and ${words[words.length - 1]}`;
}

function makeTitle(moods, subject, stages) {
    const adjectives = ['warm', 'bright', 'punchy', 'dark', 'big', 'gentle', 'heavy'].filter((id) => moods.has(id)).slice(0, 2);
    let title;
    if (subject) title = [...adjectives, subject.label, 'chain'].join(' ');
    else if (adjectives.length) title = [...adjectives, 'sound chain'].join(' ');
    else title = `${joinWords(stages.slice(0, 2).map((s) => s.label))} chain`;
    return title.charAt(0).toUpperCase() + title.slice(1);
}

// request: { question, installed, disabled, rack: { plugins } } as the page sends it.
function buildChain(request) {
    const question = String(request.question || '').trim();
    const q = question.toLowerCase();
    const moods = new Set(MOODS.filter((m) => m.words.test(q)).map((m) => m.id));
    const subject = SUBJECTS.find((s) => s.words.test(q)) || null;

    const wanted = new Set(STAGES.filter((s) => s.asks.test(q)).map((s) => s.effect));
    for (const effect of (subject && ESSENTIALS[subject.id]) || []) wanted.add(effect);
    if (/\bdry\b/.test(q)) { wanted.delete('reverb'); wanted.delete('delay'); }
    for (const [effect, refusal] of Object.entries(REFUSALS)) if (refusal.test(q)) wanted.delete(effect);
    if (!wanted.size) { wanted.add('eq'); wanted.add('compression'); }

    const disabled = new Set(listOf(request.disabled, 5000).map(pluginKey));
    const rack = listOf(request.rack && request.rack.plugins, 200);
    const installed = listOf(request.installed, 5000);
    const usable = (p) => !disabled.has(pluginKey(p));
    const used = new Set();
    const notes = [];
    let refusedFit = false;

    const stages = STAGES.filter((s) => wanted.has(s.effect)).map((rule, i) => {
        const fits = (p) => rule.fits.test(p.name) && !used.has(pluginKey(p));
        if ([...rack, ...installed].some((p) => fits(p) && !usable(p))) refusedFit = true;
        const fromRack = rack.find((p) => fits(p) && usable(p));
        const fromInstalled = fromRack ? null : installed.find((p) => fits(p) && usable(p));
        const chosen = fromRack || fromInstalled;
        if (chosen) used.add(pluginKey(chosen));
        else notes.push(`No plug-in of yours does ${rule.label}, so ${rule.stock} stands in.`);
        const s = subject && subject.id;
        const stage = {
            step: i + 1,
            plugin: chosen ? chosen.name : rule.stock,
            effect: rule.effect,
            purpose: rule.purpose(moods, s, q),
            settings: rule.settings(moods, s, q),
            from: fromRack ? 'rack' : fromInstalled ? 'installed' : 'stock',
        };
        if (chosen && chosen.manufacturer) stage.manufacturer = chosen.manufacturer;
        return stage;
    });

    const title = makeTitle(moods, subject, STAGES.filter((s) => wanted.has(s.effect)));
    const sentences = [`${title}: ${joinWords(STAGES.filter((s) => wanted.has(s.effect)).map((s) => s.label))}, in that order.`];
    if (rack.length) {
        const kept = stages.filter((s) => s.from === 'rack').map((s) => s.plugin);
        sentences.push(kept.length
            ? `Your rack already holds ${joinWords(rack.map((p) => p.name))}; the chain uses ${joinWords(kept)} from it.`
            : `Your rack holds ${joinWords(rack.map((p) => p.name))}, but none of it fits this chain.`);
    }
    if (refusedFit) sentences.push('Plug-ins you switched off were left out.');
    sentences.push(...notes);

    return { title, summary: sentences.join(' '), chain: stages };
}

module.exports = { buildChain, pluginKey, STAGES };
