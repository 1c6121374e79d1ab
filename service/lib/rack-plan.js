'use strict';
// Plans a chain onto the producer's rack: which slot takes each stage, which
// control of that slot each setting goes to, and how to set it (by value with
// a unit, by the text the control shows, or at a position). Controls are
// matched by what their names mean (a small vocabulary of mixing words), by
// unit, and by what the producer taught; numbered bands of an equaliser are
// handed out to the chain's bands in turn, with their shape and switch set first.

// The page's own fitting of a chain's plug-in names to installed plug-ins (one
// file that the page and the planner both load), so the slot the plan gives a
// stage is the one the page loaded for it.
const { pluginFit, squash } = require('../../web/plugin/plugin-fit.js');
const { curveAction } = require('./calibrated-setting');

// ---------------------------------------------------------------- words

// Phrases that are one idea, joined before words are read.
const PHRASES = [
    [/\bhigh[\s-]*pass\b|\bhi[\s-]*pass\b|\blow[\s-]*cut\b|\blo[\s-]*cut\b|\bhpf\b/g, ' highpass '],
    [/\blow[\s-]*pass\b|\blo[\s-]*pass\b|\bhigh[\s-]*cut\b|\bhi[\s-]*cut\b|\blpf\b/g, ' lowpass '],
    [/\bhigh[\s-]*shelf\b|\bhi[\s-]*shelf\b|\bhshelf\b/g, ' highshelf '],
    [/\blow[\s-]*shelf\b|\blo[\s-]*shelf\b|\blshelf\b/g, ' lowshelf '],
    [/\bmake[\s-]*up\b/g, ' makeup '],
    [/\bpre[\s-]*delay\b/g, ' predelay '],
    [/\bdry\s*\/?\s*wet\b|\bwet\s*\/?\s*dry\b/g, ' mix '],
    [/\breverb\s+time\b|\brt\s*60\b|\bdecay\s+time\b/g, ' decay '],
    [/\bboost\s*\/?\s*cut\b/g, ' gain '],
    [/\bout\s*gain\b|\boutput\s+gain\b|\boutput\s+level\b/g, ' output '],
    [/\bin\s*gain\b|\binput\s+gain\b|\binput\s+level\b/g, ' input '],
];

// One word for each of the usual spellings.
const WORDS = {
    freq: 'freq', frequency: 'freq', hz: 'freq', cutoff: 'freq', fc: 'freq',
    thresh: 'thresh', threshold: 'thresh', thr: 'thresh',
    q: 'q', quality: 'q', bandwidth: 'q', bw: 'q', reso: 'q', resonance: 'q',
    att: 'attack', atk: 'attack', attack: 'attack',
    rel: 'release', release: 'release',
    ratio: 'ratio', rat: 'ratio',
    mix: 'mix', blend: 'mix', wet: 'mix',
    out: 'output', output: 'output', master: 'output', volume: 'output',
    in: 'input', input: 'input',
    gain: 'gain', boost: 'gain', level: 'gain', amount: 'gain',
    fb: 'feedback', feedback: 'feedback', regen: 'feedback',
    time: 'time', delay: 'time',
    decay: 'decay', size: 'size', room: 'size',
    ceiling: 'ceiling', ceil: 'ceiling',
    drive: 'drive', saturation: 'drive', sat: 'drive',
    enable: 'enable', enabled: 'enable', on: 'enable', active: 'enable', power: 'enable',
    type: 'type', shape: 'type', mode: 'mode',
    filter: 'filter', band: 'band', section: 'band',
};
const KINDS = new Set(['freq', 'gain', 'q', 'thresh', 'attack', 'release', 'ratio', 'mix', 'output', 'input', 'feedback',
    'time', 'decay', 'size', 'ceiling', 'drive', 'makeup', 'predelay', 'hold', 'knee', 'rate', 'depth', 'width', 'reduction']);

