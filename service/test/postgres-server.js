'use strict';
// A throw-away PostgreSQL server of Debian's for the tests and the benchmark:
// in a scratch folder, on a free loopback port, as the "postgres" user when
// run as root (the server refuses root), with passwords made for this run. It
// has a superuser for making databases and an ordinary role "tarvel" that
// owns them, as a deployment would; stop() removes everything, and so does
// the process ending without stop().

const { execFileSync, spawnSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const ROLE = 'tarvel';

function binDir() {
    const root = '/usr/lib/postgresql';
    const versions = fs.existsSync(root) ? fs.readdirSync(root).filter((v) => fs.existsSync(path.join(root, v, 'bin', 'initdb'))) : [];
    if (!versions.length) throw new Error('PostgreSQL is not installed (Debian package "postgresql"; tools/install-deps.sh installs it)');
    versions.sort((a, b) => Number(b) - Number(a));
    return path.join(root, versions[0], 'bin');
}

function freePort() {
    return new Promise((resolve, reject) => {
        const probe = net.createServer();
        probe.once('error', reject);
        probe.listen(0, '127.0.0.1', () => {
            const { port } = probe.address();
            probe.close(() => resolve(port));
        });
    });
}

const secret = () => crypto.randomBytes(18).toString('hex');

class PostgresServer {
    constructor({ dir, port, superPassword, rolePassword, runAs, bin, options }) {
        Object.assign(this, { dir, port, superPassword, rolePassword, runAs, bin, options });
        this.data = path.join(dir, 'data');
        this.stopped = false;
        this.cleanup = () => this.removeNow();
        process.once('exit', this.cleanup);
    }

    // options: extra server settings ("-c name=value"), e.g. fsync off for speed.
    static async start({ options = [] } = {}) {
        const bin = binDir();
        const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvel-pg-'));
        let runAs = [];
        if (process.getuid() === 0) {
            const uid = Number(execFileSync('id', ['-u', 'postgres'], { encoding: 'utf8' }));
            const gid = Number(execFileSync('id', ['-g', 'postgres'], { encoding: 'utf8' }));
            fs.chownSync(dir, uid, gid);
            runAs = ['runuser', '-u', 'postgres', '--'];
        }
        const server = new PostgresServer({ dir, port: await freePort(), superPassword: secret(), rolePassword: secret(), runAs, bin, options });
        try {
            server.initialise();
            server.run('pg_ctl', ['-D', server.data, '-l', path.join(dir, 'server.log'), '-w', '-t', '60', '-o', server.serverOptions(), 'start']);
            await server.admin(async (client) => {
                await client.query(`CREATE ROLE ${ROLE} LOGIN PASSWORD '${server.rolePassword}'`);
            });
        } catch (err) {
            server.removeNow();
            throw err;
        }
        return server;
    }

    run(program, args) {
        const [cmd, ...pre] = [...this.runAs, path.join(this.bin, program)];
        const done = spawnSync(cmd, [...pre, ...args], { encoding: 'utf8', cwd: this.dir });
        if (done.status !== 0) throw new Error(`${program} failed: ${done.stderr || done.stdout}`);
        return done.stdout;
    }

    initialise() {
        const pwfile = path.join(this.dir, 'superuser-password');
        fs.writeFileSync(pwfile, this.superPassword, { mode: 0o600 });
        if (this.runAs.length) fs.chownSync(pwfile, fs.statSync(this.dir).uid, fs.statSync(this.dir).gid);
        try {
            this.run('initdb', ['-D', this.data, '-U', 'postgres', '--auth=scram-sha-256', `--pwfile=${pwfile}`, '-E', 'UTF8', '--locale=C', '--no-sync']);
        } finally {
            fs.rmSync(pwfile, { force: true });
        }
    }

    serverOptions() {
        return [`-p ${this.port}`, `-k ${this.dir}`, '-c listen_addresses=127.0.0.1', ...this.options].join(' ');
    }

    // Starts it again after stopServer(), on the same port with the same data.
    startServer() {
        this.run('pg_ctl', ['-D', this.data, '-l', path.join(this.dir, 'server.log'), '-w', '-t', '60', '-o', this.serverOptions(), 'start']);
    }

    // As when the database host goes away: connections end at once.
    stopServer() {
        this.run('pg_ctl', ['-D', this.data, '-m', 'fast', '-w', 'stop']);
    }

    adminUrl(database = 'postgres') {
        return `postgres://postgres:${this.superPassword}@127.0.0.1:${this.port}/${database}`;
    }

    // The address a service is given: the ordinary role, on database `name`.
    roleUrl(name) {
        return `postgres://${ROLE}:${this.rolePassword}@127.0.0.1:${this.port}/${name}`;
    }

    async admin(fn, database = 'postgres') {
        return withClient(this.adminUrl(database), fn);
    }

    // A new, empty database owned by the service's role; answers its name.
    async makeDatabase(prefix = 'tarvel') {
        const name = `${prefix}_${crypto.randomBytes(6).toString('hex')}`;
        await this.admin((client) => client.query(`CREATE DATABASE ${name} OWNER ${ROLE}`));
        return name;
    }

    removeNow() {
        if (this.stopped) return;
        this.stopped = true;
        process.removeListener('exit', this.cleanup);
        if (fs.existsSync(path.join(this.data, 'postmaster.pid'))) {
            const [cmd, ...pre] = [...this.runAs, path.join(this.bin, 'pg_ctl')];
            spawnSync(cmd, [...pre, '-D', this.data, '-m', 'immediate', '-w', 'stop'], { cwd: this.dir, stdio: 'ignore' });
        }
        fs.rmSync(this.dir, { recursive: true, force: true });
    }

    stop() {
        this.removeNow();
    }
}

async function withClient(url, fn) {
    const { Client } = require('pg');
    const client = new Client({ connectionString: url });
    await client.connect();
    try {
        return await fn(client);
    } finally {
        await client.end();
    }
}

// What the test runner hands to the test files: how to reach its server.
function describeForChildren(server) {
    return JSON.stringify({ port: server.port, superPassword: server.superPassword, rolePassword: server.rolePassword });
}

// A server the runner started, as seen from a test file; it is not stopped here.
function attachTo(description) {
    const d = JSON.parse(description);
    const server = Object.create(PostgresServer.prototype);
    Object.assign(server, d, { stopped: true });
    return server;
}

module.exports = { PostgresServer, describeForChildren, attachTo, withClient, ROLE };
