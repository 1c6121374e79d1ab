'use strict';
// Plans go to a small pool of worker threads, with a time limit: a plan that
// takes long delays only its own answer, never anyone else's request.

const os = require('node:os');
const path = require('node:path');
const { Piscina } = require('piscina');

class PlanTooLong extends Error {}

class Planner {
    constructor({ seconds, threads = Math.max(1, Math.min(2, os.availableParallelism() - 1)) }) {
        this.seconds = seconds;
        this.pool = new Piscina({ filename: path.join(__dirname, 'plan-worker.js'), minThreads: 1, maxThreads: threads, idleTimeout: 60000 });
    }

    // taught: {slot key: {aliases, names, spots}}. A plan past the time limit is
    // stopped (its thread ends) and answered with PlanTooLong.
    async plan(chain, slots, taught) {
        try {
            return await this.pool.run({ chain, slots, taught }, { signal: AbortSignal.timeout(this.seconds * 1000) });
        } catch (err) {
            if (err && (err.name === 'AbortError' || err.name === 'TimeoutError')) throw new PlanTooLong(`planning took over ${this.seconds} s`);
            throw err;
        }
    }

    close() {
        return this.pool.destroy();
    }
}

module.exports = { Planner, PlanTooLong };
