'use strict';
// What the knowledge table builds up before any stage is written: the stages
// wanted (and whether the request named them), the stages ruled out and why,
// the equaliser's moves, and the shape of each effect. Resolving the plan
// applies the hard constraints (negation, the Studio's filters), the problems'
// rule-outs, and the one rule that orders the stages.

// One rule orders every chain: clean up what was recorded, control its level,
// colour it, move it, put it in a space, shape that space, and set the final
// level last. Within a role the kinds keep this order.
const ROLES = ['clean', 'control', 'colour', 'movement', 'space', 'space-shape', 'level'];
const STAGES = {
    gate: { effect: 'gate', role: 'clean' },
    eq: { effect: 'eq', role: 'clean' },
    'de-esser': { effect: 'de-esser', role: 'control' },
    compression: { effect: 'compression', role: 'control' },
    saturation: { effect: 'saturation', role: 'colour' },
    modulation: { effect: 'modulation', role: 'movement' },
    delay: { effect: 'delay', role: 'space' },
    reverb: { effect: 'reverb', role: 'space' },
    'space-gate': { effect: 'gate', role: 'space-shape' },
    limiter: { effect: 'limiter', role: 'level' },
};
const STAGE_KEYS = Object.keys(STAGES);

// The compressor's characters, weakest first: a later one in this list wins where both are asked.
const COMP_STYLES = ['band', 'glue', 'even', 'punch', 'parallel'];
const GATE_ROLES = ['asked', 'noise', 'spill', 'room'];
const DELAY_KINDS = ['tempo', 'eighth', 'quarter', 'dotted', 'ping-pong', 'tape', 'dub', 'double', 'slap'];

const HALF_OCTAVE = Math.SQRT2;

class Plan {
    constructor(source) {
        this.source = source;
        this.wanted = new Map(); // stage key -> { explicit }
        this.refused = new Map(); // stage key -> reason
        this.highPass = { hz: source.highPass, why: 'clears rumble below the source' };
        this.lowPass = null;
        this.bands = []; // { name, hz, db, q, shape, why, problem, exact }
        this.shelfCap = null;
        this.compStyles = new Map(); // style -> values
        this.parallelMix = null;
        this.parallelSaturation = false;
        this.softness = 0;
        this.gentle = false;
        this.heavy = false;
        this.keepDynamics = false;
        this.deEsser = null;
        this.saturation = null;
        this.modulation = null;
        this.delay = null;
        this.space = { type: null, decay: null, mix: null, predelay: null, shimmer: null, why: null, fixed: false, scale: 1, amount: 1, forced: false };
        this.spaceGate = null;
        this.cleanGate = null;
        this.loudness = null;
        this.dryDefault = null; // why no reverb or delay unless named
        this.ruledOut = []; // { what, problem }: left out because a problem would get worse
        this.leftOut = { asked: [], dry: [] }; // wanted stages the request or its dryness took away
        this.notes = [];
        for (const stage of source.stages) this.want(stage);
    }

    freq(key) { return this.source.freq[key] ?? null; }
    note(sentence) { if (!this.notes.includes(sentence)) this.notes.push(sentence); }

    want(key, explicit = false) {
        const had = this.wanted.get(key);
        this.wanted.set(key, { explicit: explicit || Boolean(had && had.explicit) });
    }

    isExplicit(key) { return Boolean(this.wanted.get(key)?.explicit); }

    // ------------------------------------------------------------ equaliser

    raiseHighPass(hz, why) {
        this.want('eq');
        if (hz > this.highPass.hz) this.highPass = { hz: Math.round(hz), why };
    }

    lowerLowPass(hz, why) {
        this.want('eq');
        if (!this.lowPass || hz < this.lowPass.hz) this.lowPass = { hz: Math.round(hz), why };
    }

    bell(name, hz, db, q, why, { problem = false, style = false, exact = false } = {}) {
        if (!hz) return;
        this.want('eq');
        const old = this.bands.find((b) => b.name === name);
        if (old && Math.abs(old.db) >= Math.abs(db)) return;
        if (old) this.bands.splice(this.bands.indexOf(old), 1);
        this.bands.push({ name, hz, db, q, shape: 'bell', why, problem, style, exact });
    }

    shelf(side, hz, db, why) {
        this.want('eq');
        const name = side === 'high' ? 'High Shelf' : 'Low Shelf';
        const old = this.bands.find((b) => b.name === name);
        if (old && Math.abs(old.db) >= Math.abs(db)) return;
        if (old) this.bands.splice(this.bands.indexOf(old), 1);
        this.bands.push({ name, hz, db, shape: 'shelf', why, goal: db < 0 ? 'dark' : 'air' });
    }

    // A boost low down where the source keeps that quality.
    lowBoost(key, db, why, q = 0.9) {
        const hz = this.freq(key);
        if (!hz) return;
        this.bell(key === 'punch' ? 'Punch' : 'Body', hz, db, q, why);
    }

