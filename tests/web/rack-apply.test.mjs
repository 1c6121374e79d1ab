// The chain application's orchestration in Node, against the stand-in rack
// (recording every native call) and the service's real planner: the slider's
// passes, the level measurement that waits for the slider, and what an
// application or an undo does to a measurement that is still running. Time is
// the test's own, so the waits of 1.5 s and 2.5 s cost nothing.
import { describe, it, before, after, mock } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import vm from "node:vm";
import { createRequire } from "node:module";
import { repoRoot } from "./support.mjs";
import { LIBRARY } from "./fixtures/zam-library.mjs";

const require = createRequire(import.meta.url);
const { makePlan } = require("../../service/lib/rack-plan.js");

// The page's world before its modules load: a window with the plug-in's bridge.
const logs = [];
globalThis.window = Object.assign(new EventTarget(), { tarvelLog: (kind, message) => logs.push([kind, message]) });
window.standInRack = { library: LIBRARY, loadMs: 0 };
vm.runInThisContext(fs.readFileSync(path.join(repoRoot, "tests/web/fixtures/stand-in-rack.js"), "utf8"));
const rack = window.standInRack.rack;

const chains = new Map();
window.tarvelSupabase = {
  functions: {
    invoke: async (name, { body }) => {
      assert.equal(name, "rack-plan");
      const row = chains.get(body.analysisId);
      return { data: makePlan(row.chain, body.slots, () => ({ aliases: {}, names: {}, spots: {} })), error: null };
    },
  },
};

const { page, guides, refreshRack } = await import("../../web/plugin/rack-state.js");
const apply = await import("../../web/plugin/rack-apply.js");
const { trimGain, sliderPosition } = await import("../../web/plugin/intensity.js");
const { call } = await import("../../web/plugin/rack-state.js");

const chainRow = (id, stages) => {
  const row = { id, title: `Chain ${id}`, question: "q", chain: { title: `Chain ${id}`, chain: stages.map((s, i) => ({ step: i + 1, purpose: "", ...s })) } };
  chains.set(id, row);
  return row;
};
// An EQ (no moves), a compressor whose ratio moves up and threshold down, and a tube whose drive moves up.
const WARM = chainRow("warm", [
  { plugin: "ZamEQ2", effect: "eq", settings: [{ control: "Master Gain", value: -1, unit: "dB" }] },
  { plugin: "ZamComp", effect: "compression", settings: [{ control: "Threshold", value: -18, unit: "dB" }, { control: "Ratio", value: 3, unit: "ratio" }] },
  { plugin: "ZamTube", effect: "saturation", settings: [{ control: "Tube Drive", value: 9 }] },
]);
const HOT = chainRow("hot", [
  { plugin: "ZamComp", effect: "compression", settings: [{ control: "Threshold", value: -30, unit: "dB" }, { control: "Ratio", value: 6, unit: "ratio" }] },
  { plugin: "ZamTube", effect: "saturation", settings: [{ control: "Tube Drive", value: 20 }] },
]);

// ---------------------------------------------------------------- time

const flush = () => new Promise((resolve) => setImmediate(resolve));
let clock = 0;
async function advance(ms) {
  for (let t = 0; t < ms; t += 5) {
    mock.timers.tick(5);
    clock += 5;
    await flush();
  }
}
/** Runs the page's time until `done()` holds; fails after `limit` ms. */
async function until(done, limit = 20000, what = "the condition") {
  for (let t = 0; !done(); t += 5) {
    if (t > limit) assert.fail(`${what} did not come within ${limit} ms`);
    await advance(5);
  }
}
/** Starts a page action and runs time until it has finished; answers its result. */
async function run(action, limit) {
  let finished = false;
  let result;
  action().then((r) => { result = r; finished = true; });
  await until(() => finished, limit, "the action");
  return result;
}

// ---------------------------------------------------------------- what the rack saw

