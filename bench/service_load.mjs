// Requests per second and latency of the service under a mixed load (sign-in,
// list chains, save a chain, plan it onto a rack), on the SQLite file, on
// PostgreSQL with one service process, and on PostgreSQL with two processes
// taking turns, side by side in one run. PostgreSQL is a throw-away server of
// Debian's with its usual durability (every commit waits for the disk).
//   node bench/service_load.mjs        (TARVEL_BENCH_SECONDS, default 15; TARVEL_BENCH_CLIENTS, default 16)
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const { PostgresServer, describeForChildren } = require("../service/test/postgres-server.js");

const SECONDS = Number(process.env.TARVEL_BENCH_SECONDS ?? 15);
const CLIENTS = Number(process.env.TARVEL_BENCH_CLIENTS ?? 16);
const KEY = "tarvel-local-anon-key";
const PASSWORD = "bench-password";
const REAL = require("../service/test/fixtures/real-controls.json");
const SLOTS = ["ZamEQ2", "ZamComp", "ZamTube"].map((name, key) => {
  const plugin = REAL.find((p) => p.name === name);
  return { key, name: plugin.name, manufacturer: plugin.manufacturer, params: plugin.params };
});
// What one request of each kind is, and how often it comes (out of 20).
const MIX = [["sign-in", 2], ["list", 8], ["save", 5], ["plan", 5]];

const pg = await PostgresServer.start();
process.env.TARVEL_TEST_POSTGRES = describeForChildren(pg);
const { startService } = require("../service/test/helpers.js");

const json = (token) => ({ apikey: KEY, Authorization: `Bearer ${token}`, "Content-Type": "application/json" });

async function post(url, path, token, body) {
  const res = await fetch(`${url}${path}`, { method: "POST", headers: json(token), body: JSON.stringify(body) });
  const answer = await res.json();
  if (res.status !== 200) throw new Error(`${path}: ${res.status} ${JSON.stringify(answer)}`);
  return answer;
}

// One producer per client, signed up and with one saved chain to plan.
async function producer(url, i) {
  const email = `bench${i}@tarvel.local`;
  const session = await post(url, "/auth/v1/signup", KEY, { email, password: PASSWORD });
  const chain = await post(url, "/functions/v1/build-chain", session.access_token, { question: "Warm vocal, even and controlled" });
  return { email, token: session.access_token, chainId: chain.id };
}

const ops = {
  "sign-in": (url, p) => post(url, "/auth/v1/token?grant_type=password", KEY, { email: p.email, password: PASSWORD }),
  list: async (url, p) => {
    const res = await fetch(`${url}/rest/v1/analyses?select=id,created_at,question,title,chain&chain=not.is.null&order=created_at.desc&limit=200`, { headers: json(p.token) });
    if (res.status !== 200) throw new Error(`list: ${res.status}`);
    await res.json();
  },
  save: (url, p, n) => post(url, "/functions/v1/build-chain", p.token, { question: `Punchy drums with a short room, take ${n}` }),
  plan: (url, p) => post(url, "/functions/v1/rack-plan", p.token, { action: "plan", analysisId: p.chainId, slots: SLOTS }),
};
const schedule = MIX.flatMap(([name, weight]) => Array(weight).fill(name));

async function load(urls) {
  const producers = [];
  for (let i = 0; i < CLIENTS; i++) producers.push(await producer(urls[i % urls.length], i));
  const times = Object.fromEntries(MIX.map(([name]) => [name, []]));
  let errors = 0;
  let sent = 0;
  const until = performance.now() + SECONDS * 1000;
  const client = async (i) => {
    for (let n = i; performance.now() < until; n += CLIENTS) {
      const name = schedule[n % schedule.length];
      const url = urls[sent++ % urls.length];
      const started = performance.now();
      try {
        await ops[name](url, producers[i], n);
        times[name].push(performance.now() - started);
      } catch (err) {
        if (errors++ < 3) console.error(`# ${name}: ${err.message.slice(0, 200)}`);
      }
    }
  };
  const started = performance.now();
  await Promise.all(producers.map((_, i) => client(i)));
  const seconds = (performance.now() - started) / 1000;
  return { times, errors, seconds };
}

const percentile = (values, p) => {
  if (!values.length) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
};

async function measure(label, store, processes) {
  // Each producer saves far more chains in a run than a free month gives.
  const env = { TARVEL_DEMO_PASSWORD: PASSWORD, TARVEL_SERVICE_FREE_CHAINS: "1000000" };
  const first = await startService({ store, env });
  const others = [];
  try {
    for (let i = 1; i < processes; i++) others.push(await startService({ reuse: first, env }));
    const { times, errors, seconds } = await load([first.url, ...others.map((o) => o.url)]);
    const all = Object.values(times).flat();
    return { label, count: all.length, errors, rate: all.length / seconds, p50: percentile(all, 50), p99: percentile(all, 99),
      each: Object.fromEntries(Object.entries(times).map(([name, t]) => [name, percentile(t, 99)])) };
  } finally {
    for (const o of others) await o.stop();
    await first.stop();
  }
}

try {
  const rows = [];
  rows.push(await measure("SQLite, 1 process", "sqlite", 1));
  rows.push(await measure("PostgreSQL, 1 process", "postgres", 1));
  rows.push(await measure("PostgreSQL, 2 processes", "postgres", 2));
  const pad = (text, n) => String(text).padEnd(n);
  const ms = (v) => `${v.toFixed(1)} ms`;
  console.log(`service under a mixed load: ${CLIENTS} clients for ${SECONDS} s each; of every 20 requests ${MIX.map(([n, w]) => `${w} ${n}`).join(", ")}`);
  console.log(`${pad("store", 26)}${pad("requests", 10)}${pad("req/s", 9)}${pad("p50", 11)}${pad("p99", 11)}${MIX.map(([n]) => pad(`p99 ${n}`, 15)).join("")}errors`);
  for (const r of rows) {
    console.log(`${pad(r.label, 26)}${pad(r.count, 10)}${pad(r.rate.toFixed(1), 9)}${pad(ms(r.p50), 11)}${pad(ms(r.p99), 11)}${MIX.map(([n]) => pad(ms(r.each[n]), 15)).join("")}${r.errors}`);
  }
} finally {
  pg.stop();
}
