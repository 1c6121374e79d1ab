'use strict';
// Every setting of the service and its default lives here, so a value such as
// the demo password is written once and read from one place.

const os = require('node:os');
const path = require('node:path');

const DEFAULTS = Object.freeze({
    host: '127.0.0.1',
    port: 47870,
    demoEmail: 'demo@tarvel.local',
    demoPassword: 'tarvel-demo',
    // Public by design: the page ships it, and it only tells the service which
    // client is calling. Sign-in tokens, not this key, guard the data.
    anonKey: 'tarvel-local-anon-key',
    bodyLimitBytes: 1024 * 1024,
    accessTokenSeconds: 3600,
    // A session not refreshed for this long has ended; its rows are pruned.
    refreshTokenSeconds: 30 * 24 * 3600,
    resetLinkSeconds: 3600,
    streamStepMs: 120,
    maxChainsPerUser: 2000,
    // Chains an account on the free Starter plan may build in a calendar month
    // (UTC). The owner role runs the service and has no limit.
    freeChainsPerMonth: 15,
    // What one "catalog" call may store, and how many control lists an account keeps.
    catalogPluginsPerCall: 50,
    catalogBytesPerCall: 256 * 1024,
    controlListsPerAccount: 300,
    // What one account may teach about controls ("alias", "names", "spot"), and the slots one plan may hold.
    teachingsPerAccount: 5000,
    // What the stored lists of one account (or the shared ones) may weigh, in bytes of JSON.
    controlBytesPerAccount: 8 * 1024 * 1024,
    teachingBytesPerAccount: 2 * 1024 * 1024,
    // Live sign-ins and unused reset links one account may hold; the oldest go.
    sessionsPerAccount: 50,
    resetLinksPerAccount: 3,
    // What one "plan" may ask for: planning costs settings × controls.
    planSlots: 64,
    planStages: 16,
    planSettings: 128,
    planControlsPerSlot: 512,
    planValueStrings: 256,
    planSeconds: 10,
    // How deep and how many filters one table read may nest.
    filterDepth: 8,
    filterConditions: 100,
    // Password guesses: free ones, then a growing wait between guesses, then a
    // lock; per account and per address, forgotten after a quiet window.
    guessLimits: Object.freeze({
        account: Object.freeze({ free: 5, lockAt: 20 }),
        address: Object.freeze({ free: 20, lockAt: 100 }),
        maxWaitSeconds: 60,
        lockSeconds: 900,
        windowSeconds: 900,
    }),
    // How long a write waits for an outside reader of the SQLite file.
    sqliteBusyMs: 3000,
    databaseUrl: null,
    owners: Object.freeze([]),
    extraOrigins: Object.freeze([]),
});

const ENV = Object.freeze({
    port: 'TARVEL_SERVICE_PORT',
    dataFile: 'TARVEL_SERVICE_DATA',
    databaseUrl: 'TARVEL_SERVICE_DATABASE_URL',
    owners: 'TARVEL_SERVICE_OWNERS',
    demoPassword: 'TARVEL_DEMO_PASSWORD',
    anonKey: 'TARVEL_ANON_KEY',
    streamStepMs: 'TARVEL_SERVICE_STEP_MS',
    freeChainsPerMonth: 'TARVEL_SERVICE_FREE_CHAINS',
    extraOrigins: 'TARVEL_SERVICE_ORIGINS',
});

function defaultDataFile(env) {
    const base = env.XDG_DATA_HOME && path.isAbsolute(env.XDG_DATA_HOME)
        ? env.XDG_DATA_HOME
        : path.join(env.HOME || os.homedir(), '.local', 'share');
    return path.join(base, 'tarvel', 'service.db');
}

// service.db carries over service.json beside it, the older format's file;
// a setting that still names the .json file gets the .db beside it.
function dataFiles(given) {
    const parsed = path.parse(given);
    const dataFile = parsed.ext === '.json' ? path.join(parsed.dir, `${parsed.name}.db`) : given;
    return { dataFile, legacyDataFile: path.join(parsed.dir, `${parsed.name}.json`) };
}

function parseWholeNumber(text, name, { min, max }) {
    if (!/^\d+$/.test(String(text))) throw new Error(`${name} must be a whole number, not "${text}"`);
    const n = Number(text);
    if (n < min || n > max) throw new Error(`${name} must be between ${min} and ${max}`);
    return n;
}

// "owner add EMAIL", "owner remove EMAIL", "owner list": the only ways besides
// the owners setting to give or take the owner role.
function parseCommand(words) {
    if (!words.length) return null;
    const [what, verb, email, ...rest] = words;
    if (what !== 'owner') throw new Error(`unknown argument "${what}"`);
    if (verb === 'list' && email === undefined) return { verb };
    if ((verb === 'add' || verb === 'remove') && email && !rest.length) return { verb, email: email.trim().toLowerCase() };
    throw new Error('the owner command is "owner add EMAIL", "owner remove EMAIL" or "owner list"');
}