const nameOf = (key) => rack.slots.find((s) => s.key === key)?.plugin.name ?? `slot ${key}`;
const controlOf = (key, index) => LIBRARY.find((p) => p.name === nameOf(key))?.params[index]?.displayName ?? index;
// The calls since a mark, in words: "trim ZamComp", "set ZamTube Tube Drive", "measure ZamComp", "guides".
function callsSince(mark, kinds = ["rackTrim", "rackSetParam", "rackMeasureTrim", "rackSetGuides", "rackMove", "rackUndo"]) {
  return rack.calls.slice(mark).filter(([name]) => kinds.includes(name)).map(([name, key, index]) => {
    if (name === "rackTrim") return `trim ${nameOf(key)}`;
    if (name === "rackSetParam") return `set ${nameOf(key)} ${controlOf(key, index)}`;
    if (name === "rackMeasureTrim") return `measure ${nameOf(key)}`;
    if (name === "rackSetGuides") return "guides";
    return name;
  });
}
const saved = () => JSON.parse(rack.guides || "[]");
const savedNotes = () => saved().filter((e) => e.note);
const savedSlider = () => saved().find((e) => e.slider) ?? null;
const trimOf = (name) => rack.slots.find((s) => s.plugin.name === name).trim;

// ---------------------------------------------------------------- a fresh rack per row

async function freshRack(names) {
  Object.assign(rack, { slots: [], guides: "", snapshot: null });
  rack.calls.length = 0;
  window.standInRack.delays = {};
  Object.assign(apply.slider, { at: 0, held: false, touched: 0, movedAt: 0, wanted: null });
  await run(() => apply.undoChain()); // the page's own record of the last chain goes too
  for (const name of names) await run(() => call.rackLoad(LIBRARY.find((p) => p.name === name).id));
  await run(() => refreshRack());
}

/** Applies a chain and runs time until its measurement is under way (each takes 1 s here). */
async function applyAndStartMeasuring(row) {
  window.standInRack.delays.rackMeasureTrim = 1000;
  const report = await run(() => apply.applyChain(row, true));
  assert.equal(report.error, undefined, report.error);
  const mark = rack.calls.length;
  await until(() => callsSince(mark).includes(`measure ${"ZamComp"}`), 5000, "the measurement");
  return report;
}

/** Runs time until every measurement has finished and been written. */
const settle = () => advance(12000);

before(() => mock.timers.enable({ apis: ["setTimeout", "setInterval", "Date"] }));
after(() => mock.timers.reset());

