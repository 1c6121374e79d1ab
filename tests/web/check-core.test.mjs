// The plug-in check's logic without a page, against a small plug-in model
// that shows texts the way real ones do (units, bare numbers, words) and is
// searched by value the way the rack searches: the nearest reading wins.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import {
  numberIn, baseNumberIn, checkSwitch, checkKnob, checkPlugin, jobsOf, countsOf, genericName, jobKey,
  isCalibrated, namedAs, markNamed, VERDICTS, LOW, HIGH, TOLERANCE,
} from "../../web/plugin/check-core.js";

/** A plug-in of controls {displayName, text(v), valueStrings?}; every call is recorded. */
function model(specs, { failing = {} } = {}) {
  const controls = specs.map((s, index) => ({
    index, identifier: `id${index}`, displayName: s.displayName, label: s.label || "", unit: s.unit || "",
    valueStrings: s.valueStrings, minValue: s.minValue, maxValue: s.maxValue, isBypass: Boolean(s.isBypass), value: s.value ?? 0.5,
  }));
  const values = controls.map((c) => c.value);
  const calls = [];
  let gone = false;
  const textAt = (i, v) => {
    const s = specs[i];
    if (s.valueStrings) return s.valueStrings[Math.round(v * (s.valueStrings.length - 1))];
    return s.text(v);
  };
  const call = {
    async rackSetParam(key, i, v) {
      calls.push(["set", i, v]);
      if (gone || !controls[i]) return false;
      values[i] = Math.min(1, Math.max(0, v));
      return true;
    },
    async rackParamValues(key) {
      calls.push(["read"]);
      return gone ? null : values.map((v, i) => [v, textAt(i, v)]);
    },
    async rackSetParamByText(key, i, text) {
      calls.push(["text", i, text]);
      if (failing.text) throw new Error(failing.text);
      const s = specs[i];
      const at = (s.reachable || s.valueStrings).includes(text) ? s.valueStrings.indexOf(text) : -1;
      if (at < 0) return { ok: false, reason: `Nothing this control shows reads like "${text}".` };
      values[i] = at / (s.valueStrings.length - 1);
      return { ok: true, normalised: values[i], text };
    },
    async rackSetParamByValue(key, i, number, unit) {
      calls.push(["value", i, number, unit]);
      const s = specs[i];
      if (s.byValue) return s.byValue(number);
      let best = 0;
      for (let k = 0; k <= 1000; k++) {
        const v = k / 1000;
        if (Math.abs(baseNumberIn(s.text(v), s.label) - number) < Math.abs(baseNumberIn(s.text(best), s.label) - number)) best = v;
      }
      values[i] = best;
      return { ok: true, normalised: best, text: `${s.text(best)} ${s.label || ""}`.trim() };
    },
  };
  return { controls, values, calls, call, remove: () => { gone = true; } };
}

const linear = (lo, hi, format) => (v) => format(lo + (hi - lo) * v);
const seconds = (v) => (v < 1 ? `${Math.round(v * 1000)} ms` : `${v.toFixed(2)} s`);

describe("numbers in what a control shows", () => {
  it("reads the first number, a comma as a decimal point, and base units", () => {
    const table = [
      // [text, label, number, base number]
      ["3.5 ms", "", 3.5, 0.0035],
      ["999 ms", "", 999, 0.999],
      ["1.00 s", "", 1, 1],
      ["2,5 kHz", "", 2.5, 2500],
      ["1.5 k", "Hz", 1.5, 1500],
      ["160.000000", "ms", 160, 0.16],
      ["-12.0 dB", "", -12, -12],
      ["20", "Hz", 20, 20],
      ["4:1", "", 4, 4],
      ["40 msec", "", 40, 0.04],
      ["Plate", "", null, null],
      ["-inf", "dB", null, null],
      ["", "", null, null],
    ];
    for (const [text, label, number, base] of table) {
      assert.equal(numberIn(text), number, text);
      assert.equal(baseNumberIn(text, label), base, `${text} (${label})`);
    }
  });

  it("names jobs by kind: copies per band are one generic name", () => {
    assert.equal(genericName("Filter 1 Shape"), genericName("Filter 4 Shape"));
    assert.equal(genericName("Filter 1 Shape"), "filtershape");
    assert.notEqual(genericName("Filter Shape"), genericName("Filter Slope"));
  });
});

