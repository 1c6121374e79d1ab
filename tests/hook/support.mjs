// Shared by the hook tests: scratch homes with the hook switched on, real
// plug-ins remembered in them, JACK servers of their own, and waiting for a
// Tarvel process's hook to appear.
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { findHooks } from "../../tools/hook-client.mjs";

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const buildDir = process.env.TARVEL_BUILD ?? path.join(repoRoot, "build/ci");
export const artefacts = path.join(buildDir, "Tarvel_artefacts/RelWithDebInfo");
export const hookTool = path.join(repoRoot, "tools/hook");

/** Real plug-ins from Debian, two of each format. */
export const realPlugins = [
  "/usr/lib/vst3/ZamComp.vst3",
  "/usr/lib/vst3/ZamEQ2.vst3",
  "http://gareus.org/oss/lv2/fil4#stereo",
  "http://lsp-plug.in/plugins/lv2/compressor_stereo",
];

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** A fresh home whose Tarvel has its hook switched on (unless told otherwise). */
export function scratchHome({ enabled = true } = {}) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "tarvel-hook-"));
  const folder = path.join(home, ".config", "Tarvel", "testhook");
  fs.mkdirSync(folder, { recursive: true });
  if (enabled) fs.writeFileSync(path.join(folder, "enabled"), "");
  const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, ".config"), TARVEL_HOOK_FOLDER: folder };
  return { home, folder, env, remove: () => fs.rmSync(home, { recursive: true, force: true }) };
}

/** Remembers plug-ins in the home's list, as a scan would; their names and makers. */
export function rememberPlugins(scratch, identifiers = realPlugins) {
  const result = spawnSync(path.join(buildDir, "tests/known_plugins_writer"), identifiers, { env: scratch.env, encoding: "utf8" });
  if (result.status !== 0) throw new Error(`could not remember the plug-ins: ${result.stderr}`);
  return result.stdout.trim().split("\n").map((line) => {
    const [, format, name, maker] = /^(\S+) "(.*)" by "(.*)"$/.exec(line);
    return { format, name, maker };
  });
}

/** Waits for the hook of one process to write its file. */
export async function waitForHook(folder, pid, timeoutMs = 40000) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    const hook = findHooks(folder).find((h) => h.pid === pid);
    if (hook) return hook;
    await sleep(100);
  }
  throw new Error(`no hook of process ${pid} appeared in ${folder}`);
}

/** Runs tools/hook in a process of its own; its exit code and parsed output. */
export function runHookTool(scratch, args) {
  return new Promise((resolve) => {
    const child = spawn(hookTool, args, { env: scratch.env });
    let out = "";
    let err = "";
    child.stdout.on("data", (d) => { out += d; });
    child.stderr.on("data", (d) => { err += d; });
    child.on("close", (code) => {
      let reply;
      try {
        reply = JSON.parse(out);
      } catch {
        reply = undefined;
      }
      resolve({ code, reply, out, err });
    });
  });
}

/** Waits until the exit of a child, or kills it after the time. */
export function stopChild(child, signal = "SIGTERM", timeoutMs = 10000) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolve({ code: child.exitCode, signal: child.signalCode });
    const timer = setTimeout(() => child.kill("SIGKILL"), timeoutMs);
    child.once("exit", (code, sig) => { clearTimeout(timer); resolve({ code, signal: sig }); });
    child.kill(signal);
  });
}

/** A JACK server with the dummy driver, under a name of its own. */
export async function startJack() {
  const name = `tarvel-hook-${process.pid}-${Math.floor(Math.random() * 1e6)}`;
  const env = { ...process.env, JACK_DEFAULT_SERVER: name, JACK_NO_AUDIO_RESERVATION: "1" };
  const jackd = spawn("jackd", ["--no-realtime", "-d", "dummy", "-r", "48000", "-p", "512"], { env, stdio: "ignore" });
  for (let i = 0; i < 100; ++i) {
    if (spawnSync("jack_lsp", [], { env }).status === 0) return { name, jackd, env };
    await sleep(100);
  }
  await stopChild(jackd);
  throw new Error("the JACK server did not start");
}