// Words carried by a name, and the band number it ends with (for "Gain 3", "Filter type 0", "Frequency L").
function readName(name) {
    let text = ` ${String(name ?? '').toLowerCase().replace(/([a-z])(\d)/g, '$1 $2').replace(/[_()[\]:,]/g, ' ')} `;
    for (const [re, joined] of PHRASES) text = text.replace(re, joined);
    const raw = text.split(/[^a-z0-9]+/).filter(Boolean);
    let band = null;
    const words = [];
    raw.forEach((w, i) => {
        if (/^\d+$/.test(w)) { band = w; return; }
        // "Boost/Cut L", "Frequency H": a shelf named by its last letter.
        if (i === raw.length - 1 && i > 0 && (w === 'l' || w === 'h')) { words.push(w === 'l' ? 'lowshelf' : 'highshelf'); return; }
        words.push(WORDS[w] || w);
    });
    return { words: new Set(words), band };
}

// The chain's units as the rack's base units, and the number in that unit.
const UNITS = { hz: ['hz', 1], khz: ['hz', 1000], db: ['db', 1], ms: ['s', 0.001], s: ['s', 1], '%': ['pct', 1], pct: ['pct', 1], ratio: ['ratio', 1] };

function baseOf(setting) {
    const found = UNITS[String(setting.unit ?? '').toLowerCase()];
    return found ? { unit: found[0], number: Number((setting.value * found[1]).toPrecision(12)) } : { unit: '', number: setting.value };
}

function wantedText(setting) {
    if (typeof setting.text === 'string') return setting.text;
    if (setting.unit === 'ratio') return readName(setting.control).words.has('q') ? `Q ${setting.value}` : `${setting.value}:1`;
    return setting.unit ? `${setting.value} ${setting.unit}` : String(setting.value);
}

// ---------------------------------------------------------------- controls

const paramKey = (p) => String(p.identifier || p.displayName || '').trim();
const paramName = (p) => String(p.displayName || p.identifier || '').trim();
const isSwitch = (p) => p.discrete && p.steps === 2;
// A reading published as a control: meters, gain-reduction and level displays.
const READOUT = /\b(meter|metering|gr|reduction\s*(?:meter|level)|gain\s*reduction|latency|envelope|peak\s*level|rms|lufs|level\s*(?:in|out)|(?:in|out)put\s*level\s*meter|clip\s*led|graph)\b/i;
const isReadout = (p) => p.automatable === false || READOUT.test(paramName(p));
// The host's own workings that some plug-in frameworks publish as controls.
const HOUSEKEEPING = /^(buffer size|sample rate|current program|latency)$/i;

class Controls {
    constructor(params) {
        this.all = (Array.isArray(params) ? params : [])
            .filter((p) => p && typeof p === 'object' && Number.isInteger(p.index) && !p.isBypass && !HOUSEKEEPING.test(paramName(p)))
            // What matching asks of a control again and again, worked out once.
            .map((p) => ({ ...p, read: { ...readName(paramName(p)), squashed: squash(paramName(p)), readout: isReadout(p), isSwitch: isSwitch(p) } }));
        // Numbered bands: a number shared by at least a frequency and a gain.
        const byBand = new Map();
        for (const p of this.all) {
            if (p.read.band === null) continue;
            if (!byBand.has(p.read.band)) byBand.set(p.read.band, []);
            byBand.get(p.read.band).push(p);
        }
        this.bands = [...byBand.entries()]
            .filter(([, ps]) => ps.some((p) => p.read.words.has('freq')) && ps.some((p) => p.read.words.has('gain')))
            .map(([band, ps]) => ({ band, params: ps }));
        this.bandNumbers = new Set(this.bands.map((b) => b.band));
    }

    // Whether the control belongs to one of the plug-in's numbered bands.
    inBand(p) {
        return p.read.band !== null && this.bandNumbers.has(p.read.band);
    }

    byKey(key) {
        return this.all.find((p) => p.identifier === key) || this.all.find((p) => paramName(p) === key) || null;
    }
}

