'use strict';
// A chain's settings for one of Logic's own plug-ins, as the numbered values
// of that plug-in's settings file ("logicpreset"), and the list of the Logic
// plug-ins whose files this service can write ("logiclist"). Values are read
// as the page writes them: "-18 dB", "3:1", "80 ms", "1.6 s", "15 %", "Plate".

const { LOGIC_PLUGINS } = require('./logic-plugins');

const squash = (s) => String(s ?? '').toLowerCase().replace(/[^a-z0-9]/g, '');
const byName = new Map(LOGIC_PLUGINS.map((p) => [squash(p.name), p]));

const isChoice = (setting) => Array.isArray(setting[1]);
const round = (x) => Math.round(x * 100) / 100;

function numberText(x, unit) {
    if (x === -Infinity) return '-inf';
    const n = String(round(x));
    if (!unit) return n;
    if (unit === ':1') return `${n}:1`;
    if (unit === 'Hz' && Math.abs(x) >= 1000) return `${round(x / 1000)} kHz`;
    return `${n} ${unit}`;
}

function rangeLine(setting) {
    if (isChoice(setting)) return `${setting[0]}: ${setting[1].join(', ')}`;
    const [name, unit, min, max] = setting;
    if (unit === ':1') return `${name}: ${min}:1 to ${max}:1`;
    return `${name}: ${min} to ${max}${unit ? ` ${unit}` : ''}`;
}

/** The Logic plug-ins whose settings files can be written: [{name, controls, checked}]. */
function logicList() {
    return LOGIC_PLUGINS.map((p) => ({ name: p.name, controls: p.settings.map(rangeLine), checked: Boolean(p.checked) }));
}

const UNITS = { khz: 'kHz', hz: 'Hz', db: 'dB', ms: 'ms', s: 's', sec: 's', '%': '%', ':1': ':1', ratio: ':1', samples: 'samples' };

/** A value as the page writes it: {number, unit} ("" when it has none), or {text}. */
function readValue(text) {
    const t = String(text ?? '').trim();
    if (/^-\s*inf/i.test(t)) return { number: -Infinity, unit: 'dB' };
    const m = /^([+-]?(?:\d+(?:\.\d*)?|\.\d+))\s*(khz|hz|db|ms|sec|s|%|:1|ratio|samples)?$/i.exec(t);
    if (!m) return { text: t };
    const unit = m[2] ? UNITS[m[2].toLowerCase()] : '';
    const number = Number(m[1]);
    return unit === 'kHz' ? { number: number * 1000, unit: 'Hz' } : { number, unit };
}

/** A number given in one unit in the unit a setting reads in; null when it cannot be. */
function convert(number, from, to) {
    if (from === to) return number;
    if (!from || (from === ':1' && to === '')) return number;
    if (from === 's' && to === 'ms') return number * 1000;
    if (from === 'ms' && to === 's') return number / 1000;
    // A share of the signal on a level fader: 50 % is half the voltage.
    if (from === '%' && to === 'dB') return number > 0 ? 20 * Math.log10(number / 100) : -Infinity;
    return null;
}

/** A numbered choice ("3.2 kHz", "1/8 D", "On") for a value; {index, exact} or null. */
function pickChoice(choices, value) {
    const wanted = squash(value.text ?? `${value.number}`);
    const named = choices.findIndex((c) => squash(c) === wanted);
    if (named >= 0) return { index: named, exact: true };
    if (value.text !== undefined) {
        if (/^(yes|true|on)$/i.test(value.text)) return choices.indexOf('On') >= 0 ? { index: choices.indexOf('On'), exact: true } : null;
        if (/^(no|false|off)$/i.test(value.text)) return choices.indexOf('Off') >= 0 ? { index: choices.indexOf('Off'), exact: true } : null;
        return null;
    }
    // Choices that are values ("60 Hz", "1.6 kHz"): the nearest, frequencies by ratio.
    let best = null;
    choices.forEach((c, index) => {
        const option = readValue(c);
        if (option.number === undefined) return;
        const v = convert(value.number, value.unit, option.unit);
        if (v === null) return;
        const distance = option.unit === 'Hz' && v > 0 && option.number > 0 ? Math.abs(Math.log(v / option.number)) : Math.abs(v - option.number);
        if (!best || distance < best.distance) best = { index, exact: distance < 1e-9, distance };
    });
    return best;
}

/** One setting of the file for one value: {value, row} or {why}. */
function settingValue(plugin, setting, asked) {
    const value = readValue(asked);
    if (isChoice(setting)) {
        const choice = pickChoice(setting[1], value);
        if (!choice) return { why: `${plugin.name}'s ${setting[0]} offers ${setting[1].join(', ')}.` };
        return { value: choice.index, row: { setting: setting[0], value: setting[1][choice.index], asked, note: choice.exact ? '' : `nearest it has to ${asked}` } };
    }
    const [name, unit, min, max] = setting;
    if (value.number === undefined) return { why: `${plugin.name}'s ${name} takes a number${unit ? ` in ${unit}` : ''}.` };
    const v = convert(value.number, value.unit, unit);
    if (v === null) return { why: `${plugin.name}'s ${name} reads in ${unit || 'plain numbers'}, not ${value.unit}.` };
    const kept = Math.min(max, Math.max(min, v));
    const converted = value.unit && value.unit !== unit && unit;
    const note = kept !== v ? `nearest it has to ${asked}` : converted ? `${asked} as ${numberText(kept, unit)}` : '';
    return { value: kept, row: { setting: name, value: numberText(kept, unit), asked, note } };
}

