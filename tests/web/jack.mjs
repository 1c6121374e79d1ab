// The MIDI road's outside programs for the browser tests: a dummy-driver JACK
// server of the test's own, the real Tarvel Surface helper on a UDP port of the
// test's own, and JACK's own tools to list and connect ports. Every program
// started here is stopped by the handle it returns.
import { spawn, execFile } from "node:child_process";
import dgram from "node:dgram";
import path from "node:path";
import { promisify } from "node:util";
import { repoRoot } from "./support.mjs";

const run = promisify(execFile);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export const helperProgram = process.env.TARVEL_SURFACE_HELPER ?? path.join(repoRoot, "build/ci/surface/tarvel-surface");

/** A free UDP port on 127.0.0.1. */
export async function freeUdpPort() {
  const socket = dgram.createSocket("udp4");
  await new Promise((resolve) => socket.bind(0, "127.0.0.1", resolve));
  const { port } = socket.address();
  await new Promise((resolve) => socket.close(resolve));
  return port;
}

/** A started program, stopped as a service manager stops it: SIGTERM, a wait, then SIGKILL. */
function started(child) {
  let exited = child.exitCode !== null;
  const gone = new Promise((resolve) => child.once("exit", () => { exited = true; resolve(); }));
  return {
    child,
    running: () => !exited,
    async stop() {
      if (exited) return;
      child.kill("SIGTERM");
      const timer = setTimeout(() => child.kill("SIGKILL"), 5000);
      await gone;
      clearTimeout(timer);
    },
    /** As a crash would. */
    async kill() {
      if (exited) return;
      child.kill("SIGKILL");
      await gone;
    },
  };
}

/** The environment that points JACK clients and the helper at this test's server and port. */
export function roadEnv(server, helperPort) {
  return { JACK_DEFAULT_SERVER: server, JACK_NO_AUDIO_RESERVATION: "1", TARVEL_SURFACE_PORT: String(helperPort) };
}

/** The ports of the server (full names); [] when it does not answer. */
export async function jackPorts(env) {
  try {
    const { stdout } = await run("jack_lsp", [], { env: { ...process.env, ...env }, timeout: 5000 });
    return stdout.split("\n").map((line) => line.trim()).filter(Boolean);
  } catch {
    return [];
  }
}

export async function waitForPort(env, name, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    if ((await jackPorts(env)).includes(name)) return true;
    await sleep(150);
  }
  return false;
}

export async function connectPorts(env, from, to) {
  await run("jack_connect", [from, to], { env: { ...process.env, ...env }, timeout: 5000 });
}

/** A dummy-driver JACK server named for this test; resolves once a client can open on it. */
export async function startJack(prefix, env) {
  const server = started(spawn("jackd", ["-t", "5000", "-d", "dummy", "-r", "48000", "-p", "512"],
    { env: { ...process.env, ...env }, stdio: "ignore" }));
  for (let i = 0; i < 200 && server.running(); ++i) {
    try {
      await run("jack_lsp", [], { env: { ...process.env, ...env }, timeout: 5000 });
      return server;
    } catch {
      await sleep(100);
    }
  }
  await server.stop();
  throw new Error(`jackd ${prefix} did not start`);
}

/** The real helper on the test's server and port; resolves once its ports are there. */
export async function startHelper(env) {
  const helper = started(spawn(helperProgram, [], { env: { ...process.env, ...env }, stdio: "ignore" }));
  if (!(await waitForPort(env, "Tarvel Surface:Tarvel Surface Feedback"))) {
    await helper.stop();
    throw new Error("the helper's ports did not appear");
  }
  return helper;
}

/** A server name of this process (jackd keeps a machine-wide list of at most 8). */
export const serverName = (prefix) => `${prefix}-${process.pid}`;