// How well a control's name and unit fit a setting: 0 when it does not.
function fitScore(want, p, base, isText) {
    const have = p.read.words;
    const shared = [...want.words].filter((w) => have.has(w)).length;
    if (!shared) return 0;
    // Every kind word of the setting must be there: "Attack" is not "Release".
    // ("Makeup Gain" is "Makeup": gain beside another kind is only a word.)
    const otherKind = [...want.words].some((w) => KINDS.has(w) && w !== 'gain');
    for (const w of want.words) if (KINDS.has(w) && !have.has(w) && !(w === 'gain' && otherKind)) return 0;
    for (const w of have) if (KINDS.has(w) && !want.words.has(w) && want.words.has('thresh') && w !== 'attack' && w !== 'release') return 0;
    // A band's own words ("Body", "High Shelf") must be there too, else it goes to a numbered band.
    if (want.bandName && !want.bandName.split(' ').every((w) => have.has(w))) return 0;
    if (p.read.readout && p.read.squashed !== want.squashed) return 0;
    let score = shared / new Set([...want.words, ...have]).size;
    // "Release time" before "Release threshold" for a release: another kind of thing is another control.
    // (A threshold may be named for the attack, as LSP's "Attack threshold" is.)
    const timing = (w) => want.words.has('thresh') && (w === 'attack' || w === 'release');
    score -= 0.3 * [...have].filter((w) => KINDS.has(w) && !want.words.has(w) && w !== 'time' && w !== 'gain' && !timing(w)).length;
    if (p.read.squashed === want.squashed) score += 1;
    if (isText) {
        if (p.valueStrings) score += 0.3;
    } else if (base.unit) {
        if (p.unit === base.unit) score += 0.5;
        else if (p.unit) return 0;
    }
    if (want.band !== null && p.read.band === want.band) score += 0.2;
    if (p.read.readout) score -= 0.3;
    // A number is never an on/off switch's.
    if (p.read.isSwitch && !isText && p.read.squashed !== want.squashed) return 0;
    return score;
}

// ---------------------------------------------------------------- actions

// Where a number lands on a control that reads nothing we can use, by its range.
function positionFor(p, number) {
    if (typeof p.minValue !== 'number' || typeof p.maxValue !== 'number' || p.minValue === p.maxValue) return null;
    const lo = p.minValue;
    const hi = p.maxValue;
    let v;
    if (lo > 0 && hi > 0 && Math.max(lo, hi) / Math.min(lo, hi) > 20 && number > 0) v = Math.log(number / lo) / Math.log(hi / lo);
    else v = (number - lo) / (hi - lo);
    return Math.min(1, Math.max(0, Number(v.toFixed(4))));
}

// The value text of a control that means the wanted text, through the producer's names too.
function choiceFor(p, text, names) {
    const want = squash(text);
    if (!want) return null;
    const strings = Array.isArray(p.valueStrings) ? p.valueStrings : [];
    for (const [shown, named] of Object.entries(names || {})) if (squash(named) === want && strings.includes(shown)) return shown;
    return strings.find((s) => squash(s) === want) || strings.find((s) => squash(s).includes(want)) || null;
}

const rangeOf = (p) => (typeof p.minValue === 'number' && typeof p.maxValue === 'number'
    ? [Math.min(p.minValue, p.maxValue), Math.max(p.minValue, p.maxValue)] : null);
const round = (x) => Number(x.toPrecision(6));

// A Q as the octaves of a bandwidth control.
const octavesOf = (q) => (2 / Math.LN2) * Math.asinh(1 / (2 * q));

// The number a control that shows no unit takes for a setting, read from its
// range: levels on a range that never goes below 0 are gain factors, times on a
// range beyond 10 are milliseconds, percentages are shares of 0 to 1 or of 0 to 100.
function bareNumber(base, p) {
    const range = rangeOf(p);
    if (!range) return { number: base.number, note: '' };
    const [lo, hi] = range;
    if (base.unit === 'db' && lo >= 0) return { number: round(10 ** (base.number / 20)), note: `Set as a gain factor of ${round(10 ** (base.number / 20))}.` };
    if (base.unit === 's' && hi > 10) return { number: round(base.number * 1000), note: '' };
    if (base.unit === 'pct') {
        if (hi <= 1) return { number: round(base.number / 100), note: '' };
        if (hi === 100) return { number: base.number, note: '' };
        return { position: Math.min(1, Math.max(0, base.number / 100)) };
    }
    return { number: base.number, note: '' };
}