describe("one switch", () => {
  it("judges switches by what their positions are called", async () => {
    const table = [
      // [positions, reachable by name (default: all), naming, verdict, kind, note]
      [["0", "1"], null, null, "ok", "2 positions", /Two positions, reported as 0 and 1: On and Off/],
      [["0", "1", "2", "3", "4", "5", "6", "7"], null, null, "name", "8 positions", /^Reported as bare numbers, 0 to 7\. Name them once/],
      [["0", "1", "2"], null, { names: ["Low", "Band", "High"], from: null }, "ok", "3 positions", /^Reported as bare numbers, but named: Low, Band, High$/],
      [["0", "1", "2", "3", "4"], null, { names: ["A", "", "C", "D", "E"], from: "Filter 1 Shape" }, "ok", "5 positions", /^Reported as bare numbers, but named from “Filter 1 Shape”: A, C, D, E$/],
      [["Off", "Bell", "Hi-shelf"], null, null, "ok", "3 named positions", /^Every position lands when asked for by name$/],
      [["Off", "Bell", "Hi-pass", "Lo-pass", "Notch", "Hi-shelf"], ["Off", "Bell", "Hi-shelf"], null, "warn", "6 named positions", /^3 of 6 cannot be reached by name: Hi-pass, Lo-pass, Notch$/],
    ];
    for (const [positions, reachable, naming, verdict, kind, note] of table) {
      const m = model([{ displayName: "Mode", valueStrings: positions, reachable }]);
      const row = await checkSwitch(m.call, 1, m.controls[0], () => naming);
      assert.equal(row.verdict, verdict, positions.join());
      assert.equal(row.kind, kind);
      assert.match(row.note, note);
    }
  });

  it("counts a position whose setting throws as one that did not land", async () => {
    const m = model([{ displayName: "Mode", valueStrings: ["Off", "On", "Auto"] }], { failing: { text: "the plug-in threw" } });
    const row = await checkSwitch(m.call, 1, m.controls[0], () => null);
    assert.deepEqual([row.verdict, row.note], ["warn", "3 of 3 cannot be reached by name: Off, On, Auto"]);
  });
});

