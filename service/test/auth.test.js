'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startService, makeClient, signedInClient, ANON_KEY, DEFAULTS } = require('./helpers');

const DEMO_PASSWORD = 'a-demo-password-for-tests';

describe('sign-in through the client library', () => {
    let svc;
    // The page of the reset link lives on a configured origin; any other goes to the service's own site.
    before(async () => { svc = await startService({ env: { TARVEL_DEMO_PASSWORD: DEMO_PASSWORD, TARVEL_SERVICE_ORIGINS: 'http://127.0.0.1:9' } }); });
    after(() => svc.stop());

    it('signs the demo account in with the password from the setting', async () => {
        const client = makeClient(svc.url);
        const { data, error } = await client.auth.signInWithPassword({ email: DEFAULTS.demoEmail, password: DEMO_PASSWORD });
        assert.equal(error, null);
        assert.equal(data.user.email, DEFAULTS.demoEmail);
        assert.ok(data.session.access_token.split('.').length === 3);
        assert.ok(data.session.expires_at > Date.now() / 1000);
        const { data: got, error: userError } = await client.auth.getUser();
        assert.equal(userError, null);
        assert.equal(got.user.id, data.user.id);
    });

    const refused = [
        { name: 'a wrong password', email: DEFAULTS.demoEmail, password: 'not-it' },
        { name: 'the default password once the setting replaced it', email: DEFAULTS.demoEmail, password: DEFAULTS.demoPassword },
        { name: 'an unknown e-mail', email: 'nobody@tarvel.local', password: DEMO_PASSWORD },
        { name: 'an empty password', email: DEFAULTS.demoEmail, password: '' },
    ];
    for (const c of refused) {
        it(`refuses ${c.name} with an error and no session`, async () => {
            const client = makeClient(svc.url);
            const { data, error } = await client.auth.signInWithPassword({ email: c.email, password: c.password });
            assert.ok(error, 'an error');
            assert.equal(error.status, 400);
            assert.equal(data.session, null);
            assert.equal((await client.auth.getSession()).data.session, null);
        });
    }

    it('takes the e-mail in any case', async () => {
        const { user } = await signedInClient(svc.url, DEFAULTS.demoEmail.toUpperCase(), DEMO_PASSWORD);
        assert.equal(user.email, DEFAULTS.demoEmail);
    });

    it('refreshes a session once per refresh token', async () => {
        const { client, session } = await signedInClient(svc.url, DEFAULTS.demoEmail, DEMO_PASSWORD);
        const { data, error } = await client.auth.refreshSession();
        assert.equal(error, null);
        assert.notEqual(data.session.refresh_token, session.refresh_token);
        assert.equal((await client.auth.getUser()).data.user.email, DEFAULTS.demoEmail);

        const reuse = await fetch(`${svc.url}/auth/v1/token?grant_type=refresh_token`, {
            method: 'POST',
            headers: { apikey: ANON_KEY, 'Content-Type': 'application/json' },
            body: JSON.stringify({ refresh_token: session.refresh_token }),
        });
        assert.equal(reuse.status, 400);
        assert.equal((await reuse.json()).code, 'refresh_token_not_found');
    });

    it('ends the session on sign-out, so its access token stops working', async () => {
        const { client, session } = await signedInClient(svc.url, DEFAULTS.demoEmail, DEMO_PASSWORD);
        const other = await signedInClient(svc.url, DEFAULTS.demoEmail, DEMO_PASSWORD);
        assert.equal((await client.auth.signOut({ scope: 'local' })).error, null);

        const stale = await fetch(`${svc.url}/rest/v1/analyses?select=id`, {
            headers: { apikey: ANON_KEY, Authorization: `Bearer ${session.access_token}` },
        });
        assert.equal(stale.status, 401);
        // A local sign-out leaves the account's other sessions alone.
        assert.equal((await other.client.auth.getUser()).error, null);
    });

    it('refuses a token signed with another key', async () => {
        const { session } = await signedInClient(svc.url, DEFAULTS.demoEmail, DEMO_PASSWORD);
        const [head, body] = session.access_token.split('.');
        const forged = `${head}.${body}.${Buffer.from('x'.repeat(32)).toString('base64url')}`;
        const res = await fetch(`${svc.url}/auth/v1/user`, { headers: { apikey: ANON_KEY, Authorization: `Bearer ${forged}` } });
        assert.equal(res.status, 403);
    });

    describe('sign-up', () => {
        it('makes a second account that can sign in, and who is not an owner', async () => {
            const client = makeClient(svc.url);
            const { data, error } = await client.auth.signUp({ email: 'second@tarvel.local', password: 'second-password' });
            assert.equal(error, null);
            assert.ok(data.session);
            const again = await signedInClient(svc.url, 'second@tarvel.local', 'second-password');
            const { data: who } = await again.client.functions.invoke('rack-plan', { body: { action: 'whoami' } });
            assert.deepEqual(who, { id: data.user.id, email: 'second@tarvel.local', owner: false });
        });

        const bad = [
            { name: 'an address already taken', email: DEFAULTS.demoEmail, password: 'whatever-long', status: 422 },
            { name: 'a short password', email: 'short@tarvel.local', password: '123', status: 422 },
            { name: 'a malformed address', email: 'no-at-sign', password: 'long-enough', status: 400 },
        ];
        for (const c of bad) {
            it(`refuses ${c.name}`, async () => {
                const { data, error } = await makeClient(svc.url).auth.signUp({ email: c.email, password: c.password });
                assert.ok(error);
                assert.equal(error.status, c.status);
                assert.equal(data.session, null);
            });
        }
    });

    describe('password reset', () => {
        const EMAIL = 'forgetful@tarvel.local';
        before(async () => {
            assert.equal((await makeClient(svc.url).auth.signUp({ email: EMAIL, password: 'first-password' })).error, null);
        });

        const linkFor = async (email, redirectTo) => {
            const before = svc.output().length;
            const { error } = await makeClient(svc.url).auth.resetPasswordForEmail(email, { redirectTo });
            assert.equal(error, null);
            const m = /password reset link for (\S+) .*: (http:\S+)/.exec(svc.output().slice(before));
            return m ? { email: m[1], link: m[2] } : null;
        };
        const open = async (link) => {
            const res = await fetch(link, { redirect: 'manual' });
            assert.equal(res.status, 303);
            const to = new URL(res.headers.get('location'));
            return { to, fragment: new URLSearchParams(to.hash.slice(1)) };
        };

        it('logs a link that signs in once, leads to the page, and lets the password be changed', async () => {
            const sent = await linkFor(EMAIL.toUpperCase(), 'http://127.0.0.1:9/site/');
            assert.equal(sent.email, EMAIL);
            const { to, fragment } = await open(sent.link);
            assert.equal(`${to.origin}${to.pathname}`, 'http://127.0.0.1:9/site/');
            assert.equal(fragment.get('type'), 'recovery');

            const client = makeClient(svc.url);
            assert.equal((await client.auth.setSession({ access_token: fragment.get('access_token'), refresh_token: fragment.get('refresh_token') })).error, null);
            assert.equal((await client.auth.updateUser({ password: 'second-password' })).error, null);
            await signedInClient(svc.url, EMAIL, 'second-password');
            assert.equal((await makeClient(svc.url).auth.signInWithPassword({ email: EMAIL, password: 'first-password' })).error.status, 400);

            const reused = await open(sent.link);
            assert.equal(reused.fragment.get('error_code'), 'otp_expired');
            assert.equal(reused.fragment.get('access_token'), null);
        });

        it('answers the same for an unknown address, and never leads to another site', async () => {
            assert.equal(await linkFor('nobody@tarvel.local', 'http://127.0.0.1:9/'), null);
            const sent = await linkFor(EMAIL, 'https://evil.example/steal');
            const { to } = await open(sent.link);
            assert.equal(to.origin, svc.url);
        });

        it('keeps the password rules when changing it', async () => {
            const { client } = await signedInClient(svc.url, EMAIL, 'second-password');
            const { error } = await client.auth.updateUser({ password: '123' });
            assert.equal(error.status, 422);
        });
    });
});
