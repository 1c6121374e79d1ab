'use strict';
// The plug-in catalogue a fresh data file starts with: effects this machine
// really has (the Debian LV2/VST3 packages) under the maker|name pairs a scan
// reports, so the page's "supported" filter has something true to match.

const maker = (m) => (name, id, extra = {}) => ({
    id, name, manufacturer: m, scan_names: [`${m}|${name}`], supported: true, ...extra,
});

const zam = maker('Damien Zammit');
const x42 = maker('Robin Gareus');
// LSP's LV2 plug-ins name their maker "LSP LV2" in a scan; the author's name is kept too.
const lsp = (name, id, extra) => {
    const row = maker('LSP LV2')(name, id, extra);
    return { ...row, scan_names: [...row.scan_names, `Vladimir Sadovnikov|${name}`] };
};
const ardour = maker('Ardour Community');

const CATALOG = Object.freeze([
    zam('ZamComp', 'zam-comp', { effect: 'compression' }),
    zam('ZamCompX2', 'zam-comp-x2', { effect: 'compression' }),
    zam('ZamEQ2', 'zam-eq2', { effect: 'eq' }),
    zam('ZamGEQ31', 'zam-geq31', { effect: 'eq' }),
    zam('ZamVerb', 'zam-verb', { effect: 'reverb' }),
    zam('ZamDelay', 'zam-delay', { effect: 'delay' }),
    zam('ZamTube', 'zam-tube', { effect: 'saturation' }),
    zam('ZaMaximX2', 'zam-maxim-x2', { effect: 'limiter' }),
    zam('ZamGate', 'zam-gate', { effect: 'gate' }),
    x42('x42-eq - Parametric Equalizer Stereo', 'x42-fil4-stereo', { effect: 'eq' }),
    x42('x42-comp - Dynamic Compressor Stereo', 'x42-darc-stereo', { effect: 'compression' }),
    x42('x42-dpl - Digital Peak Limiter Stereo', 'x42-dpl-stereo', { effect: 'limiter' }),
    lsp('LSP Compressor Stereo', 'lsp-comp-stereo', { effect: 'compression' }),
    lsp('LSP Parametric Equalizer x16 Stereo', 'lsp-para-eq-x16-stereo', { effect: 'eq' }),
    lsp('LSP Limiter Stereo', 'lsp-limiter-stereo', { effect: 'limiter' }),
    lsp('LSP Gate Stereo', 'lsp-gate-stereo', { effect: 'gate' }),
    lsp('LSP Slapback Delay Stereo', 'lsp-slap-delay-stereo', { effect: 'delay' }),
    ardour('ACE Reverb', 'ace-reverb', { effect: 'reverb' }),
    // Known but not yet checked: it must not count as supported.
    zam('ZamGrains', 'zam-grains', { effect: 'granular', supported: false }),
]);

module.exports = { CATALOG };
