'use strict';
// A store opened inside the test process, on new data of the store under test.

const { loadSettings } = require('../lib/settings');
const { Store } = require('../lib/store');
const { newData, dropData, STORE } = require('./helpers');

// Answers { store, data, settings, remove }; remove() closes it and deletes the data.
async function openStore({ env = {}, store: kind = STORE } = {}) {
    const data = await newData(kind);
    const argv = kind === 'sqlite' ? ['--data', data.dataFile] : ['--database', data.databaseUrl];
    const settings = loadSettings({ argv, env });
    const store = await Store.open(settings);
    return {
        store,
        data,
        settings,
        async remove() {
            await store.close();
            await dropData(data);
        },
    };
}

module.exports = { openStore };
