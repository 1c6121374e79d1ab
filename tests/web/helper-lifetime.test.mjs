// The window's browser runs in helper processes; killing the plug-in's
// process must take them with it rather than leave them running as orphans.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import { PageHost } from "./support.mjs";

/** Every live process below `root`, from /proc (zombies count as gone). */
function descendants(root) {
  const parents = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      if (fields[0] !== "Z") parents.set(Number(entry), Number(fields[1]));
    } catch {
      // gone meanwhile
    }
  }
  const found = [];
  const queue = [root];
  while (queue.length > 0) {
    const parent = queue.shift();
    for (const [pid, ppid] of parents) if (ppid === parent) { found.push(pid); queue.push(pid); }
  }
  return found;
}

const alive = (pid) => {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2)[0] !== "Z";
  } catch {
    return false;
  }
};

test("killing the plug-in's process ends its window's browser helpers", async () => {
  const host = await PageHost.start();
  assert.equal(host.webkit, true, "the window's browser should have opened the page");
  const helpers = descendants(host.child.pid);
  assert.ok(helpers.length > 0, "the window's browser runs in a helper process");

  host.child.kill("SIGKILL");
  let left = helpers;
  for (let i = 0; i < 100 && left.length > 0; ++i) {
    await new Promise((resolve) => setTimeout(resolve, 100));
    left = helpers.filter(alive);
  }
  assert.deepEqual(left, [], "helpers still running after the plug-in's process was killed");
});
