// Calibrations: readings checked before they are kept, and a value turned
// back into the position where the plug-in's own window shows it.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { readingsProblem, positionOf, baseOfUnit, CALIBRATION_POSITIONS, CALIBRATION_UNITS } from "../../web/plugin/calibration-core.js";

const readAt = (curve, positions = CALIBRATION_POSITIONS) => positions.map((p) => [p, Number(curve(p).toPrecision(4))]);

describe("readings", () => {
  it("says in a sentence what keeps readings from being a calibration", () => {
    const table = [
      // [readings, problem]
      [[[0, 1], [0.2, 2], [1, 9]], ""],
      [[[0, 9], [0.4, 3], [1, -2]], ""],
      [[[0, 1]], /two positions at least .* has one/],
      [[], /has none/],
      [[[0, 1], [0.2, 3], [0.4, 2], [1, 9]], /do not keep rising or falling: 3 at 20% of the travel, then 2 at 40%/],
      [[[0, 1], [0.2, 1], [1, 9]], /do not keep rising or falling: 1 at 0% of the travel, then 1 at 20%/],
      [[[0.4, 1], [0.2, 2]], /from the start of the control's travel to its end/],
      [[[0, 1], [1.5, 2]], /position from 0 to 1/],
      [[[0, "1"], [1, 2]], /position from 0 to 1 and the number/],
      [[[0, 1], [1, Number.NaN]], /position from 0 to 1 and the number/],
    ];
    for (const [points, problem] of table) {
      if (problem === "") assert.equal(readingsProblem(points), "", JSON.stringify(points));
      else assert.match(readingsProblem(points), problem, JSON.stringify(points));
    }
  });

  it("knows the tool's units and positions", () => {
    assert.deepEqual(CALIBRATION_POSITIONS, [0, 0.2, 0.4, 0.6, 0.8, 1]);
    assert.deepEqual(CALIBRATION_UNITS.map(([v]) => v), ["s", "ms", "Hz", "kHz", "dB", "%", ""]);
    assert.deepEqual(["ms", "kHz", "Hz", "dB", "%", "", "ratio"].map(baseOfUnit), [
      { unit: "s", factor: 0.001 }, { unit: "hz", factor: 1000 }, { unit: "hz", factor: 1 }, { unit: "db", factor: 1 },
      { unit: "pct", factor: 1 }, { unit: "", factor: 1 }, { unit: "", factor: 1 },
    ]);
  });
});

describe("a value back to a position", () => {
  // (A curve that leaves its end upright, a square root from zero, cannot be
  // followed from six readings: its first fifth holds most of its span.)
  it("lands within 1% of the span on the curves plug-ins use, from six readings", () => {
    const curves = [
      ["linear", (x) => -60 + 72 * x],
      ["exponential", (x) => 20 * 1000 ** x],
      ["quadratic", (x) => 0.1 + 19.9 * x * x],
      ["cubic", (x) => 10 * x ** 3],
      ["falling exponential", (x) => 20000 * 0.001 ** x],
      ["s-curve", (x) => 50 + 50 * Math.tanh(4 * (x - 0.5))],
    ];
    for (const [name, curve] of curves) {
      const points = readAt(curve);
      const span = Math.abs(curve(1) - curve(0));
      let worst = 0;
      for (let k = 1; k < 100; k++) {
        const truth = k / 100;
        const wanted = curve(truth);
        const { position, outside } = positionOf(points, wanted);
        assert.equal(outside, false);
        worst = Math.max(worst, Math.abs(curve(position) - wanted) / span);
      }
      assert.ok(worst <= 0.01, `${name}: ${(worst * 100).toFixed(2)}% of the span at worst`);
    }
  });

  it("goes to the nearest end beyond the readings, and not at all from readings that are no calibration", () => {
    const points = [[0, 0.1], [0.2, 0.9], [0.6, 7.2], [1, 20]];
    assert.deepEqual(positionOf(points, 25), { position: 1, outside: true });
    assert.deepEqual(positionOf(points, 0.05), { position: 0, outside: true });
    assert.deepEqual(positionOf(points, 20), { position: 1, outside: false });
    assert.deepEqual(positionOf([[0, 5], [1, 5]], 5), null);
    assert.deepEqual(positionOf(points, Number.NaN), null);
    // Skipped readings leave gaps; what is there is still followed.
    const { position } = positionOf([[0, 0], [0.6, 60], [1, 100]], 30);
    assert.ok(Math.abs(position - 0.3) < 0.01, String(position));
  });
});