    highBoost(key, db, why, q = 1.0) {
        const hz = this.freq(key) || this.freq('presence');
        if (!hz) return;
        this.bell(key === 'crack' ? 'Crack' : 'Presence', hz, db, q, why);
    }

    airBoost(db, why) {
        const hz = this.freq('air');
        if (!hz) {
            this.note(`There is little air above 8 kHz on a ${this.source.label} to lift, so no air shelf is added.`);
            return;
        }
        this.shelf('high', hz, db, why);
    }

    limitShelfBoost(max, why) {
        if (this.shelfCap === null || max < this.shelfCap.db) this.shelfCap = { db: max, why };
    }

    // ------------------------------------------------------------ dynamics and colour

    compress(values, style) {
        this.compStyles.set(style, { ...(this.compStyles.get(style) || {}), ...values });
    }

    deEss(hz, db) {
        this.want('de-esser', true);
        if (!this.deEsser || db > this.deEsser.db) this.deEsser = { hz: hz || 6500, db };
    }

    saturate(type, drive, mix, why, { explicit = false, onlyIfFree = false } = {}) {
        if (onlyIfFree && this.saturation) return;
        this.want('saturation', explicit);
        const old = this.saturation;
        // Grit, once asked for, is not softened into tape by a later warmth.
        if (old && old.type === 'drive' && type !== 'drive') return;
        this.saturation = {
            type,
            drive: Math.max(old && old.type === type ? old.drive : 0, drive),
            mix: mix ?? (old && old.type === type ? old.mix : null),
            why,
            explicit: explicit || Boolean(old && old.explicit),
        };
    }

    modulate(settings, why, { explicit = false } = {}) {
        if (this.modulation && (this.modulation.explicit || !explicit)) return;
        this.want('modulation', explicit);
        this.modulation = { ...settings, why, explicit };
    }

    echo(settings) {
        this.want('delay', true);
        if (this.delay && DELAY_KINDS.indexOf(this.delay.kind) >= DELAY_KINDS.indexOf(settings.kind)) return;
        this.delay = { ...settings };
    }

    // ------------------------------------------------------------ space

    shapeSpace(values) {
        const keep = this.space.fixed && !values.fixed;
        if (keep) return;
        for (const [k, v] of Object.entries(values)) if (v !== undefined) this.space[k] = v;
    }

    // Several words for size do not compound past what a space can take.
    scaleSpace(x) { this.space.scale = Math.min(1.6, Math.max(0.5, this.space.scale * x)); }
    spaceAmount(a) { this.space.amount *= a; }

    noDefaultSpace(why) { this.dryDefault ??= why; }

    gateClean(settings, role) {
        this.want('gate', role === 'asked');
        const old = this.cleanGate;
        if (old && GATE_ROLES.indexOf(old.role) >= GATE_ROLES.indexOf(role)) return;
        this.cleanGate = { role, settings };
    }

    gateSpace(settings) {
        this.want('space-gate', true);
        this.spaceGate = settings;
    }

    // A loudness target belongs on a whole mix or a spoken voice; elsewhere level comes from the compressor.
    aimLoudness(text) {
        const family = this.source.family;
        if (family === 'mix' || family === 'voice' || this.isExplicit('limiter')) {
            this.want('limiter');
            this.loudness ||= { words: [] };
            if (text) this.loudness.words.push(text);
            return;
        }
        if (!text) return;
        this.want('compression');
        this.compress({ ratio: 4, attack: 5, release: 60 }, 'even');
        this.note(`Loudness targets belong on the master; the ${this.source.label} gets its level from the compressor instead.`);
    }

    // ------------------------------------------------------------ resolving