// The action for one setting on one control, and the result expected of it.
function actionFor(setting, p, taught) {
    const wanted = wantedText(setting);
    const spot = taught.spots[`${paramKey(p)}|${squash(wanted)}`];
    if (spot) return { action: { op: 'set', normalised: spot.normalised }, result: 'set', note: 'Set where you showed it.' };
    const calibrated = curveAction(taught.curves && taught.curves[paramKey(p)], setting);
    if (calibrated) return calibrated;
    if (typeof setting.text === 'string') {
        const choice = choiceFor(p, setting.text, taught.names[paramKey(p)]);
        return { action: { op: 'text', text: choice || setting.text }, result: 'set', note: '' };
    }
    if (typeof setting.value !== 'number' || !Number.isFinite(setting.value)) {
        return { action: null, result: 'needs-enum', note: 'The chain gives no value for this control.' };
    }
    const base = baseOf(setting);
    // A Q asked of a control that takes a bandwidth in octaves.
    if (readName(setting.control).words.has('q') && /bandwidth|\bbw\b/i.test(paramName(p)) && !/quality|\bq\b/i.test(paramName(p)) && base.number > 0) {
        base.number = round(octavesOf(base.number));
        base.unit = '';
    }
    if (p.unit && base.unit && p.unit !== base.unit) {
        if (base.unit === 'pct') return { action: { op: 'set', normalised: Math.min(1, Math.max(0, base.number / 100)) }, result: 'approximate', note: `The control reads in ${p.unit}; placed at ${base.number}% of its travel.` };
        return { action: null, result: 'needs-enum', note: `Wanted ${base.unit} but the control shows ${p.unit}.` };
    }
    if (p.unit || !base.unit) return { action: { op: 'value', number: base.number, unit: base.unit }, result: 'set', note: '' };
    // Nothing to compare units with: the number as the control's range suggests, and
    // a number beyond that range is another scale, not a wish for the end stop.
    const bare = bareNumber(base, p);
    if (bare.position !== undefined) {
        return { action: { op: 'set', normalised: bare.position }, result: 'approximate', note: `The control shows no unit; placed at ${base.number}% of its travel.` };
    }
    const row = { action: { op: 'value', number: bare.number, unit: '' }, result: 'set', note: bare.note };
    const at = positionFor(p, bare.number);
    if (at !== null) row.fallback = { normalised: at, result: 'approximate', note: `Placed by the control's range (${p.minValue} to ${p.maxValue})` };
    return row;
}

// ---------------------------------------------------------------- stages

// Groups a stage's settings by band: "Body Gain", "Body Frequency" and "Body Q" are one band.
function bandOf(setting) {
    const read = readName(setting.control);
    const kinds = [...read.words].filter((w) => w === 'freq' || w === 'gain' || w === 'q');
    if (kinds.length !== 1) return null;
    const rest = [...read.words].filter((w) => w !== kinds[0]);
    if (!rest.length) return null;
    return { name: rest.join(' '), kind: kinds[0] };
}

// The shape a band wants, as value-text candidates of a filter-type control.
function shapeOf(bandName, settings) {
    if (/highpass/.test(bandName)) return ['hi-pass', 'highpass', 'high pass', 'hpf', 'lo-cut', 'low cut'];
    if (/lowpass/.test(bandName)) return ['lo-pass', 'lowpass', 'low pass', 'lpf', 'hi-cut', 'high cut'];
    if (/highshelf/.test(bandName)) return ['hi-shelf', 'highshelf', 'high shelf', 'hshelf'];
    if (/lowshelf/.test(bandName)) return ['lo-shelf', 'lowshelf', 'low shelf', 'lshelf'];
    return settings.some((s) => readName(s.control).words.has('q')) ? ['bell', 'peak', 'peaking', 'parametric'] : ['bell', 'peak'];
}

