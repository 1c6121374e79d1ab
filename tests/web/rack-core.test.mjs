// The rack page's logic without a page: assigning, carrying out rows,
// counting, folding names and the guides record.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import {
  assignStages, Loadability, carryOrder, carryOut, showsText, reportCounts, summaryLine,
  foldControlNames, keepOwnGuides, readGuides, writeGuides, notesBySlot, dawName, planErrorText, chainOrder, orderBefore,
} from "../../web/plugin/rack-core.js";

describe("giving stages to slots", () => {
  const slot = (key, name, status = "ready") => ({ key, name, manufacturer: "M", status });
  const chain = { chain: [{ plugin: "ZamEQ2" }, { plugin: "ZamComp" }, { plugin: "ZamComp" }, { plugin: "Channel EQ" }] };

  it("each stage takes the best ready slot not yet taken", () => {
    const got = assignStages(chain, [slot(1, "ZamComp"), slot(2, "ZamEQ2"), slot(3, "ZamComp", "loading"), slot(4, "ZamCompX2")]);
    assert.deepEqual(got.map((a) => a.slot && a.slot.key), [2, 1, 4, null]);
  });

  it("a Logic plug-in takes only a close fit, else its guide, and only in Logic", () => {
    const isLogicName = (n) => n === "Channel EQ";
    const slots = [slot(1, "EQ Channel strip")];
    const guides = [{ name: "Channel EQ", before: null }];
    assert.equal(assignStages({ chain: [{ plugin: "Channel EQ" }] }, [slot(1, "Channel EQ Pro")], { inLogic: false, isLogicName })[0].slot.key, 1);
    const inLogic = assignStages({ chain: [{ plugin: "Channel EQ" }] }, [slot(1, "Channel EQ Pro")], { inLogic: true, isLogicName, guides });
    assert.equal(inLogic[0].slot, null);
    assert.equal(inLogic[0].guide, guides[0]);
    assert.equal(assignStages({ chain: [{ plugin: "Channel EQ" }] }, slots, { inLogic: true, isLogicName }).at(0).guide, null);
    // An installed plug-in that fits closely makes it the producer's own, not Logic's.
    const own = assignStages({ chain: [{ plugin: "Channel EQ" }] }, [slot(1, "Channel EQ Pro")], { inLogic: true, isLogicName, installed: [{ name: "Channel EQ", manufacturer: "M" }] });
    assert.equal(own[0].logic, false);
    assert.equal(own[0].slot.key, 1);
  });

  it("knows what can be loaded, and forgets when the library changes", () => {
    const loadable = new Loadability();
    const library = [{ name: "ZamComp", manufacturer: "D" }, { name: "ZamEQ2", manufacturer: "D" }];
    const enabled = (p) => p.name !== "ZamEQ2";
    assert.equal(loadable.canLoad({ plugin: "ZamComp" }, library, enabled), true);
    assert.equal(loadable.canLoad({ plugin: "ZamEQ2" }, library, enabled), false);
    assert.equal(loadable.canLoad({ plugin: "Channel EQ" }, library, enabled, true), true);
    assert.equal(loadable.canLoad({ plugin: "ZamEQ2" }, [...library], () => true), true);
  });
});

