'use strict';
// Which plug-in does a stage: chosen by what a plug-in is, never by a word in
// its name. What it is comes from the catalogue's effect kind, then, for
// Logic's own effects, their known kinds, then the class a scanned plug-in
// declares (LV2 and VST3 categories such as "EQ", "Compressor", "Reverb").

// The page's key for a plug-in: maker|name, lower case, letters and digits only.
function pluginKey(p) {
    return `${p && p.manufacturer ? p.manufacturer : ''}|${p && p.name ? p.name : ''}`.toLowerCase().replace(/[^a-z0-9|]/g, '');
}

// Logic's own effects and the one each stage stands in with when the producer has nothing that fits.
const LOGIC_KINDS = {
    'Channel EQ': 'eq', 'Linear Phase EQ': 'eq', 'Vintage Console EQ': 'eq', 'Vintage Tube EQ': 'eq', 'Vintage Graphic EQ': 'eq', 'Single Band EQ': 'eq',
    Compressor: 'compression', Multipressor: 'compression', 'DeEsser 2': 'de-esser', 'Noise Gate': 'gate', Expander: 'gate',
    'Adaptive Limiter': 'limiter', Limiter: 'limiter',
    Overdrive: 'saturation', Distortion: 'saturation', 'Distortion II': 'saturation', 'Clip Distortion': 'saturation', 'Phat FX': 'saturation',
    Chorus: 'modulation', Ensemble: 'modulation', Flanger: 'modulation', Microphaser: 'modulation', Phaser: 'modulation',
    'Stereo Delay': 'delay', 'Tape Delay': 'delay', 'Delay Designer': 'delay', Echo: 'delay',
    ChromaVerb: 'reverb', 'Space Designer': 'reverb', SilverVerb: 'reverb', PlatinumVerb: 'reverb', EnVerb: 'reverb',
};
const LOGIC_MAKERS = /^(logic pro|apple)$/i;

const STOCK = {
    gate: 'Noise Gate', eq: 'Channel EQ', 'de-esser': 'DeEsser 2', compression: 'Compressor',
    saturation: 'Phat FX', distortion: 'Overdrive', modulation: 'Chorus', delay: 'Stereo Delay', reverb: 'ChromaVerb', limiter: 'Adaptive Limiter',
};

// A declared class to a stage kind. Order matters: "Limiter" before "Dynamics".
const CATEGORY_KINDS = [
    [/\bde-?ess/i, 'de-esser'],
    [/\blimit/i, 'limiter'],
    [/\b(gate|expander)/i, 'gate'],
    [/\bcompress|\bdynamics\b/i, 'compression'],
    [/\b(eq|equali[sz]er|parametric|filter)\b/i, 'eq'],
    [/\breverb/i, 'reverb'],
    [/\b(delay|echo)\b/i, 'delay'],
    [/\b(chorus|flanger|phaser|modulat)/i, 'modulation'],
    [/\b(distortion|waveshaper|saturat|amp\s*simulator)/i, 'saturation'],
];

class PluginKinds {
    // catalog: rows of the service's "plugins" table ({scan_names, effect}).
    constructor(catalog = []) {
        this.byKey = new Map();
        for (const row of catalog) {
            if (!row || typeof row.effect !== 'string') continue;
            for (const scan of Array.isArray(row.scan_names) ? row.scan_names : []) {
                const [maker, ...name] = String(scan).split('|');
                this.byKey.set(pluginKey({ manufacturer: maker, name: name.join('|') }), row.effect);
            }
        }
    }

    kindOf(p) {
        const known = this.byKey.get(pluginKey(p));
        if (known) return known;
        if (LOGIC_MAKERS.test(p.manufacturer || '') && Object.prototype.hasOwnProperty.call(LOGIC_KINDS, p.name)) return LOGIC_KINDS[p.name];
        const declared = String(p.category || '');
        for (const [re, kind] of CATEGORY_KINDS) if (re.test(declared)) return kind;
        return null;
    }
}

// Settings name generic controls; where the plug-in's own controls are known,
// each setting takes the name of the one control it clearly means.
const CONTROL_ALIASES = [
    ['Threshold', /\bthresh/i], ['Ratio', /\bratio\b/i], ['Attack', /\battack\b/i], ['Release', /\brelease\b/i],
    ['Makeup Gain', /\bmake-?up\b/i], ['Drive', /\bdrive\b/i], ['Mix', /\b(mix|dry\s*\/\s*wet|wet\s*\/\s*dry|blend)\b/i],
    ['Decay', /\b(decay|rt60|reverb\s+time)\b/i], ['Pre-Delay', /\bpre-?delay\b/i], ['Feedback', /\bfeedback\b/i],
    ['Rate', /\b(rate|speed)\b/i], ['Depth', /\bdepth\b/i], ['Ceiling', /\bceiling\b/i], ['Hold', /\bhold\b/i],
];

function controlName(c) {
    if (!c || typeof c !== 'object') return null;
    const name = c.name ?? c.displayName ?? c.label;
    return typeof name === 'string' && name.trim() ? name.trim() : null;
}

function nameControls(settings, controls) {
    const names = (Array.isArray(controls) ? controls : []).map(controlName).filter(Boolean);
    if (!names.length) return settings;
    return settings.map((s) => {
        const alias = CONTROL_ALIASES.find(([generic]) => generic === s.control);
        if (!alias) return s;
        const matches = names.filter((n) => alias[1].test(n));
        return matches.length === 1 ? { ...s, control: matches[0] } : s;
    });
}

module.exports = { pluginKey, PluginKinds, STOCK, LOGIC_KINDS, nameControls };