    // negated: stage keys the request refuses. filters: the Studio's, already read.
    resolve({ negated, filters, problems }) {
        // The problems' rule-outs, unless the request names the stage itself.
        for (const problem of problems) {
            for (const what of problem.rulesOut || []) this.ruleOut(what, problem);
        }
        if (this.dryDefault) {
            for (const key of ['reverb', 'delay']) {
                if (this.wanted.has(key) && !this.isExplicit(key) && !this.refused.has(key)) {
                    this.refuse(key, this.dryDefault);
                    this.leftOut.dry.push(key);
                }
            }
        }
        if (filters.space === 'dry') {
            const asked = ['reverb', 'delay'].filter((k) => this.wanted.has(k));
            for (const key of ['reverb', 'delay', 'space-gate']) this.refuse(key, 'the Space filter is set to Dry');
            if (asked.length) this.note(`Space is set to Dry, so the chain has no ${asked.join(' or ')}, although the request asks for ${asked.length > 1 ? 'them' : 'one'}.`);
        } else if (filters.space === 'room' || filters.space === 'big') {
            const type = filters.space === 'room' ? 'Room' : 'Hall';
            if (this.space.type && this.space.type !== type && this.wanted.has('reverb')) this.note(`Space is set to ${filters.space === 'room' ? 'A small room' : 'Big and wide'}, so the reverb is a ${type.toLowerCase()}, not the ${this.space.type.toLowerCase()} the request names.`);
            this.space = { ...this.space, type, decay: null, fixed: false, forced: true, scale: filters.space === 'room' ? 0.8 : 1.3 };
            if (!negated.has('reverb')) this.want('reverb', true);
        }
        for (const key of negated) {
            if (key === 'reverb' && (filters.space === 'room' || filters.space === 'big')) this.note('The request says no reverb, so the Space filter\'s reverb is left out.');
            if (this.wanted.has(key) && !this.refused.has(key)) this.leftOut.asked.push(key);
            this.refuse(key, 'the request says not to use it');
        }
        if (this.gentle && this.heavy) this.note('Gentle and heavy pull against each other; the compressor stays on the gentle side.');
        this.softness = this.gentle ? -1 : this.heavy ? 1 : 0;
        if (this.keepDynamics) this.softness = Math.min(this.softness, -1);
        for (const key of this.refused.keys()) this.wanted.delete(key);
        return STAGE_KEYS.filter((k) => this.wanted.has(k))
            .sort((a, b) => ROLES.indexOf(STAGES[a].role) - ROLES.indexOf(STAGES[b].role) || STAGE_KEYS.indexOf(a) - STAGE_KEYS.indexOf(b));
    }

    refuse(key, why) {
        if (!this.refused.has(key)) this.refused.set(key, why);
    }

    ruleOut(what, problem) {
        if (what === 'drive') {
            if (this.saturation && this.saturation.type === 'drive' && !this.saturation.explicit) {
                this.saturation = null;
                this.refuse('saturation', problem.label);
                this.ruledOut.push({ what: 'drive', problem });
            }
        } else if (what === 'dark') {
            if (this.bands.some((b) => b.goal === 'dark')) {
                this.bands = this.bands.filter((b) => b.goal !== 'dark');
                this.ruledOut.push({ what: 'dark', problem });
            }
        } else if (this.wanted.has(what) && !this.isExplicit(what)) {
            this.refuse(what, problem.label);
            this.ruledOut.push({ what, problem });
        } else if (!this.wanted.has(what)) {
            // Some problems are worth explaining even when nothing asked for what they rule out.
            if (problem.explainAlways) this.ruledOut.push({ what, problem });
        } else {
            // Named, so kept, but lower in the blend.
            if (what === 'reverb') this.space.amount *= 0.6;
            if (what === 'delay' && this.delay) this.delay.mix = (this.delay.mix ?? 15) * 0.6;
            this.note(`The ${what} stays because the request names it, though ${problem.label} calls for a light hand: it sits lower in the blend.`);
        }
    }

    // The equaliser's moves as written: boosts that would undo a problem's cut are dropped,
    // moves outside a narrow band are dropped, and the mix bus gets only broad, small moves.
    eqMoves() {
        const gentle = this.source.gentleEq;
        const limit = gentle ? 1.5 : 6;
        const cuts = this.bands.filter((b) => b.problem);
        const kept = [];
        for (const b of this.bands) {
            if (b.db > 0 && b.shape === 'bell') {
                const clash = cuts.find((c) => Math.max(c.hz, b.hz) / Math.min(c.hz, b.hz) < HALF_OCTAVE);
                if (clash) {
                    this.note(`No boost at ${hz(b.hz)} for ${whatFor(b.why)}: it would bring back the ${clash.name.toLowerCase()} cut at ${hz(clash.hz)}.`);
                    continue;
                }
            }
            if (this.lowPass && b.hz > this.lowPass.hz * 1.1) continue;
            if (b.hz < this.highPass.hz * 0.9) continue;
            let db = b.exact ? b.db : b.db * (gentle ? 0.5 : 1);
            if (b.name === 'High Shelf' && this.shelfCap && db > this.shelfCap.db) db = this.shelfCap.db;
            db = Math.min(limit, Math.max(b.exact ? -24 : -limit, round(db)));
            if (db === 0) continue;
            kept.push({ ...b, db });
        }
        return kept.sort((x, y) => x.hz - y.hz);
    }

    compressor() {
        const c = { ...this.source.comp, makeup: 3 };
        let style = null;
        for (const s of COMP_STYLES) {
            if (this.compStyles.has(s)) {
                Object.assign(c, this.compStyles.get(s));
                style = s;
            }
        }
        return { values: c, style };
    }
}

const round = (x, step = 0.5) => Number((Math.round(x / step) * step).toFixed(2));
const hz = (x) => (x >= 1000 ? `${Number((x / 1000).toFixed(1))} kHz` : `${Math.round(x)} Hz`);
const whatFor = (why) => why.replace(/^adds /, '').replace(/^gives /, '');

module.exports = { Plan, STAGES, ROLES, hz, round };
