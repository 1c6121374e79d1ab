'use strict';
// Logic Pro's own plug-ins as far as their settings files go: each plug-in's
// folder name, the code and length of its settings files, and what setting n
// (float n after the 28-byte header) holds. Settings are [name, unit, min, max]
// or [name, [choices]] (the file holds the choice's index). `checked`: its
// presets were compared with what Logic shows. `aliases` names the plug-in's
// settings for a chain's control names (one or several settings each); `bands`
// says which settings an equaliser's bands use.

const OFF_ON = ['Off', 'On'];
const NOTES = ['1/32', '1/16', '1/16 T', '1/8', '1/8 T', '1/8 D', '1/4', '1/4 T', '1/4 D', '1/2', '1/1'];
const SLOPES = ['6 dB/Oct', '12 dB/Oct', '18 dB/Oct', '24 dB/Oct', '36 dB/Oct', '48 dB/Oct'];

function multipressorSettings() {
    const settings = [['Crossover 1', 'Hz', 20, 20000], ['Crossover 2', 'Hz', 20, 20000], ['Crossover 3', 'Hz', 20, 20000]];
    for (let band = 1; band <= 4; band++) {
        settings.push([`Band ${band} Threshold`, 'dB', -60, 0], [`Band ${band} Ratio`, ':1', 1, 30], [`Band ${band} Gain`, 'dB', -24, 24]);
    }
    settings.push(['Attack', 'ms', 0, 200], ['Release', 'ms', 1, 5000], ['Lookahead', 'ms', 0, 20], ['Output Gain', 'dB', -24, 24], ['Auto Gain', OFF_ON]);
    return settings;
}

const bands = (n) => [1, 2, 3, 4].slice(0, n).map((b) => `Band ${b}`);

