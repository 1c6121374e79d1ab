'use strict';
// The site's settings: everyone reads them (each with its default until an
// owner changes it), only the owner role changes them, and a change lasts.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startService, makeClient, signedInClient, signedUpClient, DEFAULTS } = require('./helpers');

const OWNER = { email: 'keeper@tarvel.local', password: 'keeper-password' };

describe('site settings', () => {
    let svc;
    let owner;
    let demo;
    before(async () => {
        svc = await startService({ keepData: true });
        await signedUpClient(svc.url, OWNER.email, OWNER.password);
        await svc.stop();
        svc = await startService({ reuse: svc, env: { TARVEL_SERVICE_OWNERS: OWNER.email } });
        owner = await signedInClient(svc.url, OWNER.email, OWNER.password);
        demo = await signedInClient(svc.url, DEFAULTS.demoEmail, DEFAULTS.demoPassword);
    });
    after(async () => {
        await svc.stop();
        const { dropData } = require('./helpers');
        await dropData(svc.data);
    });

    const read = async (client) => {
        const { data, error } = await client.from('site_settings').select('key,value');
        assert.equal(error, null);
        return Object.fromEntries(data.map((row) => [row.key, row.value]));
    };
    const site = (client, body) => client.functions.invoke('rack-plan', { body: { action: 'site', ...body } });

    it('are read by anyone, signed in or not, with their defaults', async () => {
        const defaults = { midiTab: false, rackControls: 'owners' };
        assert.deepEqual(await read(makeClient(svc.url)), defaults);
        assert.deepEqual(await read(demo.client), defaults);
        assert.deepEqual((await site(demo.client, {})).data, { ok: true, settings: defaults });
    });

    it('are changed by an owner, and the change shows to everyone at once', async () => {
        const { data, error } = await site(owner.client, { set: { midiTab: true } });
        assert.equal(error, null);
        assert.deepEqual(data, { ok: true, settings: { midiTab: true, rackControls: 'owners' } });
        assert.deepEqual(await read(makeClient(svc.url)), { midiTab: true, rackControls: 'owners' });
        const one = await makeClient(svc.url).from('site_settings').select('value').eq('key', 'midiTab');
        assert.deepEqual(one.data, [{ value: true }]);
    });

    it('are refused to an ordinary account and to anonymous callers, and nothing changes', async () => {
        const refused = await site(demo.client, { set: { midiTab: false } });
        assert.equal(refused.error.context.status, 403);
        assert.deepEqual(await refused.error.context.json(), { error: 'Only an owner can change the site\'s settings.' });
        const anonymous = await site(makeClient(svc.url), { set: { midiTab: false } });
        assert.equal(anonymous.error.context.status, 401);
        assert.equal((await read(demo.client)).midiTab, true);
        // The table is read-only through the REST API, whoever asks.
        const { error } = await owner.client.from('site_settings').insert({ key: 'midiTab', value: false });
        assert.equal(error.code, 'PGRST117');
    });

    it('take only known settings with values they accept, and a refused change keeps every part out', async () => {
        const table = [
            [{ set: { midiTab: 'yes' } }, 'The site setting midiTab is true or false.'],
            [{ set: { rackControls: 'admins' } }, 'The site setting rackControls is "owners", "everyone" or "nobody".'],
            [{ set: { rackControls: 'everyone', shell: 'rm -rf /' } }, 'There is no site setting "shell"; there are midiTab, rackControls.'],
            [{ set: {} }, 'Say which site setting to change.'],
            [{ set: [true] }, '"set" must be an object of site settings.'],
            [{ set: null }, '"set" must be an object of site settings.'],
        ];
        for (const [body, sentence] of table) {
            const { error } = await site(owner.client, body);
            assert.equal(error.context.status, 400, JSON.stringify(body));
            assert.deepEqual(await error.context.json(), { error: sentence }, JSON.stringify(body));
        }
        assert.deepEqual(await read(demo.client), { midiTab: true, rackControls: 'owners' });
    });

    it('last past a restart', async () => {
        assert.equal((await site(owner.client, { set: { rackControls: 'everyone' } })).error, null);
        await svc.stop();
        svc = await startService({ reuse: svc });
        assert.deepEqual(await read(makeClient(svc.url)), { midiTab: true, rackControls: 'everyone' });
    });
});
