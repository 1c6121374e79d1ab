// Logic's channel strip from the page: the eight strip functions called through
// the real bridge of a real processor, against the simulated Logic, with the
// job's progress polled every 300 ms as the page polls it.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { openHostedPage, callNative } from "./support.mjs";

let host;
let page;
let close;

before(async () => {
  ({ host, page, close } = await openHostedPage(async (host) => {
    host.send({ cmd: "logic", track: "Lead Vox", slots: ["Tarvel", "Compressor"], scale: 0.1 });
    await host.next((m) => m.logic !== undefined);
  }));
});

after(async () => {
  await close?.();
});

const call = async (name, params) => (await callNative(page, name, params)).result;

const logicState = async () => {
  host.send({ cmd: "logicState" });
  return (await host.next((m) => m.logicState !== undefined)).logicState;
};

test("the page reads the strip and learns nothing of a job before the first", async () => {
  assert.deepEqual(await call("logicStripNow"),
    { ok: true, track: "Lead Vox", slots: ["Tarvel", "Compressor"], mine: true });
  assert.equal(await call("logicInsertProgress"), null, "void before the first job");
});

test("a chain goes onto the strip while the page polls its progress every 300 ms", async () => {
  const job = {
    remove: ["Compressor"],
    plugins: [
      { name: "Channel EQ", category: "EQ", plugin: "Channel EQ", values: [[0, 9000], [9, -3]] },
      { name: "Noise Gate", category: "" },
      { name: "Limiter", category: "Dynamics", plugin: "Limiter", values: [[0, 4]] },
    ],
    cover: true,
  };
  const started = Date.now();
  let answer;
  // Sent as JSON text, which the bridge parses.
  const running = call("logicInsertChain", [JSON.stringify(job)]).then((a) => { answer = a; });
  const seen = [];
  while (answer === undefined) {
    await new Promise((resolve) => setTimeout(resolve, 300));
    seen.push(await call("logicInsertProgress"));
  }
  await running;
  const took = Date.now() - started;

  assert.equal(answer.ok, true, JSON.stringify(answer));
  assert.equal(answer.track, "Lead Vox");
  assert.deepEqual(answer.removed, [{ name: "Compressor", removed: true }]);
  assert.deepEqual(answer.results.map((r) => [r.name, r.inserted, r.note, r.landed]), [
    ["Channel EQ", true, "Inserted with the chain's settings.", "ChanEQ"],
    ["Noise Gate", false, "Tarvel doesn't know which of Logic's menus has it.", undefined],
    ["Limiter", true, "Inserted with the chain's settings.", "Limiter"],
  ]);
  assert.ok(seen.some((p) => p?.busy === true), "a poll saw the job busy");
  assert.ok(seen.every((p, i) => i === 0 || (p.results.length >= seen[i - 1].results.length)), "results only grow");
  assert.equal(seen.at(-1).busy, false);
  console.log(`# three-entry job from the page: ${took} ms, ${seen.length} progress polls`);

  const state = await logicState();
  assert.deepEqual(state.slots.map((s) => s.shown), ["Tarvel", "ChanEQ", "Limiter"]);
  assert.equal(state.slots[1].values[0], 9000);
  assert.equal(state.slots[1].values[9], -3);
  assert.equal(state.onMessageThread, 0, "nothing touched Logic from the message thread");
});

test("the quick strip functions answer from their own threads", async () => {
  assert.deepEqual(await call("logicBypassChain", [true, ["Channel EQ", ""]]), { ok: true });
  let state = await logicState();
  assert.deepEqual(state.slots.map((s) => s.bypassed), [false, true, false]);

  assert.deepEqual(await call("logicBypassChain", [true, ["Space Designer"]]),
    { ok: false, error: "Tarvel found none of the chain's plugins on the selected track." });
  assert.deepEqual(await call("logicSelfOn"), { ok: true });
  assert.equal(await call("logicChainNames", [["Channel EQ", "", "Limiter"]]), true);
  assert.equal(await call("logicCoverDone"), true);
  assert.equal(await call("logicRestoreDefaults"), 0);
  state = await logicState();
  assert.equal(state.onMessageThread, 0);
});