// Flags win over the environment, which wins over the defaults.
function parseArgs(argv) {
    const flags = {};
    const words = [];
    for (let i = 0; i < argv.length; i++) {
        const arg = argv[i];
        if (!arg.startsWith('-')) { words.push(arg); continue; }
        const m = /^--([a-z-]+)(?:=(.*))?$/.exec(arg);
        if (!m) throw new Error(`unknown argument "${arg}"`);
        const [, name, inline] = m;
        if (name === 'help') { flags.help = true; continue; }
        if (!['port', 'data', 'database', 'step-ms'].includes(name)) throw new Error(`unknown option --${name}`);
        const value = inline !== undefined ? inline : argv[++i];
        if (value === undefined) throw new Error(`--${name} needs a value`);
        flags[name] = value;
    }
    return { flags, command: parseCommand(words) };
}

function parseDatabaseUrl(text) {
    if (text === undefined || text === '') return null;
    let url;
    try {
        url = new URL(text);
    } catch {
        throw new Error('the database setting must be an address such as postgres://user:password@host:5432/name');
    }
    if (url.protocol !== 'postgres:' && url.protocol !== 'postgresql:') {
        throw new Error(`the database setting names ${url.protocol.replace(/:$/, '')}, but only postgres:// addresses are offered`);
    }
    return text;
}

const commaList = (text) => Object.freeze(text ? text.split(',').map((s) => s.trim()).filter(Boolean) : []);

function loadSettings({ argv = [], env = process.env } = {}) {
    const { flags, command } = parseArgs(argv);
    const pick = (flag, key) => (flags[flag] !== undefined ? flags[flag] : env[ENV[key]]);

    const port = pick('port', 'port');
    const stepMs = pick('step-ms', 'streamStepMs');
    const dataFile = pick('data', 'dataFile');
    const freeChains = env[ENV.freeChainsPerMonth];
    if (flags.data !== undefined && flags.database !== undefined) throw new Error('give --data or --database, not both');

    return Object.freeze({
        ...DEFAULTS,
        help: Boolean(flags.help),
        command,
        port: port !== undefined && port !== '' ? parseWholeNumber(port, 'port', { min: 0, max: 65535 }) : DEFAULTS.port,
        streamStepMs: stepMs !== undefined && stepMs !== ''
            ? parseWholeNumber(stepMs, 'step-ms', { min: 0, max: 10000 }) : DEFAULTS.streamStepMs,
        ...dataFiles(path.resolve(dataFile || defaultDataFile(env))),
        freeChainsPerMonth: freeChains !== undefined && freeChains !== ''
            ? parseWholeNumber(freeChains, ENV.freeChainsPerMonth, { min: 0, max: 1_000_000 }) : DEFAULTS.freeChainsPerMonth,
        demoPassword: env[ENV.demoPassword] || DEFAULTS.demoPassword,
        anonKey: env[ENV.anonKey] || DEFAULTS.anonKey,
        databaseUrl: parseDatabaseUrl(pick('database', 'databaseUrl')),
        owners: Object.freeze(commaList(env[ENV.owners]).map((e) => e.toLowerCase())),
        extraOrigins: commaList(env[ENV.extraOrigins]),
    });
}

const USAGE = `Usage: node service/server.js [--port N] [--data FILE | --database URL] [--step-ms N]
       node service/server.js owner add|remove EMAIL   [--data FILE | --database URL]
       node service/server.js owner list               [--data FILE | --database URL]

  --port N        port on 127.0.0.1 (0 picks a free one)     env ${ENV.port}, default ${DEFAULTS.port}
  --data FILE     the service's SQLite data file             env ${ENV.dataFile}
                  default: $XDG_DATA_HOME/tarvel/service.db or ~/.local/share/tarvel/service.db
                  (a service.json of an older version beside it is carried over on first start)
  --database URL  keep everything in PostgreSQL instead      env ${ENV.databaseUrl}
                  (postgres://user:password@host:5432/name; several services may share it)
  --step-ms N     pause between streamed progress lines      env ${ENV.streamStepMs}, default ${DEFAULTS.streamStepMs}

  owner add|remove EMAIL   give or take the owner role (who keeps the shared catalogue lists)
  owner list               the accounts that hold it

  ${ENV.demoPassword}   password of ${DEFAULTS.demoEmail} when the data is first made
  ${ENV.owners}  comma-separated e-mails of existing accounts given the owner role at start
  ${ENV.freeChainsPerMonth}  chains a Starter account may build a month, default ${DEFAULTS.freeChainsPerMonth}
  ${ENV.anonKey}        the public key clients must send as "apikey"
  ${ENV.extraOrigins}   comma-separated page origins allowed besides loopback ones
`;

module.exports = { DEFAULTS, ENV, loadSettings, defaultDataFile, USAGE };
