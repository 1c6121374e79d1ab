'use strict';
// Writes each stage of a resolved plan: its settings, named as the rack's
// planner can place them (a control name and a number in Hz, dB, ms, s, % or
// a ratio, or a text), and its note, made from those very settings so the note
// never says what the stage does not hold.

const { hz, round } = require('./chain-plan');
const { STOCK } = require('./chain-plugins');

const clamp = (x, lo, hi) => Math.min(hi, Math.max(lo, x));
const n = (control, value, unit) => ({ control, value, unit });
const t = (control, text) => ({ control, text });
const db = (x) => `${x > 0 ? '+' : ''}${x} dB`;
const sentence = (parts) => {
    const text = parts.filter(Boolean).join('; ');
    return text.charAt(0).toUpperCase() + text.slice(1) + '.';
};

function eqStage(plan) {
    const settings = [n('High Pass Frequency', plan.highPass.hz, 'Hz')];
    const said = [`high-pass at ${hz(plan.highPass.hz)} ${plan.highPass.why}`];
    if (plan.lowPass) {
        settings.push(n('Low Pass Frequency', plan.lowPass.hz, 'Hz'));
        said[0] = `high-pass at ${hz(plan.highPass.hz)} and low-pass at ${hz(plan.lowPass.hz)} for ${plan.lowPass.why}`;
    }
    for (const b of plan.eqMoves()) {
        settings.push(n(`${b.name} Gain`, b.db, 'dB'), n(`${b.name} Frequency`, b.hz, 'Hz'));
        if (b.shape === 'bell') settings.push(n(`${b.name} Q`, b.q, 'ratio'));
        said.push(b.shape === 'shelf' ? `a ${db(b.db)} shelf above ${hz(b.hz)} ${b.why}` : `${db(b.db)} at ${hz(b.hz)} ${b.why}`);
    }
    if (plan.source.gentleEq && settings.length > 1) said.push('the moves stay small and broad on a whole mix');
    return { purpose: sentence(said), settings };
}

// What the compressor is for, by its character, and the gain reduction to aim for.
function compressionStage(plan) {
    const { values: c, style } = plan.compressor();
    const mix = plan.source.family === 'mix';
    if (style !== 'parallel') {
        if (plan.softness < 0) { c.ratio = Math.min(c.ratio, mix ? 1.5 : 2); c.threshold += 4; c.makeup = mix ? 1 : 2; }
        if (plan.softness > 0) { c.ratio = mix ? 4 : Math.max(c.ratio, 6); c.threshold -= 6; c.attack = Math.min(c.attack, 10); c.makeup = mix ? 3 : 6; }
        if (mix) c.makeup = Math.min(c.makeup, 2);
    } else {
        // The crushed copy is brought back up before it is blended under the dry one.
        c.makeup = 6;
    }
    const reduction = style === 'parallel' ? '10 dB or more' : mix ? (plan.softness < 0 ? '1 dB' : '1–2 dB')
        : plan.softness > 0 ? '6–10 dB' : plan.softness < 0 ? '2–3 dB' : '3–6 dB';
    const shape = `${c.ratio}:1 from ${c.threshold} dB with a ${c.attack} ms attack and ${c.release} ms release`;
    const why = {
        parallel: `crushed hard and blended ${plan.parallelMix} % under the dry signal, adding density and sustain while the hits stay whole`,
        punch: 'the slow attack lets each transient through before it holds the body',
        glue: 'moves the parts together without dulling the hits',
        even: 'holds the level steady so it stays upfront',
        band: 'squeezes it flat as a small speaker would',
    }[style] || (mix ? 'glues the mix without losing its punch' : plan.softness > 0 ? 'squeezes it hard for a dense, heavy sound'
        : plan.softness < 0 ? 'touches only the louder moments, keeping it natural' : c.attack >= 20 ? 'the slower attack keeps the transients' : 'evens out the level so it sits steadily');
    const settings = [n('Threshold', c.threshold, 'dB'), n('Ratio', c.ratio, 'ratio'), n('Attack', c.attack, 'ms'), n('Release', c.release, 'ms'), n('Makeup Gain', c.makeup, 'dB')];
    if (style === 'parallel') settings.push(n('Mix', plan.parallelMix, '%'));
    return { purpose: `${shape}: ${why}; aim for ${reduction} of gain reduction.`, settings };
}