describe("the rack's order for a chain, and back", () => {
  const table = [
    // [what, keys as they stand, the chain's slots [key, effect] in its order, the order wanted (null: none)]
    ["an EQ feeding the compressor goes before it", [2, 1], [[1, "eq"], [2, "compression"]], [1, 2]],
    ["already in order: nothing moves", [1, 2, 3], [[1, "eq"], [2, "compression"], [3, "saturation"]], null],
    ["an EQ and a reverb sound the same either way round", [2, 1], [[1, "eq"], [2, "reverb"]], null],
    ["EQs and a delay keep their order among themselves, only the compressor moves behind them",
      [3, 2, 1, 4], [[1, "eq"], [2, "delay"], [3, "compression"], [4, "eq"]], [2, 1, 3, 4]],
    ["a limiter last, whatever stood after it", [4, 1, 2], [[1, "eq"], [2, "compression"], [4, "limiter"]], [1, 2, 4]],
    ["an unknown effect keeps the chain's order", [2, 1], [[1, "eq"], [2, ""]], [1, 2]],
    ["modulation changes with what feeds it", [2, 1], [[1, "reverb"], [2, "modulation"]], [1, 2]],
    ["a slot no stage took keeps its place", [9, 2, 1], [[1, "gate"], [2, "compression"]], [9, 1, 2]],
  ];
  for (const [what, current, staged, wanted] of table) {
    it(what, () => assert.deepEqual(chainOrder(current, staged.map(([key, effect]) => ({ key, effect }))), wanted));
  }

  it("undo's rack goes back to the old order: kept slots by key, removed ones back under new keys by name", () => {
    const before = [{ key: 1, name: "Delay" }, { key: 2, name: "Comp" }, { key: 3, name: "EQ" }, { key: 4, name: "Delay" }];
    // The chain kept 2 and 3 in its order (EQ first) and removed both delays; undo put them back as 7 and 8.
    const after = [{ key: 7, name: "Delay" }, { key: 3, name: "EQ" }, { key: 2, name: "Comp" }, { key: 8, name: "Delay" }];
    assert.deepEqual(orderBefore(before, after), [7, 2, 3, 8]);
    assert.equal(orderBefore(before, [{ key: 7, name: "Delay" }, { key: 2, name: "Comp" }, { key: 3, name: "EQ" }, { key: 8, name: "Delay" }]), null);
    // A slot the old order does not know stays, at the end.
    assert.deepEqual(orderBefore([{ key: 1, name: "A" }, { key: 2, name: "B" }], [{ key: 2, name: "B" }, { key: 5, name: "C" }, { key: 1, name: "A" }]), [1, 2, 5]);
  });
});

describe("carrying out rows", () => {
  // A rack that answers from a table and records what it was asked.
  function fakeRack(answers = {}) {
    const calls = [];
    return {
      calls,
      rackSetParam: async (...a) => { calls.push(["set", ...a]); return true; },
      rackSetParamByValue: async (...a) => { calls.push(["value", ...a]); return answers.value; },
      rackSetParamByText: async (...a) => { calls.push(["text", ...a]); if (answers.text instanceof Error) throw answers.text; return answers.text; },
    };
  }
  const fallback = { normalised: 0.3, result: "approximate", note: "Placed by the control's range" };

  const table = [
    {
      what: "a value lands and its text is kept",
      row: { paramIndex: 2, action: { op: "value", number: 90, unit: "hz" } },
      answers: { value: { ok: true, text: "90.0 Hz", note: "" } },
      calls: [["value", 7, 2, 90, "hz"]], result: "set", applied: "90.0 Hz",
    },
    {
      what: "an approximate value says so with the rack's note",
      row: { paramIndex: 2, action: { op: "value", number: 91, unit: "hz" } },
      answers: { value: { ok: true, text: "100 Hz", note: "This control has no such value", approx: true } },
      calls: [["value", 7, 2, 91, "hz"]], result: "approximate", note: "This control has no such value",
    },
    {
      what: "a bare number beyond the range lands on the fallback, not the end stop",
      row: { paramIndex: 1, action: { op: "value", number: 4, unit: "" }, fallback },
      answers: { value: { ok: true, text: "1.0", outside: true, approx: true, note: "Outside" } },
      calls: [["value", 7, 1, 4, ""], ["set", 7, 1, 0.3]], result: "approximate", note: "Placed by the control's range",
    },
    {
      what: "a unit beyond the range goes to the end stop unless the plan prefers its fallback",
      row: { paramIndex: 1, action: { op: "value", number: 40, unit: "db" }, fallback },
      answers: { value: { ok: true, text: "24 dB", outside: true, approx: true, note: "Outside this control's range" } },
      calls: [["value", 7, 1, 40, "db"]], result: "approximate", note: "Outside this control's range",
    },
    {
      what: "preferring the fallback outside the range",
      row: { paramIndex: 1, action: { op: "value", number: 40, unit: "db", preferFallbackOutside: true }, fallback },
      answers: { value: { ok: true, text: "24 dB", outside: true, approx: true } },
      calls: [["value", 7, 1, 40, "db"], ["set", 7, 1, 0.3]], result: "approximate",
    },
    {
      what: "a text that matches nothing without a fallback is needs-enum with the rack's reason",
      row: { paramIndex: 0, action: { op: "text", text: "Plate" } },
      answers: { text: { ok: false, reason: "Nothing this control shows reads like \"Plate\"." } },
      calls: [["text", 7, 0, "Plate"]], result: "needs-enum", note: "Nothing this control shows reads like \"Plate\".",
    },
    {
      what: "a refused setting with a fallback uses it and keeps both reasons",
      row: { paramIndex: 0, action: { op: "text", text: "Plate" }, fallback },
      answers: { text: { ok: false } },
      calls: [["text", 7, 0, "Plate"], ["set", 7, 0, 0.3]], result: "approximate",
      note: "Placed by the control's range. The plugin could not find that value on the control",
    },
    {
      what: "a position is set as it is",
      row: { paramIndex: 4, action: { op: "set", normalised: 1 }, result: "set" },
      answers: {}, calls: [["set", 7, 4, 1]], result: "set",
    },
    { what: "no action does nothing", row: { paramIndex: null, action: null, result: "unmatched" }, answers: {}, calls: [], result: "unmatched" },
  ];
  for (const c of table) {
    it(c.what, async () => {
      const rack = fakeRack(c.answers);
      const row = structuredClone(c.row);
      await carryOut(rack, 7, row);
      assert.deepEqual(rack.calls, c.calls);
      assert.equal(row.result, c.result);
      if ("note" in c) assert.equal(row.note, c.note);
      if ("applied" in c) assert.equal(row.applied, c.applied);
    });
  }

  it("a native call that throws stops the row unchanged, for the application to stop", async () => {
    const rack = fakeRack({ text: new Error("The plug-in's window is gone.") });
    const row = { paramIndex: 0, action: { op: "text", text: "Plate" }, fallback, result: "set" };
    await assert.rejects(carryOut(rack, 7, row), /window is gone/);
    assert.deepEqual(rack.calls, [["text", 7, 0, "Plate"]], "not even the fallback is set");
    assert.equal(row.result, "set");
  });

  it("sets rows with applyOrder 1 first and keeps the plan's order among equals", () => {
    const rows = [{ c: "a" }, { c: "b", applyOrder: 1 }, { c: "c", applyOrder: 3 }, { c: "d", applyOrder: 1, applyTie: -1 }, { c: "e" }, { c: "f", applyOrder: 1 }];
    assert.deepEqual(carryOrder(rows).map((r) => r.c), ["d", "b", "f", "a", "e", "c"]);
  });
});

