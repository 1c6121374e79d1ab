'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { buildChain } = require('../lib/chain-rules');

const effects = (chain) => chain.chain.map((s) => s.effect);
const setting = (chain, effect, control) => chain.chain.find((s) => s.effect === effect).settings.find((s) => s.control === control);

describe('building a chain from a question', () => {
    const cases = [
        { question: 'Warm vocal', effects: ['eq', 'compression', 'saturation'] },
        { question: 'Punchy drums, no reverb please', effects: ['eq', 'compression'] },
        { question: 'A big hall reverb on the piano', effects: ['eq', 'reverb'] },
        { question: 'Master this mix and make it loud', effects: ['eq', 'compression', 'limiter'] },
        { question: 'De-ess the singer and add a slapback delay', effects: ['eq', 'de-esser', 'compression', 'delay'] },
        { question: 'Keep the vocal dry but clear', effects: ['eq', 'compression'] },
        { question: 'Something nice', effects: ['eq', 'compression'] },
        { question: 'Noisy guitar with chorus and a plate', effects: ['gate', 'eq', 'modulation', 'reverb'] },
    ];
    for (const c of cases) {
        it(`"${c.question}" gives ${c.effects.join(', ')}`, () => {
            const chain = buildChain({ question: c.question });
            assert.deepEqual(effects(chain), c.effects);
            assert.deepEqual(chain.chain.map((s) => s.step), c.effects.map((_, i) => i + 1));
        });
    }

    it('lets adjectives move the settings the right way', () => {
        const ratio = (q) => setting(buildChain({ question: q }), 'compression', 'Ratio').value;
        assert.ok(ratio('gentle vocal compression') < ratio('vocal compression'));
        assert.ok(ratio('vocal compression') < ratio('heavy vocal compression'));
        assert.deepEqual(setting(buildChain({ question: 'slapback delay' }), 'delay', 'Time'), { control: 'Time', value: 90, unit: 'ms' });
        assert.equal(setting(buildChain({ question: 'big reverb' }), 'reverb', 'Type').text, 'Hall');
        assert.ok(setting(buildChain({ question: 'bright vocal' }), 'eq', 'High Shelf Gain').value > 0);
        assert.ok(setting(buildChain({ question: 'dark vocal' }), 'eq', 'High Shelf Gain').value < 0);
    });

    describe('choosing plug-ins', () => {
        const installed = [
            { name: 'LSP Compressor Stereo', manufacturer: 'Vladimir Sadovnikov' },
            { name: 'ZamComp', manufacturer: 'Damien Zammit' },
            { name: 'ZamEQ2', manufacturer: 'Damien Zammit' },
        ];
        const pluginFor = (chain, effect) => chain.chain.find((s) => s.effect === effect).plugin;

        it('takes what the rack holds before what is installed, and says so', () => {
            const chain = buildChain({ question: 'vocal', installed, rack: { plugins: [{ name: 'ZamComp', manufacturer: 'Damien Zammit' }] } });
            assert.equal(pluginFor(chain, 'compression'), 'ZamComp');
            assert.equal(pluginFor(chain, 'eq'), 'ZamEQ2');
            assert.match(chain.summary, /rack already holds ZamComp/);
        });

        it('never takes a switched-off plug-in, matching maker and name loosely', () => {
            const disabled = [{ name: 'lsp compressor stereo', manufacturer: 'VLADIMIR SADOVNIKOV' }];
            const chain = buildChain({ question: 'vocal', installed, disabled });
            assert.equal(pluginFor(chain, 'compression'), 'ZamComp');
            const none = buildChain({ question: 'vocal', installed: installed.slice(0, 1), disabled, rack: { plugins: installed.slice(0, 1) } });
            assert.equal(none.chain.find((s) => s.effect === 'compression').from, 'stock');
            assert.match(none.summary, /switched off/);
        });

        it('names a stock plug-in where none of the producer\'s fits', () => {
            const chain = buildChain({ question: 'reverb', installed });
            const reverb = chain.chain.find((s) => s.effect === 'reverb');
            assert.equal(reverb.from, 'stock');
            assert.match(chain.summary, new RegExp(`${reverb.plugin} stands in`));
        });

        it('ignores malformed entries in what it is sent', () => {
            const chain = buildChain({ question: 'vocal', installed: [null, 5, { name: '' }, { manufacturer: 'x' }, ...installed], rack: { plugins: 'none' } });
            assert.equal(pluginFor(chain, 'eq'), 'ZamEQ2');
        });
    });
});