function deEsserStage(plan) {
    const d = plan.deEsser || { hz: plan.freq('sibilance') || 6500, db: 5 };
    const reduction = clamp(round(d.db), 3, 8);
    return {
        purpose: `Takes up to ${reduction} dB off the esses around ${hz(d.hz)} before the compressor can lift them.`,
        settings: [n('Frequency', d.hz, 'Hz'), n('Reduction', reduction, 'dB')],
    };
}

function saturationStage(plan) {
    const s = plan.saturation || { type: 'tape', drive: 15, mix: 50, why: 'harmonics that let it carry on small speakers' };
    if (s.type === 'drive') {
        const drive = clamp(Math.round(plan.softness > 0 ? s.drive * 1.4 : s.drive), 15, 70);
        // Where the low end or the words must stay clean, grit goes in parallel unless a style wants it whole.
        const parallel = s.mix ?? (['vocal', 'voice', 'drums', 'bass', 'mix'].includes(plan.source.family) ? 30 : 100);
        return {
            stock: STOCK.distortion,
            purpose: parallel < 100 ? `Drive at ${drive} %, blended ${parallel} % under the clean sound: ${s.why}, keeping its words and low end.` : `Drive at ${drive} %: ${s.why}.`,
            settings: [n('Drive', drive, '%'), n('Mix', parallel, '%'), n('Output', -3, 'dB')],
        };
    }
    const drive = clamp(Math.round(s.drive), 8, 40);
    const mix = s.mix ?? 50;
    return {
        purpose: `Tape-style saturation at ${drive} % drive, ${mix === 100 ? 'fully in' : `${mix} % in the blend`}: ${s.why}.`,
        settings: [t('Type', 'Tape'), n('Drive', drive, '%'), n('Mix', mix, '%'), n('Output', -1, 'dB')],
    };
}

function modulationStage(plan) {
    const m = plan.modulation || { type: 'Chorus', rate: 0.5, depth: 35, mix: null, why: 'movement and width' };
    const subtle = plan.source.family === 'vocal' || plan.softness < 0;
    const depth = clamp(m.depth, 10, 80);
    const mix = m.mix ?? clamp(subtle ? 15 : 30, 10, 50);
    const rate = typeof m.rate === 'string' ? t('Rate', m.rate) : n('Rate', m.rate, 'Hz');
    const rateText = typeof m.rate === 'string' ? `${m.rate} notes` : `${m.rate} Hz`;
    return {
        stock: m.type === 'Chorus' ? STOCK.modulation : m.type,
        purpose: `${m.type} at ${rateText}, ${depth} % deep, ${mix === 100 ? 'on the whole signal' : `${mix} % in the blend`}: ${m.why}.`,
        settings: [rate, n('Depth', depth, '%'), n('Mix', mix, '%')],
    };
}

// Note lengths in quarter notes, for a tempo the request gives.
const BEATS = { '1/4': 1, '1/8': 0.5, '1/8 D': 0.75, '1/4 D': 1.5 };