const LOGIC_PLUGINS = [
    {
        name: 'Gain', code: 183, checked: true,
        settings: [['Phase Invert Left', OFF_ON], ['Phase Invert Right', OFF_ON], ['Swap Left/Right', OFF_ON],
            ['Mono', ['Off', 'Left', 'Right', 'Both']], ['Gain', 'dB', -30, 30], ['Mute', OFF_ON], ['Balance', '', -100, 100],
            ['Mono Bass', OFF_ON], ['Mono Bass Frequency', 'Hz', 20, 500]],
        aliases: { Output: ['Gain'] },
    },
    {
        name: 'Channel EQ', code: 1092, checked: true,
        settings: [['Low Cut Frequency', 'Hz', 10, 20000], ['Low Cut Slope', SLOPES], ['Low Shelf Frequency', 'Hz', 10, 20000],
            ['Low Shelf Gain', 'dB', -24, 24], ['Low Shelf Q', '', 0.1, 2], ['Low Mid Frequency', 'Hz', 10, 20000], ['Low Mid Gain', 'dB', -24, 24],
            ['Low Mid Q', '', 0.1, 100], ['High Mid Frequency', 'Hz', 10, 20000], ['High Mid Gain', 'dB', -24, 24], ['High Mid Q', '', 0.1, 100],
            ['High Shelf Frequency', 'Hz', 10, 20000], ['High Shelf Gain', 'dB', -24, 24], ['High Cut Frequency', 'Hz', 10, 20000],
            ['Gain', 'dB', -24, 24], ['Analyzer', OFF_ON]],
        bands: {
            lowCut: { Frequency: 'Low Cut Frequency' },
            highCut: { Frequency: 'High Cut Frequency' },
            lowShelf: { Gain: 'Low Shelf Gain', Frequency: 'Low Shelf Frequency', Q: 'Low Shelf Q' },
            highShelf: { Gain: 'High Shelf Gain', Frequency: 'High Shelf Frequency' },
            bells: [{ Gain: 'Low Mid Gain', Frequency: 'Low Mid Frequency', Q: 'Low Mid Q' }, { Gain: 'High Mid Gain', Frequency: 'High Mid Frequency', Q: 'High Mid Q' }],
        },
        aliases: { Output: ['Gain'], 'Master Gain': ['Gain'] },
    },
    {
        name: 'Compressor', code: 1026, checked: true,
        settings: [['Threshold', 'dB', -50, 0], ['Ratio', ':1', 1, 30], ['Attack', 'ms', 0, 200], ['Release', 'ms', 5, 5000], ['Knee', '', 0, 1],
            ['Make Up', 'dB', -20, 50],
            ['Circuit Type', ['Platinum Digital', 'Studio VCA', 'Studio FET', 'Classic VCA', 'Vintage VCA', 'Vintage FET', 'Vintage Opto']],
            ['Auto Gain', ['Off', '0 dB', '-12 dB']], ['Mix', '%', 0, 100], ['Limiter', OFF_ON], ['Limiter Threshold', 'dB', -20, 0]],
        aliases: { 'Makeup Gain': ['Make Up'], Makeup: ['Make Up'], Type: ['Circuit Type'], Output: ['Make Up'] },
    },
    {
        name: 'Limiter', code: 1034, checked: true,
        settings: [['Gain', 'dB', 0, 20], ['Release', 'ms', 0.01, 1000], ['Output Level', 'dB', -20, 0], ['Lookahead', 'ms', 0, 10],
            ['Mode', ['Legacy', 'Precision']], ['Softknee', OFF_ON]],
        aliases: { Ceiling: ['Output Level'] },
    },
    {
        name: 'Noise Gate', code: 1040, checked: true,
        settings: [['Threshold', 'dB', -100, 0], ['Reduction', 'dB', -100, 0], ['Attack', 'ms', 0, 200], ['Hold', 'ms', 0, 500],
            ['Release', 'ms', 2, 2000], ['Hysteresis', 'dB', -20, 0]],
        aliases: { Range: ['Reduction'] },
    },
    {
        name: 'Stereo Delay', code: 1212, checked: true,
        settings: [['Left Note', NOTES], ['Right Note', NOTES], ['Left Feedback', '%', 0, 100], ['Right Feedback', '%', 0, 100],
            ['Low Cut', 'Hz', 10, 20000], ['High Cut', 'Hz', 10, 20000], ['Left Mix', 'dB', -100, 0], ['Right Mix', 'dB', -100, 0], ['Dry', 'dB', -100, 0]],
        aliases: { Time: ['Left Note', 'Right Note'], Feedback: ['Left Feedback', 'Right Feedback'], Mix: ['Left Mix', 'Right Mix'] },
    },
    {
        name: 'ChromaVerb', code: 1302, checked: true,
        settings: [['Room', ['Room', 'Chamber', 'Concert Hall', 'Synth Hall', 'Theater', 'Dense Room', 'Smooth Space', 'Airy', 'Digital', 'Strange Room', 'Vocal Hall']],
            ['Predelay', 'ms', 0, 500], ['Decay', 's', 0.1, 100], ['Size', '%', 0, 100], ['Density', '%', 0, 100], ['Distance', '%', 0, 100],
            ['Wet', '%', 0, 100], ['Dry', '%', 0, 100]],
        aliases: { Type: ['Room'], Mix: ['Wet'] },
    },
    {
        name: 'Sample Delay', code: 1220, checked: false,
        settings: [['Left Delay', 'samples', 0, 10000], ['Right Delay', 'samples', 0, 10000], ['Link', OFF_ON]],
        aliases: { Time: ['Left Delay', 'Right Delay'] },
    },
    {
        name: 'Vintage Console EQ', code: 1110, checked: false,
        settings: [['Gain', 'dB', -24, 24], ['Low Shelf Frequency', ['35 Hz', '60 Hz', '110 Hz', '220 Hz']], ['Low Shelf Gain', 'dB', -16, 16],
            ['Mid Frequency', ['360 Hz', '700 Hz', '1.6 kHz', '3.2 kHz', '4.8 kHz', '7.2 kHz']], ['Mid Gain', 'dB', -18, 18], ['High Shelf Gain', 'dB', -16, 16]],
        bands: {
            lowShelf: { Gain: 'Low Shelf Gain', Frequency: 'Low Shelf Frequency' },
            highShelf: { Gain: 'High Shelf Gain' },
            bells: [{ Gain: 'Mid Gain', Frequency: 'Mid Frequency' }],
        },
        aliases: { Output: ['Gain'] },
    },
    {
        name: 'Single Band EQ', code: 1096, checked: false,
        settings: [['Band Type', ['Low Cut', 'Low', 'LowShlf', 'Bell', 'Notch', 'HiShlf', 'High', 'HighCut']], ['Frequency', 'Hz', 20, 20000],
            ['Gain', 'dB', -24, 24], ['Q', '', 0.1, 10], ['Slope', ['6 dB/Oct', '12 dB/Oct', '24 dB/Oct', '48 dB/Oct']]],
        bands: { bells: [{ Gain: 'Gain', Frequency: 'Frequency', Q: 'Q', set: { 'Band Type': 'Bell' } }] },
    },
    {
        name: 'Tape Delay', code: 1216, checked: false,
        settings: [['Delay Time', 'ms', 10, 2000], ['Sync', OFF_ON], ['Feedback', '%', 0, 100], ['Low Cut', 'Hz', 20, 2000], ['High Cut', 'Hz', 200, 20000],
            ['Flutter Intensity', '%', 0, 100], ['Smooth', '%', 0, 100], ['Dry', 'dB', -100, 0], ['Wet', 'dB', -100, 0], ['Spread', '%', 0, 100]],
        aliases: { Time: ['Delay Time'], Mix: ['Wet'] },
    },
    {
        name: 'Multipressor', code: 1030, checked: false,
        settings: multipressorSettings(),
        aliases: {
            Threshold: bands(4).map((b) => `${b} Threshold`), Ratio: bands(4).map((b) => `${b} Ratio`),
            'Makeup Gain': ['Output Gain'], Output: ['Output Gain'],
        },
    },
].map((p) => Object.freeze({ ...p, size: 28 + 4 * p.settings.length }));

module.exports = { LOGIC_PLUGINS };
