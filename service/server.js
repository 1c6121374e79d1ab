#!/usr/bin/env node
'use strict';
// Tarvel's local stand-in for the hosted backend. Prints one line,
// "listening http://127.0.0.1:PORT", once it accepts requests. With a command
// ("owner add EMAIL", …) it does that to the data and exits instead.

const { loadSettings, USAGE, ENV } = require('./lib/settings');
const { Store } = require('./lib/store');
const { createServer } = require('./lib/app');
const { shownAddress } = require('./lib/database-postgres');

async function start(settings, log) {
    const store = await Store.open(settings, log);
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

// Said once, by the process that made the demo account.
function announceDemoAccount(store, settings, next) {
    if (!store.madeDemoAccount) return;
    // A password given in the environment is the operator's; it is not echoed.
    const password = process.env[ENV.demoPassword] ? `the password in ${ENV.demoPassword}` : `the password "${settings.demoPassword}"`;
    process.stderr.write(`tarvel service: made the demo account ${store.madeDemoAccount} with ${password}; ${next}\n`);
}

// The owner role is given and taken here (or by the owners setting), never by signing up.
async function ownerCommand(settings, out) {
    const store = await Store.open(settings, (line) => process.stderr.write(`${line}\n`));
    announceDemoAccount(store, settings, 'start the service to sign in with it');
    try {
        const { verb, email } = settings.command;
        if (verb === 'list') {
            for (const owner of await store.owners()) out(owner);
            return 0;
        }
        if (!await store.setOwner(email, verb === 'add')) {
            process.stderr.write(`tarvel service: no account has the address ${email}\n`);
            return 1;
        }
        out(verb === 'add' ? `${email} now holds the owner role` : `${email} no longer holds the owner role`);
        return 0;
    } finally {
        await store.close();
    }
}

const whereData = (settings) => (settings.databaseUrl ? `PostgreSQL at ${shownAddress(settings.databaseUrl)}` : settings.dataFile);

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
    if (settings.command) {
        process.exitCode = await ownerCommand(settings, (line) => process.stdout.write(`${line}\n`));
        return;
    }
    const { server, store, url } = await start(settings, (line) => process.stderr.write(`${line}\n`));
    process.stdout.write(`listening ${url}\n`);
    process.stderr.write(`tarvel service: data in ${whereData(settings)}\n`);
    announceDemoAccount(store, settings, `sign in with it or make an account at ${url}/`);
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