function delayStage(plan, { numbers }) {
    const d = plan.delay || { kind: 'tempo', feedback: 25, mix: null, highCut: 6000, amount: 1 };
    const vocal = plan.source.family === 'vocal' || plan.source.family === 'voice';
    if (d.kind === 'slap') {
        return {
            purpose: `A single ${110} ms slap with ${d.feedback} % feedback, ${Math.round(d.mix)} % in the blend: thickens the sound without washing it out.`,
            settings: [n('Time', 110, 'ms'), n('Feedback', d.feedback, '%'), n('Mix', Math.round(d.mix), '%'), n('High Cut', d.highCut, 'Hz')],
        };
    }
    if (d.kind === 'double') {
        return {
            purpose: `A ${22} ms copy with no feedback, ${Math.round(d.mix)} % in the blend: the doubled sound of a second take.`,
            settings: [n('Time', 22, 'ms'), n('Feedback', 0, '%'), n('Mix', Math.round(d.mix), '%')],
        };
    }
    const note = { quarter: '1/4', eighth: '1/8', dotted: '1/8 D', dub: '1/4 D', tape: '1/4', 'ping-pong': '1/8' }[d.kind] || (vocal ? '1/8 D' : '1/4');
    const scale = plan.space.scale;
    const feedback = clamp(Math.round(d.feedback * (d.kind === 'dub' ? 1 : scale)), 0, 70);
    const mix = clamp(Math.round(d.mix ?? (vocal ? 12 : 18) * Math.sqrt(scale) * (d.amount || 1)), 5, 35);
    const time = numbers.bpm ? n('Time', Math.round(60000 / numbers.bpm * BEATS[note]), 'ms') : t('Time', note);
    const at = numbers.bpm ? `${time.value} ms (${note} at ${numbers.bpm} BPM)` : `${note}-note`;
    const kind = { dub: 'Dub echoes', tape: 'Tape echoes', 'ping-pong': 'Ping-pong repeats' }[d.kind] || 'Repeats';
    return {
        purpose: `${kind} at ${at} with ${feedback} % feedback, ${mix} % in the blend, cut above ${hz(d.highCut)} so they stay behind the dry sound${d.kind === 'dub' || d.kind === 'tape' ? ' and darken as they fade' : ''}.`,
        settings: [time, n('Feedback', feedback, '%'), n('Mix', mix, '%'), n('High Cut', d.highCut, 'Hz')],
    };
}

const DECAYS = { Room: 0.8, Plate: 1.6, Hall: 2.4, Chamber: 1.3, Spring: 1.5 };

function reverbStage(plan, { numbers }) {
    const s = plan.space;
    let type = s.type;
    if (!type) type = s.scale > 1.2 && plan.source.family !== 'drums' ? 'Hall' : plan.source.space.type;
    const scale = s.fixed ? 1 : s.scale;
    const decay = numbers.decaySeconds && !s.fixed && !s.forced ? clamp(numbers.decaySeconds, 0.2, 12)
        : clamp(round((s.decay ?? DECAYS[type]) * scale, 0.1), 0.3, s.shimmer ? 10 : 6);
    const mix = clamp(Math.round((s.mix ?? plan.source.space.mix * Math.sqrt(scale)) * s.amount), 4, 45);
    const vocal = plan.source.family === 'vocal' || plan.source.family === 'voice';
    const predelay = s.predelay ?? (type === 'Room' ? 10 : vocal ? 30 : 20);
    const settings = [t('Type', type), n('Decay', decay, 's'), n('Pre-Delay', predelay, 'ms'), n('Mix', mix, '%')];
    if (s.shimmer) settings.push(n('Shimmer', s.shimmer, '%'));
    const kind = type.toLowerCase();
    const why = s.shimmer ? `${s.why}, with its shimmer (an octave up, fed back into the tail) at ${s.shimmer} %; where the reverb has no shimmer, put an octave-up pitch shifter before it`
        : s.why || `places the ${plan.source.label} in a space${vocal && predelay >= 20 ? ' while the pre-delay keeps the words in front of it' : ''}`;
    return { purpose: `A ${kind} of ${decay} s with ${predelay ? `${predelay} ms` : 'no'} pre-delay, ${mix} % in the blend: ${why}.`, settings };
}

// Integrated loudness the request aims at, in LUFS, and the most the limiter may take.
function loudnessTarget(plan, numbers) {
    const said = (plan.loudness?.words || []).join(' ');
    const notSquashed = plan.keepDynamics || plan.softness < 0;
    let lufs = plan.source.loudness ?? -14;
    if (/streaming|spotify|apple|youtube|tidal|soundcloud/.test(said)) lufs = -14;
    else if (/club|as\s+loud\s+as\s+possible|competitive/.test(said)) lufs = -8;
    else if (/broadcast/.test(said)) lufs = -23;
    else if (/loud/.test(said) && plan.source.family !== 'voice') lufs = -10;
    if (numbers.lufs) lufs = -clamp(numbers.lufs, 5, 30);
    if (notSquashed) lufs = Math.min(lufs, -11);
    return { lufs, maxReduction: notSquashed ? 3 : lufs >= -9 ? 6 : 4, notSquashed };
}

