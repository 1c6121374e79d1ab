'use strict';
// What producers teach the service about a plug-in's controls with the page's
// check: names for the positions of a switch that reports bare numbers, and
// calibrations of controls that report only 0 to 1. Both are kept with the
// other teachings ("names" and "curve"), shared by the owner role, and reach
// every control of the same job: a naming of "Filter 1 Shape" names "Filter 2
// Shape" with as many positions, a calibration of one "Decay" every "Decay"
// that shows no unit. Also the machine-drafted map of a plug-in ("draft").

const { HttpError } = require('./http');
const { paramKey, readName } = require('./rack-plan');
const { isCalibrated, namedAs } = require('../../web/plugin/check-core.js');
const { readingsProblem, baseOfUnit, CALIBRATION_UNITS } = require('../../web/plugin/calibration-core.js');

const NAME_MAX = 200;
const MAX_POSITIONS = 64;
const fail = (status, error) => new HttpError(status, { error });

const paramOf = (param) => ({ identifier: param.identifier || '', displayName: param.displayName || '' });
// A naming the check made: the names in the order of the switch's positions.
const isOrdered = (value) => Boolean(value) && Array.isArray(value.points) && typeof value.param === 'object';

/** Names for every position of a switch, in order: each given, none twice. */
function namingOf(param, names) {
    if (names.length < 2) throw fail(400, '"names" must hold a name for each of a switch\'s positions, two at least.');
    if (names.length > MAX_POSITIONS) throw fail(400, `Name at most ${MAX_POSITIONS} positions of a control.`);
    const points = names.map((n) => (typeof n === 'string' ? n.trim() : ''));
    const empty = points.findIndex((n) => !n);
    if (empty >= 0) throw fail(400, `Every position needs a name: position ${empty + 1} has none.`);
    const long = points.find((n) => n.length > NAME_MAX);
    if (long) throw fail(400, `A name may have at most ${NAME_MAX} characters.`);
    const seen = new Map();
    for (const n of points) {
        const folded = n.toLowerCase();
        if (seen.has(folded)) throw fail(400, `Two positions cannot share a name: "${n}" is given twice.`);
        seen.set(folded, n);
    }
    return { param: paramOf(param), points };
}

/** A calibration as kept: the control, the unit of its readings and the readings [[position, value]]. */
function calibrationOf(param, unit, points) {
    const known = CALIBRATION_UNITS.map(([value]) => value);
    if (typeof unit !== 'string' || !known.includes(unit)) {
        throw fail(400, `"unit" must be one of ${known.map((u) => `"${u}"`).join(', ')}.`);
    }
    if (!Array.isArray(points) || points.length > MAX_POSITIONS) throw fail(400, '"points" must be a list of [position, value] readings.');
    const problem = readingsProblem(points);
    if (problem) throw fail(400, problem);
    return { param: paramOf(param), unit, points: points.map(([p, v]) => [p, v]) };
}

const orderedList = (taught) => ({
    names: Object.entries(taught.names).filter(([, v]) => isOrdered(v))
        .map(([paramId, v]) => ({ paramId, param: v.param.displayName || paramId, count: v.points.length, points: v.points })),
    curves: Object.entries(taught.curve).map(([paramId, c]) => ({ paramId, param: c.param.displayName || paramId, unit: c.unit, points: c.points })),
});
// Names the rack page's settings table gave: {text the plug-in shows: name}, by the control's key.
const shownNames = (taught) => Object.fromEntries(Object.entries(taught.names).filter(([, v]) => !isOrdered(v)));

/** The map information the page shows beside a plug-in's controls. */
function mapInfo(taught, user) {
    const { names, curves } = orderedList(taught);
    const aliases = Object.entries(taught.alias).map(([control, p]) => ({ control, param: p.displayName || p.identifier, paramId: p.identifier }));
    return {
        ok: true, curves, names, aliases, positionNames: shownNames(taught), spots: Object.values(taught.spot),
        draft: taught.draft.map || null, owner: Boolean(user.owner),
    };
}

/**
 * What planning one slot needs of what was taught: names as {shown text: name}
 * and calibrations, both by the control's key, for every control they reach.
 */
function forSlot(params, taught) {
    const { names, curves } = orderedList(taught);
    const shown = shownNames(taught);
    const curvesByKey = {};
    for (const p of Array.isArray(params) ? params : []) {
        if (!p || typeof p !== 'object') continue;
        const key = paramKey(p);
        if (!key) continue;
        const strings = Array.isArray(p.valueStrings) ? p.valueStrings : [];
        const named = shown[key] ? null : namedAs(names, p);
        if (named) shown[key] = Object.fromEntries(strings.map((s, i) => [s, named.names[i]]));
        const curve = isCalibrated(curves, p);
        if (curve) curvesByKey[key] = { ...curve, base: baseOfUnit(curve.unit) };
    }
    return { aliases: taught.alias, spots: taught.spot, names: shown, curves: curvesByKey };
}

// What a chain names on plug-ins: the kinds of thing a setting asks for.
const CHAIN_WORDS = new Set(['freq', 'gain', 'q', 'thresh', 'attack', 'release', 'ratio', 'mix', 'output', 'input', 'feedback',
    'time', 'decay', 'size', 'ceiling', 'drive', 'makeup', 'predelay', 'highpass', 'lowpass', 'highshelf', 'lowshelf', 'type', 'mode', 'enable']);

/** The service's own map of a plug-in, drafted from its control list. */
function draftOf(params) {
    const controls = (Array.isArray(params) ? params : []).filter((p) => p && typeof p === 'object' && !p.isBypass && (p.displayName || p.identifier));
    if (!controls.length) return { status: 'failed', note: 'The plugin published no controls to draft a map from.' };
    const read = controls.filter((p) => [...readName(p.displayName || p.identifier).words].some((w) => CHAIN_WORDS.has(w)));
    return { status: 'done', note: `${read.length} of ${controls.length} controls read as something a chain sets` };
}

module.exports = { namingOf, calibrationOf, mapInfo, forSlot, draftOf };