describe("the slider and the measurement, with the rack's native calls in order", () => {
  const rows = [
    {
      what: "slider up: each slot's cut comes before its louder setting, and the release saves the position",
      async act() {
        await freshRack(["ZamEQ2", "ZamComp", "ZamTube"]);
        await applyAndStartMeasuring(WARM);
        await settle();
        const mark = rack.calls.length;
        await run(() => apply.setIntensity(0.75));
        await run(() => apply.saveSlider(0.75));
        return mark;
      },
      calls: ["trim ZamComp", "set ZamComp Threshold", "set ZamComp Ratio", "trim ZamTube", "set ZamTube Tube Drive", "guides"],
      check() {
        assert.deepEqual(savedSlider(), { slider: true, s: 0.75 });
        for (const note of savedNotes().filter((n) => n.moves.length)) {
          assert.ok(note.trim[1] >= 1, `${note.name} has a cut to make: ${note.trim}`);
          assert.ok(Math.abs(trimOf(note.name) - trimGain(note.trim, 0.75)) < 1e-9, `${note.name}'s trim at 0.75`);
        }
      },
    },
    {
      what: "slider down: each slot's quieter setting comes before its cut is lifted",
      async act() {
        await freshRack(["ZamEQ2", "ZamComp", "ZamTube"]);
        await applyAndStartMeasuring(WARM);
        await settle();
        await run(() => apply.setIntensity(1));
        const mark = rack.calls.length;
        await run(() => apply.setIntensity(0.25));
        await run(() => apply.setIntensity(-0.5));
        return mark;
      },
      calls: [
        "set ZamComp Threshold", "set ZamComp Ratio", "trim ZamComp", "set ZamTube Tube Drive", "trim ZamTube",
        // Left of the middle there is no cut at all.
        "set ZamComp Threshold", "set ZamComp Ratio", "trim ZamComp", "set ZamTube Tube Drive", "trim ZamTube",
      ],
      check() {
        assert.equal(trimOf("ZamComp"), 1);
        assert.equal(trimOf("ZamTube"), 1);
      },
    },
    {
      what: "a slider released during a measurement keeps its position, and the measurement waits for it",
      async act() {
        await freshRack(["ZamEQ2", "ZamComp", "ZamTube"]);
        await applyAndStartMeasuring(WARM);
        const mark = rack.calls.length;
        await run(() => apply.setIntensity(sliderPosition(71)));
        apply.slider.touched = Date.now();
        await run(() => apply.saveSlider(sliderPosition(71)));
        await settle();
        return mark;
      },
      // The compressor's measurement was under way; the tube's waits 2.5 s after the release.
      calls: ["set ZamComp Threshold", "set ZamComp Ratio", "set ZamTube Tube Drive", "guides", "guides", "trim ZamComp", "measure ZamTube", "guides", "trim ZamTube"],
      check() {
        assert.deepEqual(savedSlider(), { slider: true, s: sliderPosition(71) });
        assert.deepEqual(savedNotes().map((n) => [n.name, Array.isArray(n.trim)]), [["ZamEQ2", false], ["ZamComp", true], ["ZamTube", true]]);
        for (const name of ["ZamComp", "ZamTube"]) {
          const note = savedNotes().find((n) => n.name === name);
          assert.ok(Math.abs(trimOf(name) - trimGain(note.trim, sliderPosition(71))) < 1e-9, `${name} is cut for where the slider is`);
        }
      },
    },
    {
      what: "undo during a measurement: the measurement writes nothing, and the rack's old order comes back",
      async act() {
        // The compressor stands before the EQ that should feed it, and a delay the chain does not use.
        await freshRack(["ZamComp", "A Delay Left Over From Yesterday's Session With A Very Long Name Indeed", "ZamTube", "ZamEQ2"]);
        const report = await applyAndStartMeasuring(WARM);
        assert.deepEqual(report.reordered, ["ZamEQ2", "ZamComp", "ZamTube"]);
        const mark = rack.calls.length;
        await run(() => apply.undoChain());
        await settle();
        return mark;
      },
      // Undo put the delay back at its old index; the compressor, the tube and the EQ go back around it.
      calls: ["rackUndo", "rackMove", "rackMove", "rackMove", "guides"],
      check() {
        assert.equal(rack.guides, "", "no notes, no slider");
        assert.deepEqual(rack.slots.map((s) => s.plugin.name), ["ZamComp", "A Delay Left Over From Yesterday's Session With A Very Long Name Indeed", "ZamTube", "ZamEQ2"]);
        assert.ok(rack.slots.every((s) => s.trim === 1));
      },
    },
    {
      what: "apply during a measurement: the old run stops, and the new chain's notes get their own trims",
      async act() {
        await freshRack(["ZamEQ2", "ZamComp", "ZamTube"]);
        await applyAndStartMeasuring(WARM);
        const mark = rack.calls.length;
        await applyAndStartMeasuring(HOT);
        await settle();
        return mark;
      },
      calls: [
        // The warm chain's measurement of the compressor ends unwritten; the hot chain's notes are saved and measured.
        "guides", "measure ZamComp", "guides", "measure ZamTube", "guides",
      ],
      check() {
        assert.deepEqual(savedNotes().map((n) => [n.name, n.chainId]), [["ZamComp", "hot"], ["ZamTube", "hot"]]);
        assert.ok(savedNotes().every((n) => n.trim[1] >= 1), JSON.stringify(savedNotes().map((n) => n.trim)));
        assert.equal(savedSlider(), null);
      },
    },
    {
      what: "a native call that throws while a stage is set stops the application: nothing after it is set or saved",
      async act() {
        await freshRack(["ZamEQ2", "ZamComp", "ZamTube"]);
        const mark = rack.calls.length;
        const backend = window.__JUCE__.backend;
        const emit = backend.emitEvent;
        backend.emitEvent = (name, payload) => {
          if (payload.name === "rackSetParamByValue" && nameOf(payload.params[0]) === "ZamComp") throw new Error("The rack went away.");
          return emit.call(backend, name, payload);
        };
        try {
          const report = await run(() => apply.applyChain(WARM, false));
          assert.equal(report.error, "The rack went away.");
          assert.equal(report.running, false);
          assert.deepEqual(report.stages.map((s) => s.plugin), ["ZamEQ2", "ZamComp"], "the tube's stage was never begun");
        } finally {
          backend.emitEvent = emit;
        }
        await settle();
        assert.deepEqual(logs.splice(0), [["apply failed", "apply failed: The rack went away."]]);
        return mark;
      },
      calls: [],
      check() {
        assert.equal(rack.guides, "", "no notes of a chain that was not applied");
        assert.ok(!rack.calls.some(([name, key]) => name.startsWith("rackSetParam") && nameOf(key) === "ZamTube"));
      },
    },
  ];

  for (const row of rows) {
    it(row.what, async () => {
      const mark = await row.act();
      assert.deepEqual(callsSince(mark), row.calls);
      row.check();
      assert.deepEqual(logs.filter(([kind]) => kind !== "slow"), []);
    });
  }
});