describe("what a control shows", () => {
  const table = [
    [{}, { label: "Hz" }, [0.2, "90.0"], "90.0 Hz"],
    [{}, { label: "" }, [0.2, " Plate "], "Plate"],
    [{ names: { "2": "Vintage" } }, { valueStrings: ["1", "2", "3"], label: "" }, [0.5, "2"], "Vintage (2)"],
    [{ names: { "2": "Vintage" } }, { valueStrings: ["1", "2", "3"], label: "" }, [0, "1"], "1"],
    [{}, { valueStrings: ["0", "1"], label: "" }, [1, "1"], "On"],
    [{}, { valueStrings: ["0", "1"], label: "" }, [0, "0"], "Off"],
    [{}, { label: "dB" }, null, ""],
  ];
  for (const [row, control, reading, expected] of table) {
    it(`${JSON.stringify(reading)} → ${JSON.stringify(expected)}`, () => assert.equal(showsText(row, control, reading), expected));
  }
});

describe("the report's counts", () => {
  const report = {
    running: false,
    stages: [
      { slot: { key: 1 }, rows: [{ result: "set" }, { result: "approximate" }, { result: "not-a-control" }, { result: "needs-enum" }] },
      { slot: null, rows: [{ result: "unmatched" }] },
      { slot: null, logic: true, rows: [] },
    ],
  };
  it("counts landed, settable, approximate, skipped and Logic stages", () => {
    assert.deepEqual(reportCounts(report), { landed: 2, settable: 4, approximate: 1, skipped: 1, logic: 1 });
  });
  it("says what happened in one line", () => {
    assert.equal(summaryLine(report), "2 of 4 controls set (1 approximately).");
    assert.equal(summaryLine({ ...report, running: true }), "Applying…");
    assert.equal(summaryLine({ ...report, error: "boom" }), "Stopped: boom");
    assert.equal(summaryLine({ stages: [{ slot: null, rows: [] }] }), "Nothing to set.");
  });
});