describe("one continuous control", () => {
  const judge = async (spec) => {
    const m = model([spec]);
    const c = m.controls[0];
    const row = await checkKnob(m.call, 1, c, spec.text(LOW), spec.text(HIGH), spec.calibrated ? () => true : () => false);
    return { row, calls: m.calls };
  };

  it("sorts what it shows into verdicts", async () => {
    const table = [
      // [spec, verdict, kind, note]
      [{ displayName: "Link", text: () => "On" }, "dead", "does not move", /^Shows “On” at both 30% and 70% of its travel\. Either it is fixed/],
      [{ displayName: "Trim", text: () => "-10.0 dB" }, "dead", "does not move", /^Shows “-10.0 dB” at both 30% and 70%/],
      [{ displayName: "Trim", text: (v) => (v < 0.5 ? "-10.0" : "-10.00"), label: "dB" }, "dead", "does not move", /^Reads -10 dB at both 30% and 70% of its travel, so nothing here can tell/],
      [{ displayName: "Room", text: (v) => (v < 0.5 ? "Hall" : "Plate") }, "eye", "shows words", /^Shows “Plate”, which is not a number the host can read\. A chain can only place/],
      [{ displayName: "Room", text: () => "" , valueStrings: undefined }, "eye", "shows words", /^Shows “nothing”/],
      [{ displayName: "Decay", text: (v) => v.toFixed(2) }, "eye", "reports 0 to 1", /^Reports 0 to 1 and keeps its real values in the plugin's own window\. Calibrate it once/],
      [{ displayName: "Pan", text: (v) => (2 * v - 1).toFixed(2) }, "eye", "reports -1 to 1", /^Reports -1 to 1 and keeps/],
      [{ displayName: "Decay", text: (v) => v.toFixed(2), calibrated: true }, "ok", "reports 0 to 1", /^Reports 0 to 1, and has been calibrated, so values land exactly$/],
      [{ displayName: "Frequency", label: "Hz", text: linear(20, 2000, (x) => x.toFixed(0)) }, "ok", "shows Hz", /^Asked for 1406 Hz, landed on 1406 Hz$/],
      [{ displayName: "Ratio", text: linear(1, 20, (x) => `${x.toFixed(1)}:1`) }, "ok", "shows numbers", /^Asked for 14\.3, landed on 14\.3:1$/],
    ];
    for (const [spec, verdict, kind, note] of table) {
      const { row } = await judge(spec);
      assert.deepEqual([row.verdict, row.kind], [verdict, kind], spec.displayName);
      assert.match(row.note, note);
    }
  });

  it("asks for a value in base units: 3.5 ms goes as 0.0035 s", async () => {
    const { row, calls } = await judge({ displayName: "Attack", text: linear(0.5, 5.5, (x) => `${x.toFixed(1)} ms`) });
    assert.deepEqual(calls.filter((c) => c[0] === "value"), [["value", 0, 0.004, ""]], "4.0 ms at 70%");
    const attack = await judge({ displayName: "Attack", text: (v) => (v < 0.5 ? "1.5 ms" : "3.5 ms") });
    assert.deepEqual(attack.calls.filter((c) => c[0] === "value").map((c) => c[2]), [0.0035]);
    assert.equal(row.verdict, "ok");
  });

  it("measures a miss on the control's own span, across units: 999 ms for 1.00 s is a 0.1% miss", async () => {
    const table = [
      // [what it lands on, verdict, note]
      ["999 ms", "ok", "Asked for 1 s, landed on 999 ms"],
      ["1.00 s", "ok", "Asked for 1 s, landed on 1.00 s"],
      ["1.20 s", "warn", "Asked for 1 s and landed on 1.20 s - 20% of the span out"],
      ["Off", "warn", "Set, but the control then showed “Off”, which has no number in it"],
    ];
    for (const [landed, verdict, note] of table) {
      const { row } = await judge({ displayName: "Time", unit: "s", text: (v) => (v < 0.5 ? "0 ms" : "1.00 s"),
        byValue: () => ({ ok: true, normalised: 0.7, text: landed }) });
      assert.deepEqual([row.verdict, row.note], [verdict, note], landed);
    }
    const missed = (999 - 1000) / 1000;
    assert.ok(Math.abs(missed) <= TOLERANCE, "the miss is within the tolerance");
  });

  it("says why when the plug-in cannot find a value", async () => {
    const refused = await judge({ displayName: "Gain", label: "dB", text: linear(-12, 12, (x) => x.toFixed(1)), byValue: () => ({ ok: false, reason: "No such value." }) });
    assert.equal(refused.row.note, "Asked for 4.8 dB and the plugin could not find it: No such value.");
    const silent = await judge({ displayName: "Gain", label: "dB", text: linear(-12, 12, (x) => x.toFixed(1)), byValue: () => ({ ok: false }) });
    assert.equal(silent.row.note, "Asked for 4.8 dB and the plugin could not find it: no reason given");
  });
});

describe("the whole plug-in", () => {
  const specs = () => [
    { displayName: "Bypass", valueStrings: ["Off", "On"], isBypass: true },
    ...[1, 2, 3, 4].map((n) => ({ displayName: `Filter ${n} Shape`, valueStrings: ["0", "1", "2"], value: 0.5 })),
    ...[1, 2].map((n) => ({ displayName: `Filter ${n} Cutoff`, label: "Hz", text: linear(20, 20000, (x) => x.toFixed(0)), minValue: 20, maxValue: 20000, value: 0.25 })),
    { displayName: "Decay", text: (v) => v.toFixed(2), minValue: 0, maxValue: 1, value: 0.42 },
    { displayName: "Decay 2", text: (v) => v.toFixed(2), minValue: 0, maxValue: 1, value: 0.1 },
    { displayName: "Link", text: () => "On", value: 0.9 },
    { displayName: "Character", valueStrings: ["Clean", "Warm", "Hot"], value: 1 },
  ];

  it("checks switches first, then the rest in bulk, and puts every control back", async () => {
    const m = model(specs());
    const before = [...m.values];
    const steps = [];
    const rows = await checkPlugin(m.call, 1, m.controls, () => false, () => null, (done) => steps.push(done));
    assert.deepEqual(m.values, before, "every control is back where it was");
    assert.equal(rows.length, 10, "all but the bypass");
    assert.deepEqual(steps, [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
    assert.deepEqual(rows.slice(0, 5).map((r) => r.name), ["Filter 1 Shape", "Filter 2 Shape", "Filter 3 Shape", "Filter 4 Shape", "Character"], "switches first");
    assert.deepEqual(countsOf(rows), { ok: 3, warn: 0, name: 4, eye: 2, dead: 1 });
    // Two readings of the whole plug-in, not one per control.
    assert.equal(m.calls.filter((c) => c[0] === "read").length, 3, "one to remember, one at LOW, one at HIGH");
    assert.ok(!m.calls.some((c) => c[1] === 0 && c[0] !== "read"), "the bypass is never touched");

    // Filter 1–4 Shape are one job of four; the two Decays are one of two.
    const jobs = jobsOf(rows, (row) => /decay/i.test(row.name));
    assert.deepEqual(jobs.map((j) => [j.row.name, j.covers, j.wanted, j.verdict]), [
      ["Decay", 2, true, "eye"],
      ["Filter 1 Shape", 4, false, "name"],
    ]);
    assert.equal(rows[0].job, "name|filtershape|sw:3");
    assert.equal(rows.find((r) => r.name === "Decay").job, "eye|decay|kb::0:1");
  });

  it("stopped half way, keeps the rows made and puts every control back", async () => {
    const m = model(specs());
    const before = [...m.values];
    let made = 0;
    const rows = await checkPlugin(m.call, 1, m.controls, () => false, () => null, (done) => { made = done; }, () => made >= 3);
    assert.equal(rows.length, 3);
    assert.deepEqual(m.values, before);
  });

  it("a plug-in that leaves the rack stops the check with a sentence and the rows made so far", async () => {
    const m = model(specs());
    let made = 0;
    const error = await checkPlugin(m.call, 1, m.controls, () => false, () => null, (done) => {
      made = done;
      if (done === 5) m.remove();
    }).then(() => null, (e) => e);
    assert.ok(error, "it stops");
    assert.equal(error.message, "The plugin is no longer in the rack");
    assert.equal(error.rows.length, 5);
    assert.equal(made, 5);
  });

  it("a naming is used for a switch of as many positions only, its own before a borrowed one", () => {
    const switchOf = (displayName, count, identifier = "x") => ({ displayName, identifier, valueStrings: [...Array(count).keys()].map(String) });
    const namings = [
      { paramId: "f2", param: "Filter 2 Shape", count: 3, points: ["Low", "Band", "High"] },
      { paramId: "m", param: "Mode", count: 4, points: ["A", "B", "C", "D"] },
      { paramId: "f4", param: "Filter 4 Shape", count: 3, points: ["LP", "BP", "HP"] },
    ];
    assert.deepEqual(namedAs(namings, switchOf("Filter 4 Shape", 3, "f4")), { names: ["LP", "BP", "HP"], from: null });
    assert.deepEqual(namedAs(namings, switchOf("Filter 1 Shape", 3)), { names: ["Low", "Band", "High"], from: "Filter 2 Shape" });
    assert.equal(namedAs(namings, switchOf("Mode", 8, "m")), null, "4 names are not a naming of 8 positions");
    assert.equal(namedAs(namings, switchOf("Filter 1 Shape", 4)), null);
    assert.equal(namedAs(namings, { displayName: "Mode", identifier: "m" }), null, "not a switch");
    const row = markNamed({ kind: "3 positions", verdict: "name" }, namedAs(namings, switchOf("Filter 1 Shape", 3)));
    assert.equal(row.note, "Reported as bare numbers, but named from “Filter 2 Shape”: Low, Band, High");
  });

  it("a calibration reaches its own control, and by generic name only controls without a unit", () => {
    const curves = [{ paramId: "d1", param: "Decay 1", unit: "s", points: [[0, 0.1], [1, 20]] }];
    assert.ok(isCalibrated(curves, { identifier: "d1", displayName: "Whatever" }));
    assert.ok(isCalibrated(curves, { identifier: "zz", displayName: "Decay 1", label: "s" }), "by name, with a unit");
    assert.ok(isCalibrated(curves, { identifier: "d2", displayName: "Decay 2", label: "" }));
    assert.equal(isCalibrated(curves, { identifier: "d2", displayName: "Decay 2", label: "s" }), null);
    assert.equal(isCalibrated(curves, { identifier: "d2", displayName: "Decay 2", valueStrings: ["0", "1"] }), null);
    assert.equal(jobKey("Decay 2", { label: "", minValue: undefined }, { verdict: "eye" }), "eye|decay|kb:::");
  });

  it("has five verdicts with their labels", () => {
    assert.deepEqual(Object.entries(VERDICTS).map(([k, v]) => [k, v.label, v.cls]), [
      ["ok", "Lands", "rt-ck-ok"], ["warn", "Approximate", "rt-ck-warn"], ["name", "Needs naming", "rt-ck-name"],
      ["eye", "Needs calibrating", "rt-ck-eye"], ["dead", "Does not move", "rt-ck-dead"],
    ]);
  });
});
