'use strict';
// The tables as numbered changes kept in the repository: applied once and
// recorded, a failing change leaves the data exactly as it was, and data
// changed by a newer service is not opened.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { migrate, migrationFiles } = require('../lib/migrations');
const { Store } = require('../lib/store');
const { openStore } = require('./stores');
const { dropData, DEFAULTS } = require('./helpers');

const folderOf = (kind) => path.join(__dirname, '..', 'migrations', kind);

// A copy of the store's migrations with more after them.
function withExtra(kind, extra) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvel-migrations-'));
    for (const f of migrationFiles(folderOf(kind))) fs.copyFileSync(path.join(folderOf(kind), f), path.join(dir, f));
    for (const [name, sql] of Object.entries(extra)) fs.writeFileSync(path.join(dir, name), sql);
    return dir;
}

describe('migrations', () => {
    it('are applied once and recorded', async () => {
        const { store, remove } = await openStore();
        try {
            const recorded = (await store.db.read('SELECT version FROM schema_migrations ORDER BY version')).map((r) => r.version);
            assert.deepEqual(recorded, migrationFiles(folderOf(store.kind)));
            assert.deepEqual(await migrate(store.db, folderOf(store.kind)), [], 'nothing to do the second time');
        } finally {
            await remove();
        }
    });

    it('stop at a change that fails, apply nothing of the run, and leave the data as it was', async () => {
        const { store, remove } = await openStore();
        const dir = withExtra(store.kind, {
            '900-notes.sql': 'CREATE TABLE notes (id TEXT PRIMARY KEY);\nINSERT INTO notes (id) VALUES (\'first\');',
            '901-broken.sql': 'UPDATE users SET email = \'changed@tarvel.local\';\nALTER TABLE no_such_table ADD COLUMN x TEXT;',
        });
        try {
            await assert.rejects(migrate(store.db, dir), /the database change 901-broken\.sql failed \(.*no_such_table.*\); nothing was changed/);
            const recorded = (await store.db.read('SELECT version FROM schema_migrations')).map((r) => r.version);
            assert.ok(!recorded.includes('900-notes.sql'));
            await assert.rejects(store.db.read('SELECT id FROM notes'), /notes/);
            assert.ok(await store.findUserByEmail(DEFAULTS.demoEmail), 'the update before the failure was undone');
            // And the store goes on working.
            assert.equal((await store.plugins()).length > 0, true);
        } finally {
            fs.rmSync(dir, { recursive: true, force: true });
            await remove();
        }
    });

    it('refuse data changed by a newer version of the service', async () => {
        const { store, settings, data } = await openStore();
        try {
            await store.write([{ sql: 'INSERT INTO schema_migrations (version, applied_at) VALUES (?, ?)', args: ['999-from-the-future.sql', new Date().toISOString()] }]);
            await store.close();
            await assert.rejects(Store.open(settings), /changed by a newer version of this service \(999-from-the-future\.sql\)/);
        } finally {
            await dropData(data);
        }
    });
});