describe("folding control names for a chain request", () => {
  it("folds numbered runs, drops hidden copies and writes units", () => {
    const params = [
      { displayName: "Filter 1 Shape" }, { displayName: "Filter 2 Shape" }, { displayName: "Filter 3 Shape" }, { displayName: "Filter 4 Shape" },
      { displayName: "Mix", unit: "pct" }, { displayName: "Frequency", unit: "hz" }, { displayName: "Gain", label: "dB" },
      { displayName: "Drive" }, { displayName: "Drive_1" }, { displayName: "Drive_2" }, { displayName: "Drive_3" },
      { displayName: "Tone" }, { displayName: "Tone_1" }, { identifier: "p9" }, { displayName: "Bypass", isBypass: true },
    ];
    assert.deepEqual(foldControlNames(params), [
      "Filter 1 Shape … Filter 4 Shape", "Mix (%)", "Frequency (hz)", "Gain (dB)", "Drive", "Tone … Tone_1", "p9",
    ]);
  });
  it("keeps at most 160 entries", () => {
    const params = Array.from({ length: 400 }, (_, i) => ({ displayName: `Knob ${String.fromCharCode(97 + (i % 26))}${Math.floor(i / 26)}x${"y".repeat(i % 7)}` }));
    assert.equal(foldControlNames(params).length, 160);
  });
});

describe("the guides record", () => {
  it("keeps the page's own write for 3 s", () => {
    assert.equal(keepOwnGuides(0, 5000), false);
    assert.equal(keepOwnGuides(10000, 12999), true);
    assert.equal(keepOwnGuides(10000, 13000), false);
  });
  it("reads and writes notes, the slider and guides, and survives bad text", () => {
    const text = writeGuides({ notes: [{ note: true, key: 1, name: "A" }], slider: 0.5, guides: [{ name: "Channel EQ", before: 1 }] });
    const read = readGuides(text);
    assert.equal(read.notes.length, 1);
    assert.deepEqual(read.slider, { slider: true, s: 0.5 });
    assert.deepEqual(read.guides, [{ name: "Channel EQ", before: 1 }]);
    assert.equal(writeGuides({}), "");
    assert.deepEqual(readGuides("{not json"), { notes: [], slider: null, guides: [] });
    assert.deepEqual(readGuides('{"a":1}'), { notes: [], slider: null, guides: [] });
  });
  it("matches notes by key and name, then by name in order after a reopened session", () => {
    const notes = [{ note: true, key: 1, name: "ZamComp", step: 1 }, { note: true, key: 2, name: "ZamComp", step: 2 }, { note: true, key: 3, name: "ZamEQ2", step: 3 }];
    const same = notesBySlot(notes, [{ key: 2, name: "ZamComp" }, { key: 1, name: "ZamComp" }]);
    assert.deepEqual([same.get(2).step, same.get(1).step], [2, 1]);
    const reopened = notesBySlot(notes, [{ key: 7, name: "ZamComp" }, { key: 8, name: "ZamComp" }, { key: 9, name: "ZamComp" }, { key: 10, name: "ZamEQ2" }]);
    assert.deepEqual([reopened.get(7).step, reopened.get(8).step, reopened.has(9), reopened.get(10).step], [1, 2, false, 3]);
  });
});

describe("small texts", () => {
  it("names the host", () => {
    for (const [host, daw] of [["Logic Pro X", "Logic Pro"], ["GarageBand", "GarageBand"], ["", "Logic Pro"], ["Unknown host", "Logic Pro"], ["Ardour", "Ardour"]]) {
      assert.equal(dawName(host), daw);
    }
  });
  it("explains a rack-plan that is not there", () => {
    assert.equal(planErrorText("Function not found: rack-plan"), "The rack-plan server function is not deployed yet (see docs/server-changes.md)");
    assert.equal(planErrorText("That chain is not found"), "That chain is not found");
    assert.equal(planErrorText("Sign in first."), "Sign in first.");
  });
});
