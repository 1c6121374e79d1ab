'use strict';
// The site's settings that the pages read: which exist, their defaults, and
// what each may hold. The store keeps only the ones an owner changed.

const SITE_SETTINGS = Object.freeze({
    // Whether the plug-in's LOGIC PLUGS tab may show (to owners only, always).
    midiTab: Object.freeze({ initial: false, accepts: (v) => typeof v === 'boolean', says: 'true or false' }),
    // Who sees a rack slot's controls.
    rackControls: Object.freeze({
        initial: 'owners', accepts: (v) => ['owners', 'everyone', 'nobody'].includes(v), says: '"owners", "everyone" or "nobody"',
    }),
});

const known = (key) => Object.prototype.hasOwnProperty.call(SITE_SETTINGS, key);

// Every setting, the stored value over the default; stored keys no longer known are left out.
function withDefaults(stored) {
    const out = {};
    for (const [key, setting] of Object.entries(SITE_SETTINGS)) {
        out[key] = known(key) && Object.prototype.hasOwnProperty.call(stored, key) && setting.accepts(stored[key]) ? stored[key] : setting.initial;
    }
    return out;
}

// The changes asked for, checked: [[key, value]], or an error sentence.
function checkChanges(changes) {
    if (!changes || typeof changes !== 'object' || Array.isArray(changes)) return { error: '"set" must be an object of site settings.' };
    const entries = Object.entries(changes);
    if (!entries.length) return { error: 'Say which site setting to change.' };
    for (const [key, value] of entries) {
        if (!known(key)) return { error: `There is no site setting "${key.slice(0, 40)}"; there are ${Object.keys(SITE_SETTINGS).join(', ')}.` };
        if (!SITE_SETTINGS[key].accepts(value)) return { error: `The site setting ${key} is ${SITE_SETTINGS[key].says}.` };
    }
    return { entries };
}

module.exports = { SITE_SETTINGS, withDefaults, checkChanges };