function applyRowsTo(stage, controls, taught) {
    const rows = [];
    const used = new Set();
    const settings = Array.isArray(stage.settings) ? stage.settings.filter((s) => s && typeof s.control === 'string') : [];
    const bandsTaken = new Set();
    const bandFor = new Map(); // chain band name -> numbered band of the plug-in

    const rowFor = (setting, p, how, extra = {}) => {
        const base = { control: setting.control, wanted: wantedText(setting), matched: p ? paramName(p) : null, how: p ? how : null, paramIndex: p ? p.index : null };
        if (!p) return { ...base, action: null, result: 'unmatched', note: `No control of ${stage.plugin} matches "${setting.control}".`, ...extra };
        used.add(p.index);
        if (controls.inBand(p)) bandsTaken.add(p.read.band);
        if (isReadout(p)) return { ...base, action: null, result: 'not-a-control', note: `${paramName(p)} only shows a reading.`, ...extra };
        const names = taught.names[paramKey(p)];
        const chosen = actionFor(setting, p, taught);
        const row = { ...base, action: chosen.action, result: chosen.result, note: chosen.note, ...extra };
        if (chosen.fallback) row.fallback = chosen.fallback;
        if (names && Object.keys(names).length) row.names = names;
        return row;
    };

    // Taught first, then names that clearly mean one control.
    const pending = [];
    for (const setting of settings) {
        const alias = taught.aliases[squash(setting.control)];
        const p = alias ? controls.byKey(alias.identifier || alias.displayName) : null;
        if (p) { rows.push({ at: settings.indexOf(setting), row: rowFor(setting, p, 'taught') }); continue; }
        pending.push({ setting });
    }

    const later = [];
    for (const item of pending) {
        const { setting } = item;
        const isText = typeof setting.text === 'string';
        // Read once per setting: the loop below meets every control.
        const settingBand = bandOf(setting);
        const want = { ...readName(setting.control), squashed: squash(setting.control), bandName: settingBand?.name || null };
        const base = isText ? { unit: '' } : baseOf(setting);
        let best = null;
        let bestScore = 0.34;
        for (const p of controls.all) {
            if (used.has(p.index)) continue;
            // A numbered band is for the chain's bands, handed out below.
            if (settingBand && want.band === null && controls.inBand(p)) continue;
            const s = fitScore(want, p, base, isText);
            if (s > bestScore) { best = p; bestScore = s; }
        }
        if (best) rows.push({ at: settings.indexOf(setting), row: rowFor(setting, best, 'ai') });
        else later.push(item);
    }

    // The chain's bands onto the plug-in's numbered bands, in turn.
    for (const { setting } of later) {
        const band = bandOf(setting);
        let p = null;
        const extra = [];
        if (band && controls.bands.length) {
            let numbered = bandFor.get(band.name);
            if (!numbered) {
                // A pass or shelf needs a band whose shape can be chosen; a bell takes any band.
                const bell = shapeOf(band.name, []).includes('bell');
                numbered = controls.bands.find((b) => !bandsTaken.has(b.band)
                    && (bell || b.params.some((c) => c.valueStrings && c.read.words.has('type')))) || null;
                if (numbered) {
                    bandsTaken.add(numbered.band);
                    bandFor.set(band.name, numbered);
                    extra.push(...bandSetup(numbered, band.name, settings, stage, used));
                }
            }
            if (numbered) {
                p = numbered.params.find((c) => !used.has(c.index) && c.read.words.has(band.kind) && !isSwitch(c)
                    && (band.kind !== 'gain' || !c.read.words.has('output'))) || null;
            }
        }
        for (const row of extra) rows.push({ at: settings.indexOf(setting) - 0.5, row });
        rows.push({ at: settings.indexOf(setting), row: rowFor(setting, p, 'ai') });
    }

    // Switching on what a matched control needs: fil4's "Highpass" for its frequency.
    const switches = [];
    for (const { row } of rows) {
        if (row.paramIndex === null || !row.action) continue;
        const p = controls.all.find((c) => c.index === row.paramIndex);
        const identity = [...p.read.words].filter((w) => !KINDS.has(w) && w !== 'enable');
        if (!identity.length) continue;
        const sw = controls.all.find((c) => !used.has(c.index) && isSwitch(c)
            && c.read.band === p.read.band && identity.every((w) => c.read.words.has(w))
            && [...c.read.words].every((w) => identity.includes(w) || w === 'enable' || w === 'filter' || w === 'band'));
        if (sw) {
            used.add(sw.index);
            switches.push(onRow(sw, `${titleOf(identity.join(' '))} on`));
        }
    }
    rows.sort((a, b) => a.at - b.at);
    return [...switches, ...rows.map((r) => r.row)];

    // Extra rows that make a numbered band do what the chain's band asks: its shape and its switch.
    function bandSetup(numbered, bandName, all, st, taken) {
        const setup = [];
        const bandSettings = all.filter((s) => bandOf(s)?.name === bandName);
        const typeControl = numbered.params.find((c) => !taken.has(c.index) && c.valueStrings && c.read.words.has('type'));
        if (typeControl) {
            const shapes = shapeOf(bandName, bandSettings);
            const choice = shapes.map((s) => choiceFor(typeControl, s)).find(Boolean);
            if (choice) {
                taken.add(typeControl.index);
                setup.push({ control: `${titleOf(bandName)} shape`, wanted: choice, matched: paramName(typeControl), how: 'ai', paramIndex: typeControl.index,
                    action: { op: 'text', text: choice }, result: 'set', note: '', applyOrder: 1 });
            }
        }
        const sw = numbered.params.find((c) => !taken.has(c.index) && isSwitch(c) && [...c.read.words].every((w) => ['enable', 'band', 'filter'].includes(w)));
        if (sw) {
            taken.add(sw.index);
            setup.push(onRow(sw, `${titleOf(bandName)} on`));
        }
        return setup;
    }
}

