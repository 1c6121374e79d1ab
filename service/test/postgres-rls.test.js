'use strict';
// Whose rows are whose, kept by PostgreSQL itself: connected as the service's
// own role with account A named, every statement on account B's rows reaches
// nothing or is refused by the database, whatever the service's code asks.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startService, makeClient, signedInClient, postgresServer, DEFAULTS } = require('./helpers');
const { withClient } = require('./postgres-server');

const ZAM = 'Damien Zammit';

describe('row-level security in the database', () => {
    let svc;
    let a;
    let b;
    let bChain;
    let owner;
    before(async () => {
        svc = await startService({ store: 'postgres', env: { TARVEL_SERVICE_OWNERS: DEFAULTS.demoEmail } });
        owner = await signedInClient(svc.url, DEFAULTS.demoEmail, DEFAULTS.demoPassword);
        for (const email of ['a@tarvel.local', 'b@tarvel.local']) {
            assert.equal((await makeClient(svc.url).auth.signUp({ email, password: 'a-password' })).error, null);
        }
        a = await signedInClient(svc.url, 'a@tarvel.local', 'a-password');
        b = await signedInClient(svc.url, 'b@tarvel.local', 'a-password');
        bChain = (await b.client.functions.invoke('build-chain', { body: { question: 'Warm vocal' } })).data.id;
        const teach = (who, body) => who.client.functions.invoke('rack-plan', { body: { plugin: { name: 'ZamComp', manufacturer: ZAM }, ...body } });
        await teach(b, { action: 'alias', control: 'Attack', param: { identifier: '0' } });
        await b.client.functions.invoke('rack-plan', { body: { action: 'catalog', plugins: [{ name: 'ZamComp', manufacturer: ZAM, params: [{ displayName: 'B' }] }] } });
        await teach(owner, { action: 'alias', control: 'Release', param: { identifier: '1' } });
        await owner.client.functions.invoke('rack-plan', { body: { action: 'catalog', plugins: [{ name: 'ZamComp', manufacturer: ZAM, params: [{ displayName: 'Shared' }] }] } });
    });
    after(() => svc.stop());

    // As the service's role (the address it was given), with `who` named for the transaction.
    async function as(who, sql, args = []) {
        return withClient(svc.data.databaseUrl, async (client) => {
            await client.query('BEGIN');
            await client.query('SET LOCAL search_path = public, auth');
            await client.query("SELECT set_config('request.jwt.claim.sub', $1, true)", [who ? who.user.id : '']);
            try {
                const r = await client.query(sql, args);
                return { rows: r.rows, count: r.rowCount };
            } catch (err) {
                return { error: err.code };
            } finally {
                await client.query('ROLLBACK');
            }
        });
    }

    it('refuses account A every read, change and delete of account B\'s rows', async () => {
        const B = () => b.user.id;
        const newId = '00000000-0000-4000-8000-000000000001';
        // [statement, arguments, what PostgreSQL answers]: "none" reaches no row, or the SQLSTATE it refuses with.
        const table = [
            ['SELECT * FROM analyses WHERE user_id = $1', [B()], 'none'],
            ['SELECT * FROM analyses', [], 'none'],
            ['UPDATE analyses SET title = $2 WHERE id = $1', [bChain, 'taken'], 'none'],
            ['UPDATE analyses SET user_id = $2 WHERE id = $1', [bChain, null], 'none'],
            ['DELETE FROM analyses WHERE user_id = $1', [B()], 'none'],
            ['DELETE FROM analyses', [], 'none'],
            ["INSERT INTO analyses (id, user_id, created_at, question) VALUES ($1, $2, now(), 'planted')", [newId, B()], '42501'],
            // The month's count of chains built, which the free plan's limit reads.
            ['SELECT * FROM usage WHERE user_id = $1', [B()], 'none'],
            ['SELECT * FROM usage', [], 'none'],
            ['UPDATE usage SET chains = 0 WHERE user_id = $1', [B()], 'none'],
            ['DELETE FROM usage', [], 'none'],
            ["INSERT INTO usage (user_id, month, chains) VALUES ($1, '2001-01', 99)", [B()], '42501'],
            ["INSERT INTO usage (user_id, month, chains) VALUES ($1, to_char(now(), 'YYYY-MM'), 1) ON CONFLICT (user_id, month) DO UPDATE SET chains = 0", [B()], '42501'],
            ['SELECT * FROM controls WHERE scope = $1', [B()], 'none'],
            ["UPDATE controls SET params = '[]' WHERE scope = $1", [B()], 'none'],
            ['DELETE FROM controls WHERE scope = $1', [B()], 'none'],
            ["INSERT INTO controls (scope, key, name, manufacturer, params, bytes, seen_at) VALUES ($1, 'k', 'n', 'm', '[]', 2, now())", [B()], '42501'],
            ['SELECT * FROM teachings WHERE scope = $1', [B()], 'none'],
            ["UPDATE teachings SET value = '{}' WHERE scope = $1", [B()], 'none'],
            ['DELETE FROM teachings WHERE scope = $1', [B()], 'none'],
            ["INSERT INTO teachings (scope, plugin, kind, subject, value, bytes, taught_at) VALUES ($1, 'p', 'alias', 's', '{}', 2, now())", [B()], '42501'],
            // The shared rows are read by all and kept by the owner role only.
            ["UPDATE controls SET params = '[]' WHERE scope = ''", [], 'none'],
            ["DELETE FROM teachings WHERE scope = ''", [], 'none'],
            ["INSERT INTO teachings (scope, plugin, kind, subject, value, bytes, taught_at) VALUES ('', 'p', 'alias', 's', '{}', 2, now())", [], '42501'],
            // Moving one's own row to B is refused too.
            ['UPDATE analyses SET user_id = $1', [B()], 'none-or-42501'],
        ];
        for (const [sql, args, expected] of table) {
            const got = await as(a, sql, args);
            const outcome = got.error || (got.count === 0 ? 'none' : `${got.count} rows`);
            assert.ok(expected.split('-or-').includes(outcome), `${sql}: ${outcome}`);
            process.stdout.write(`# as A: ${sql.padEnd(120)} → ${outcome}\n`);
        }
        // Nothing of B's changed.
        assert.equal((await b.client.from('analyses').select('id,title').eq('id', bChain)).data.length, 1);
        assert.equal((await b.client.functions.invoke('usage', { body: {} })).data.used, 1);
    });

    it('lets each account reach its own rows, the owner the shared ones, and nobody anything unnamed', async () => {
        assert.equal((await as(b, 'SELECT id FROM analyses')).rows.length, 1);
        assert.deepEqual((await as(b, 'SELECT chains FROM usage')).rows, [{ chains: 1 }]);
        assert.equal((await as(b, 'UPDATE usage SET chains = chains + 1')).count, 1);
        assert.deepEqual((await as(null, 'SELECT chains FROM usage')).rows, [], 'no one named: no counts');
        assert.equal((await as(b, 'SELECT scope FROM controls WHERE scope = $1', [b.user.id])).rows.length, 1);
        assert.equal((await as(a, "SELECT scope FROM controls WHERE scope = ''")).rows.length, 1, 'shared lists are read by all');
        assert.equal((await as(owner, "UPDATE teachings SET taught_at = now() WHERE scope = ''")).count, 1);
        assert.deepEqual((await as(null, 'SELECT id FROM analyses')).rows, [], 'no one named: no chains');
        const unnamed = await withClient(svc.data.databaseUrl, (client) => client.query('SELECT count(*) AS n FROM public.analyses'));
        assert.equal(Number(unnamed.rows[0].n), 0, 'without the setting at all: no chains either');
    });

    it('binds the table owner too, and will not start as a role that passes over the rules', async () => {
        const pg = await postgresServer();
        const forced = await pg.admin((client) => client.query("SELECT relname FROM pg_class WHERE relforcerowsecurity AND relrowsecurity ORDER BY relname"), svc.data.database);
        assert.deepEqual(forced.rows.map((r) => r.relname), ['analyses', 'controls', 'teachings', 'usage']);
        const refused = await startServiceAs(pg.adminUrl(svc.data.database));
        assert.match(refused, /may pass over row-level security/);
    });
});

// Starts a service on the given address and answers what it said when it stopped.
async function startServiceAs(url) {
    const { spawnSync } = require('node:child_process');
    const path = require('node:path');
    const run = spawnSync(process.execPath, [path.join(__dirname, '..', 'server.js'), '--port', '0', '--database', url], { encoding: 'utf8', timeout: 60000 });
    assert.equal(run.status, 1);
    assert.doesNotMatch(run.stderr, /postgres:[0-9a-f]{20,}@/, 'no password in the message');
    return run.stderr;
}
