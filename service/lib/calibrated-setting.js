'use strict';
// A chain's value for a control somebody calibrated: the position where the
// plug-in's own window showed that value, read back from the calibration.

const { baseOfUnit, positionOf } = require('../../web/plugin/calibration-core.js');

/** The plan's action for a numeric setting on a calibrated control, or null when the calibration cannot say. */
function curveAction(curve, setting) {
    if (!curve || typeof setting.value !== 'number' || !Number.isFinite(setting.value)) return null;
    const want = baseOfUnit(setting.unit);
    const have = baseOfUnit(curve.unit);
    if (want.unit !== have.unit) return null;
    const at = positionOf(curve.points, Number(((setting.value * want.factor) / have.factor).toPrecision(12)));
    if (!at) return null;
    const normalised = Number(at.position.toFixed(5));
    if (at.outside) {
        return { action: { op: 'set', normalised }, result: 'approximate', note: 'Beyond the values its calibration read; set to the nearest end.' };
    }
    return { action: { op: 'set', normalised }, result: 'set', note: 'Placed by its calibration.' };
}

module.exports = { curveAction };
