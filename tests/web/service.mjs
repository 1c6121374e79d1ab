// The real stand-in service for the browser tests: a child process on a free
// port with a database of its own, its log kept for the tests to read.
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { repoRoot } from "./support.mjs";

export async function startService({ env = {}, stepMs = 60 } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "tarvel-web-service-"));
  const child = spawn(process.execPath, [path.join(repoRoot, "service/server.js"), "--port", "0",
    "--data", path.join(dir, "data", "service.db"), "--step-ms", String(stepMs)], {
    env: { PATH: process.env.PATH, HOME: dir, ...env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let log = "";
  child.stderr.on("data", (d) => { log += d; });
  const url = await new Promise((resolve, reject) => {
    let out = "";
    // A service that never says it listens is ended, so it cannot keep the test run alive.
    const timer = setTimeout(() => { child.kill("SIGKILL"); reject(new Error("service did not start: " + log)); }, 60000);
    child.stdout.on("data", (d) => {
      out += d;
      const match = /^listening (http:\/\/127\.0\.0\.1:\d+)$/m.exec(out);
      if (match) { clearTimeout(timer); resolve(match[1]); }
    });
    child.once("exit", (code) => { clearTimeout(timer); reject(new Error(`service exited with ${code}: ${log}`)); });
  });
  return {
    url,
    log: () => log,
    async stop() {
      if (child.exitCode === null) {
        const exited = new Promise((resolve) => child.once("exit", resolve));
        child.kill("SIGTERM");
        await exited;
      }
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}