// An equaliser band named by the chain ("Body Gain", "High Pass Frequency") and the part of it.
const BAND_PART = /^(.*?)\s*(gain|frequency|freq|q)$/i;
const BAND_KINDS = { highpass: 'lowCut', lowcut: 'lowCut', lowpass: 'highCut', highcut: 'highCut', lowshelf: 'lowShelf', highshelf: 'highShelf' };
const PARTS = { gain: 'Gain', frequency: 'Frequency', freq: 'Frequency', q: 'Q' };

/**
 * The chain's band settings on the plug-in's bands: shelves and cuts by name,
 * the other bands, lowest first, on its bell bands in turn. Answers
 * {targets: Map(setting index in the chain -> [setting names]), extra: [{name, text}], why: Map(index -> reason)}.
 */
function placeBands(plugin, settings) {
    const targets = new Map();
    const why = new Map();
    const extra = [];
    if (!plugin.bands) return { targets, extra, why };
    const found = new Map(); // band name -> {kind, parts: [[index, part]], hz}
    settings.forEach((s, i) => {
        const m = BAND_PART.exec(String(s.control ?? '').trim());
        if (!m) return;
        const band = m[1].trim();
        const kind = BAND_KINDS[squash(band)] || 'bell';
        if (!found.has(band)) found.set(band, { kind, parts: [], hz: Infinity });
        const entry = found.get(band);
        const part = PARTS[m[2].toLowerCase()];
        entry.parts.push([i, part]);
        if (part === 'Frequency') {
            const v = readValue(s.value);
            if (v.number !== undefined) entry.hz = v.number;
        }
    });
    const bells = [...found.entries()].filter(([, b]) => b.kind === 'bell').sort((a, b) => a[1].hz - b[1].hz);
    const freeBells = [...(plugin.bands.bells || [])];
    const place = (name, b, target) => {
        for (const [i, part] of b.parts) {
            if (!target) why.set(i, `${plugin.name} has no band left for the ${name.toLowerCase()}.`);
            else if (!target[part]) why.set(i, `${plugin.name}'s band for the ${name.toLowerCase()} has no ${part.toLowerCase()} of its own.`);
            else targets.set(i, [target[part]]);
        }
        if (target && target.set) for (const [setting, text] of Object.entries(target.set)) extra.push({ name: setting, text });
    };
    for (const [name, b] of found) if (b.kind !== 'bell') place(name, b, plugin.bands[b.kind]);
    for (const [name, b] of bells) place(name, b, freeBells.shift());
    return { targets, extra, why };
}

function aliasTargets(plugin, control) {
    const aliases = plugin.aliases || {};
    const key = Object.keys(aliases).find((k) => squash(k) === squash(control));
    if (key) return aliases[key];
    const same = plugin.settings.find((s) => squash(s[0]) === squash(control));
    return same ? [same[0]] : null;
}

/**
 * One plug-in's preset plan: {known, plugin, values [[n, value]], code, size,
 * rows [{setting, value, asked, note}], unsupported [{name, value, why}]}.
 */
function presetPlan(name, settings) {
    const plugin = byName.get(squash(name));
    if (!plugin) return { known: false, plugin: String(name ?? ''), values: [], code: 0, size: 0, rows: [], unsupported: [] };
    const list = Array.isArray(settings) ? settings.filter((s) => s && typeof s === 'object') : [];
    const values = new Map();
    const rows = [];
    const unsupported = [];
    const indexOf = (settingName) => plugin.settings.findIndex((s) => s[0] === settingName);
    const write = (settingName, asked, control) => {
        const n = indexOf(settingName);
        const out = settingValue(plugin, plugin.settings[n], asked);
        if (out.why) {
            unsupported.push({ name: control, value: asked, why: out.why });
            return;
        }
        values.set(n, out.value);
        rows.push(out.row);
    };
    const bands = placeBands(plugin, list);
    list.forEach((s, i) => {
        const control = String(s.control ?? '');
        const asked = String(s.value ?? '');
        if (bands.why.has(i)) {
            unsupported.push({ name: control, value: asked, why: bands.why.get(i) });
            return;
        }
        const targets = bands.targets.get(i) || aliasTargets(plugin, control);
        if (!targets) {
            unsupported.push({ name: control, value: asked, why: `${plugin.name} has no setting for it.` });
            return;
        }
        for (const target of targets) write(target, asked, control);
    });
    for (const { name: setting, text } of bands.extra) write(setting, text, setting);
    return {
        known: true, plugin: plugin.name, code: plugin.code, size: plugin.size,
        values: [...values.entries()].sort((a, b) => a[0] - b[0]).map(([n, v]) => [n, v]),
        rows, unsupported,
    };
}

module.exports = { logicList, presetPlan, readValue };
