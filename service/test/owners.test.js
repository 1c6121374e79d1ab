'use strict';
// The owner role (who keeps the shared catalogue lists) comes only from the
// owners setting or the owner command, never from signing up or the demo account.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { startService, makeClient, signedInClient, newData, dropData, STORE, DEFAULTS } = require('./helpers');

const SERVER = path.join(__dirname, '..', 'server.js');
const dataArgs = (svc) => (svc.data.store === 'sqlite' ? ['--data', svc.data.dataFile] : ['--database', svc.data.databaseUrl]);
const ownerRun = (data, args) => spawnSync(process.execPath, [SERVER, 'owner', ...args, ...dataArgs({ data })], { encoding: 'utf8', env: { PATH: process.env.PATH, HOME: data.dir } });

describe('the owner role', () => {
    let svc;
    before(async () => {
        svc = await startService({ keepData: true });
        assert.equal((await makeClient(svc.url).auth.signUp({ email: 'keeper@tarvel.local', password: 'keeper-password' })).error, null);
        await svc.stop();
    });
    after(() => dropData(svc.data));

    const owner = (args) => ownerRun(svc.data, args);
    const whoami = async (url, email, password) => {
        const { client } = await signedInClient(url, email, password);
        return (await client.functions.invoke('rack-plan', { body: { action: 'whoami' } })).data.owner;
    };

    it('is given, listed and taken by the command', () => {
        const table = [
            [['list'], 0, ''],
            [['add', 'Keeper@tarvel.local'], 0, 'keeper@tarvel.local now holds the owner role\n'],
            [['list'], 0, 'keeper@tarvel.local\n'],
            [['add', 'nobody@tarvel.local'], 1, ''],
            [['remove', 'keeper@tarvel.local'], 0, 'keeper@tarvel.local no longer holds the owner role\n'],
            [['list'], 0, ''],
        ];
        for (const [args, status, out] of table) {
            const run = owner(args);
            assert.equal(run.status, status, `${args.join(' ')}: ${run.stderr}`);
            assert.equal(run.stdout, out, args.join(' '));
        }
        assert.match(owner(['add', 'nobody@tarvel.local']).stderr, /no account has the address nobody@tarvel\.local/);
    });

    it('is given by the setting to accounts that exist, and says which do not', async () => {
        assert.equal(owner(['add', 'keeper@tarvel.local']).status, 0);
        const again = await startService({ reuse: svc, env: { TARVEL_SERVICE_OWNERS: `${DEFAULTS.demoEmail}, ghost@tarvel.local` } });
        try {
            assert.equal(await whoami(again.url, DEFAULTS.demoEmail, DEFAULTS.demoPassword), true);
            assert.equal(await whoami(again.url, 'keeper@tarvel.local', 'keeper-password'), true);
            assert.match(again.output(), /ghost@tarvel\.local is named an owner but has no account/);
            // Signing up as the address named does not make an owner.
            assert.equal((await makeClient(again.url).auth.signUp({ email: 'ghost@tarvel.local', password: 'ghost-password' })).error, null);
            assert.equal(await whoami(again.url, 'ghost@tarvel.local', 'ghost-password'), false);
        } finally {
            await again.stop();
        }
    });

    it('says which demo account it made when the command is the first to open the data, and only then', async () => {
        const data = await newData(STORE);
        try {
            const first = ownerRun(data, ['add', DEFAULTS.demoEmail]);
            assert.equal(first.status, 0, first.stderr);
            assert.match(first.stderr, /made the demo account demo@tarvel\.local with the password "tarvel-demo"/);
            assert.equal(first.stdout, 'demo@tarvel.local now holds the owner role\n');
            const second = ownerRun(data, ['list']);
            assert.equal(second.stdout, 'demo@tarvel.local\n');
            assert.doesNotMatch(second.stderr, /made the demo account/);
        } finally {
            await dropData(data);
        }
    });
});