const titleOf = (words) => words.replace(/\b\w/g, (c) => c.toUpperCase()).replace('Highpass', 'High Pass').replace('Lowpass', 'Low Pass')
    .replace('Highshelf', 'High Shelf').replace('Lowshelf', 'Low Shelf');

// A switch set to its "on" position, before the controls it lets through.
function onRow(sw, control) {
    const strings = Array.isArray(sw.valueStrings) ? sw.valueStrings : [];
    const on = strings.find((s) => /^(on|enabled?|active|1|yes)$/i.test(String(s).trim()));
    return {
        control, wanted: 'On', matched: paramName(sw), how: 'ai', paramIndex: sw.index,
        action: on ? { op: 'text', text: on } : { op: 'set', normalised: 1 }, result: 'set', note: '', applyOrder: 1,
    };
}

// taughtFor(plugin) gives { aliases, names, spots } for a slot's plug-in.
function makePlan(chain, slots, taughtFor) {
    const stages = Array.isArray(chain?.chain) ? chain.chain : [];
    const ready = (Array.isArray(slots) ? slots : []).filter((s) => s && Number.isInteger(s.key));
    const taken = new Set();
    const planned = stages.map((stage, i) => {
        let best = null;
        let bestScore = 0;
        for (const slot of ready) {
            if (taken.has(slot.key)) continue;
            const s = pluginFit(stage.plugin, slot);
            if (s > bestScore) { best = slot; bestScore = s; }
        }
        const out = { step: stage.step ?? i + 1, plugin: stage.plugin, slotKey: best ? best.key : null, purpose: stage.purpose || '', rows: [] };
        if (!best) return out;
        taken.add(best.key);
        out.rows = applyRowsTo(stage, new Controls(best.params), taughtFor(best));
        return out;
    });
    return { title: chain?.title || '', stages: planned };
}

module.exports = { makePlan, readName, paramKey, squash, wantedText };
