#!/usr/bin/env node
'use strict';
// Tarvel's local stand-in for the hosted backend. Prints one line,
// "listening http://127.0.0.1:PORT", once it accepts requests.

const { loadSettings, USAGE, ENV } = require('./lib/settings');
const { Store } = require('./lib/store');
const { createServer } = require('./lib/app');

async function start(settings, log) {
    const store = await Store.open(settings);
    const server = createServer(store, settings, log);
    // Ended sessions and unused reset links go every hour, besides at each sign-in.
    const pruning = setInterval(() => store.pruneSessions().catch((err) => log(`tarvel service: pruning failed: ${err.message}`)), 3600 * 1000);
    pruning.unref();
    server.on('close', () => { clearInterval(pruning); store.close(); });
    await new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(settings.port, settings.host, resolve);
    });
    return { server, store, url: `http://${settings.host}:${server.address().port}` };
}

async function main() {
    let settings;
    try {
        settings = loadSettings({ argv: process.argv.slice(2), env: process.env });
    } catch (err) {
        process.stderr.write(`tarvel service: ${err.message}\n\n${USAGE}`);
        process.exit(2);
    }
    if (settings.help) {
        process.stdout.write(USAGE);
        return;
    }
    const { server, store, url } = await start(settings, (line) => process.stderr.write(`${line}\n`));
    process.stdout.write(`listening ${url}\n`);
    process.stderr.write(`tarvel service: data in ${settings.dataFile}\n`);
    if (store.madeDemoAccount) {
        // A password given in the environment is the operator's; it is not echoed.
        const password = process.env[ENV.demoPassword] ? `the password in ${ENV.demoPassword}` : `the password "${settings.demoPassword}"`;
        process.stderr.write(`tarvel service: made the demo account ${store.madeDemoAccount} with ${password}; sign in with it or make an account at ${url}/\n`);
    }
    const stop = () => {
        server.close(() => process.exit(0));
        server.closeAllConnections();
    };
    process.on('SIGINT', stop);
    process.on('SIGTERM', stop);
}

if (require.main === module) {
    main().catch((err) => {
        process.stderr.write(`tarvel service: ${err.message}\n`);
        process.exit(1);
    });
}

module.exports = { start };