function limiterStage(plan, { numbers }) {
    if (!plan.loudness && plan.source.family !== 'mix' && plan.source.family !== 'voice') {
        return {
            purpose: 'Catches the peaks the compressor lets through under a -1 dB ceiling; it should touch only the loudest moments.',
            settings: [n('Gain', 1, 'dB'), n('Ceiling', -1, 'dB'), n('Release', 100, 'ms')],
        };
    }
    const target = loudnessTarget(plan, numbers);
    // Input gain depends on the mix; this is a start to adjust while watching the meter.
    const gain = clamp(target.maxReduction - 1, 1, 4);
    return {
        loudness: { integratedLufs: target.lufs, truePeakDb: -1 },
        purpose: `Catches the peaks under a -1 dB true-peak ceiling. Raise the gain until it reads about ${target.lufs} LUFS integrated, `
            + `taking at most ${target.maxReduction} dB of gain reduction${target.notSquashed ? ' so it stays open, not squashed' : ''}.`,
        settings: [n('Gain', gain, 'dB'), n('Ceiling', -1, 'dB'), n('Release', 150, 'ms')],
    };
}

const CLEAN_GATES = {
    room: (g) => `An expander: ${-g.range} dB down in the pauses below ${g.threshold} dB, with a slow ${g.release} ms release, so the room's tail drops between phrases`,
    spill: (g) => `Closes between hits below ${g.threshold} dB, opening in ${g.attack} ms, so the spill from the other instruments drops away`,
    noise: (g) => `Closes below ${g.threshold} dB in the pauses so noise and hum drop ${-g.range} dB; set the threshold just above the noise`,
};

function gateStage(plan) {
    const role = plan.cleanGate?.role === 'asked' ? (plan.source.family === 'drums' ? 'spill' : 'noise') : plan.cleanGate?.role || 'noise';
    const g = plan.cleanGate?.settings || (role === 'spill' ? { threshold: -30, attack: 0.5, hold: 30, release: 80, range: -40 } : { threshold: -50, attack: 2, hold: 50, release: 150, range: -20 });
    return {
        purpose: `${CLEAN_GATES[role](g)}.`,
        settings: [n('Threshold', g.threshold, 'dB'), n('Attack', g.attack, 'ms'), n('Hold', g.hold, 'ms'), n('Release', g.release, 'ms'), n('Range', g.range, 'dB')],
    };
}

function spaceGateStage(plan) {
    const g = plan.spaceGate;
    return {
        purpose: `Gates the reverb: it opens on each hit above ${g.threshold} dB, holds ${g.hold} ms, then closes in ${g.release} ms, cutting the tail short for the gated sound.`,
        settings: [n('Threshold', g.threshold, 'dB'), n('Attack', g.attack, 'ms'), n('Hold', g.hold, 'ms'), n('Release', g.release, 'ms')],
    };
}

const WRITERS = {
    gate: gateStage, eq: eqStage, 'de-esser': deEsserStage, compression: compressionStage, saturation: saturationStage,
    modulation: modulationStage, delay: delayStage, reverb: reverbStage, 'space-gate': spaceGateStage, limiter: limiterStage,
};

// The stage's name in a sentence listing the chain.
const LABELS = {
    gate: 'gating', eq: 'EQ', 'de-esser': 'de-essing', compression: 'compression', saturation: 'saturation',
    modulation: 'modulation', delay: 'delay', reverb: 'reverb', 'space-gate': 'a gate on the reverb', limiter: 'limiting',
};

function writeStage(key, plan, context) {
    return WRITERS[key](plan, context);
}

module.exports = { writeStage, LABELS };
