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
    demoOwner: true,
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
    planSlots: 64,
    extraOrigins: Object.freeze([]),
});

const ENV = Object.freeze({
    port: 'TARVEL_SERVICE_PORT',
    dataFile: 'TARVEL_SERVICE_DATA',
    demoPassword: 'TARVEL_DEMO_PASSWORD',
    anonKey: 'TARVEL_ANON_KEY',
    streamStepMs: 'TARVEL_SERVICE_STEP_MS',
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

// Flags win over the environment, which wins over the defaults.
function parseArgs(argv) {
    const flags = {};
    for (let i = 0; i < argv.length; i++) {
        const arg = argv[i];
        const m = /^--([a-z-]+)(?:=(.*))?$/.exec(arg);
        if (!m) throw new Error(`unknown argument "${arg}"`);
        const [, name, inline] = m;
        if (name === 'help') { flags.help = true; continue; }
        if (!['port', 'data', 'step-ms'].includes(name)) throw new Error(`unknown option --${name}`);
        const value = inline !== undefined ? inline : argv[++i];
        if (value === undefined) throw new Error(`--${name} needs a value`);
        flags[name] = value;
    }
    return flags;
}

function loadSettings({ argv = [], env = process.env } = {}) {
    const flags = parseArgs(argv);
    const pick = (flag, key) => (flags[flag] !== undefined ? flags[flag] : env[ENV[key]]);

    const port = pick('port', 'port');
    const stepMs = pick('step-ms', 'streamStepMs');
    const dataFile = pick('data', 'dataFile');
    const origins = env[ENV.extraOrigins];

    return Object.freeze({
        ...DEFAULTS,
        help: Boolean(flags.help),
        port: port !== undefined && port !== '' ? parseWholeNumber(port, 'port', { min: 0, max: 65535 }) : DEFAULTS.port,
        streamStepMs: stepMs !== undefined && stepMs !== ''
            ? parseWholeNumber(stepMs, 'step-ms', { min: 0, max: 10000 }) : DEFAULTS.streamStepMs,
        ...dataFiles(path.resolve(dataFile || defaultDataFile(env))),
        demoPassword: env[ENV.demoPassword] || DEFAULTS.demoPassword,
        anonKey: env[ENV.anonKey] || DEFAULTS.anonKey,
        extraOrigins: Object.freeze(origins ? origins.split(',').map((s) => s.trim()).filter(Boolean) : []),
    });
}

const USAGE = `Usage: node service/server.js [--port N] [--data FILE] [--step-ms N]

  --port N      port on 127.0.0.1 (0 picks a free one)     env ${ENV.port}, default ${DEFAULTS.port}
  --data FILE   the service's data file                    env ${ENV.dataFile}
                default: $XDG_DATA_HOME/tarvel/service.db or ~/.local/share/tarvel/service.db
                (a service.json of an older version beside it is carried over on first start)
  --step-ms N   pause between streamed progress lines      env ${ENV.streamStepMs}, default ${DEFAULTS.streamStepMs}

  ${ENV.demoPassword}   password of ${DEFAULTS.demoEmail} when the data file is first made
  ${ENV.anonKey}        the public key clients must send as "apikey"
  ${ENV.extraOrigins}   comma-separated page origins allowed besides loopback ones
`;

module.exports = { DEFAULTS, ENV, loadSettings, defaultDataFile, USAGE };
