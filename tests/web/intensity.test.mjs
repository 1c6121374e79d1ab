// The intensity slider's rules and level trims, without a page.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import {
  intensityRule, intensityPick, slotMoves, moveValue, trimGain, trimFor, sliderPosition, sliderRaw, measurePoints, recentre,
} from "../../web/plugin/intensity.js";

const near = (actual, expected, what, tolerance = 1e-9) =>
  assert.ok(Math.abs(actual - expected) <= tolerance, `${what}: ${actual} is not ${expected}`);

describe("which way a control moves towards Wild", () => {
  const table = [
    ["Dry/Wet", 1], ["Wet Dry Mix", 1], ["Dry", -1], ["Dry Level", -1], ["Wet", 1], ["Mix", 1], ["Blend", 1],
    ["Threshold", -1], ["Attack threshold", -1], ["Feedback", 1], ["Decay", 1], ["RT60", 1], ["Room Size", 1], ["Depth", 1],
    ["Peak Reduction", 1], ["Drive", 1], ["Saturation", 1], ["Ratio", 1], ["Width", 1], ["Amount", 1],
    ["Output", null], ["Attack", null], ["Release", null], ["Frequency 1", null], ["Makeup Gain", null], ["Ceiling", null],
    ["Filter type 0", null], ["Q", null], ["Input", null],
    ["Peak Reduction_10", null], ["Input_-3", null], ["Drive_2.5dB", null], ["EG 1 Decay", null], ["XLFO 2 Rate", null],
    ["Colour 3", null], ["Character 12", null], ["Tone", "away"], ["Bass", "away"], ["Treble", "away"],
    ["Output meter", null], ["Clip LED", null], ["VU", null], ["Display", null], ["", null], ["   ", null], ["Fine", null],
  ];
  for (const [name, expected] of table) {
    it(`${JSON.stringify(name)} → ${expected}`, () => assert.equal(intensityRule(name), expected));
  }
});

describe("the rule knowing the plug-in's other controls", () => {
  const table = [
    // Input on a unit with a ratio is not the amount: the ratio is.
    ["Input", ["Input", "Output", "Ratio"], null],
    // A unit with only an input and an output: the input drives it.
    ["Input", ["Input", "Output"], "in"],
    ["Input", ["Input", "Output", "Mix"], "in"],
    ["Input Link", ["Input Link", "Output", "Drive"], null],
    ["Input", ["Input", "Volume"], null],
    // The plug-in's only real dial moves up.
    ["Character", ["Character", "Output", "Bypass"], 1],
    ["Punch", ["Punch", "Output Gain", "Mix"], 1],
    ["Punch", ["Punch", "Body", "Output"], null],
    ["Delay", ["Delay", "Output"], null],
    ["Dry/Wet", ["Dry/Wet", "Ratio"], 1],
    ["Input_-3", ["Input_-3", "Output"], null],
  ];
  for (const [name, all, expected] of table) {
    it(`${name} among ${all.join(", ")} → ${expected}`, () => assert.equal(intensityPick(name, all), expected));
  }
});

describe("the moves of a slot", () => {
  const control = (index, displayName, extra = {}) => ({ index, displayName, value: 0.5, default: 0.5, discrete: false, steps: 0, ...extra });
  const row = (paramIndex, control) => ({ paramIndex, control });

  it("moves amounts up and thresholds down, each control once, and leaves the rest", () => {
    const before = [control(0, "Threshold"), control(1, "Ratio"), control(2, "Attack"), control(3, "Mix"), control(4, "Mode", { discrete: true, steps: 3 })];
    const now = [[0.6, "-18 dB"], [0.4, "3:1"], [0.2, "10 ms"], [0.3, "30 %"], [0.5, "Opto"]];
    const moves = slotMoves("Comp", "compression", [row(0, "Threshold"), row(1, "Ratio"), row(2, "Attack"), row(3, "Mix"), row(3, "Mix"), row(4, "Mode")], before, now);
    assert.deepEqual(moves.map((m) => [m.i, m.dir]), [[0, -1], [1, 1], [3, 1]]);
    const [threshold, ratio] = moves;
    near(threshold.less, 0.6 + 0.4 * 0.35, "threshold at Subtle");
    near(threshold.more, 0.6 * 0.45, "threshold at Wild");
    near(ratio.less, 0.2, "ratio at Subtle");
    near(ratio.more, 0.4 + 0.6 * 0.8, "ratio at Wild");
  });

  it("keeps resonance-like controls gentle and an input as the amount", () => {
    const moves = slotMoves("Delay", "delay", [row(0, "Feedback")], [control(0, "Feedback")], [[0.4, "40 %"]]);
    near(moves[0].less, 0.2, "gentle Subtle");
    near(moves[0].more, 0.4 + 0.6 * 0.35, "gentle Wild");
    const driven = slotMoves("Tape", "saturation", [row(0, "Input")], [control(0, "Input"), control(1, "Output")], [[0.5, "0 dB"], [0.5, "0 dB"]]);
    assert.equal(driven[0].dir, "in");
    near(driven[0].less, 0.4, "input at Subtle");
    near(driven[0].more, 0.5 + 0.5 * 0.35, "input at Wild");
  });

  it("moves a tone knob away from its default only from near the middle", () => {
    const moved = slotMoves("Amp", "saturation", [row(0, "Tone")], [control(0, "Tone", { default: 0.5 })], [[0.6, "6"]]);
    near(moved[0].less, 0.54, "tone at Subtle");
    near(moved[0].more, 0.76, "tone at Wild");
    assert.deepEqual(slotMoves("Amp", "saturation", [row(0, "Tone")], [control(0, "Tone", { default: 0.9 })], [[0.8, "8"]]), []);
    assert.deepEqual(slotMoves("Amp", "saturation", [row(0, "Tone")], [control(0, "Tone", { default: 0.5 })], [[0.505, "5"]]), []);
  });

  it("gives repair tools, equalisers, value lists and short stepped controls no moves", () => {
    const before = [control(0, "Mix"), control(1, "Ratio", { valueStrings: ["2:1", "4:1"] }), control(2, "Amount", { discrete: true, steps: 12 }), control(3, "Depth", { discrete: true, steps: 100 })];
    const now = [[0.5, ""], [0, "2:1"], [0.5, ""], [0.5, ""]];
    const rows = [row(0, "Mix"), row(1, "Ratio"), row(2, "Amount"), row(3, "Depth")];
    assert.deepEqual(slotMoves("Voice De-noise", "gate", rows, before, now), []);
    assert.deepEqual(slotMoves("Fancy", " EQ ", rows, before, now), []);
    assert.deepEqual(slotMoves("Fancy", "equaliser", rows, before, now), []);
    assert.deepEqual(slotMoves("Fancy", "modulation", rows, before, now).map((m) => m.i), [0, 3]);
  });
});

describe("slider positions", () => {
  const move = { i: 0, mid: 0.5, less: 0.25, more: 0.9 };
  it("interpolates towards each end and clamps", () => {
    near(moveValue(move, 0), 0.5, "middle");
    near(moveValue(move, -1), 0.25, "Subtle");
    near(moveValue(move, -0.5), 0.375, "half Subtle");
    near(moveValue(move, 1), 0.9, "Wild");
    near(moveValue({ ...move, more: 1.4 }, 1), 1, "clamped");
  });
  it("reads the range with a dead zone around the middle and shows saved positions", () => {
    for (const [raw, s] of [[0, 0], [4, 0], [-4, 0], [5, 1 / 96], [100, 1], [-100, -1], [52, 0.5]]) near(sliderPosition(raw), s, `raw ${raw}`);
    for (const [s, raw] of [[0, 0], [1, 100], [-1, -100], [0.5, 52]]) assert.equal(sliderRaw(s), raw);
  });
  it("measures at half way and at Wild", () => {
    assert.deepEqual(measurePoints([move]), { half: [[0, 0.7]], full: [[0, 0.9]] });
  });
  it("re-centres moves on controls the producer turned", () => {
    assert.equal(recentre([move], [[0.501, ""]]), null);
    const [moved] = recentre([move], [[0.6, ""]]);
    near(moved.mid, 0.6, "mid");
    near(moved.less, 0.35, "less");
    near(moved.more, 1, "more clamped");
  });
});

describe("level trims", () => {
  const db = (gain) => -20 * Math.log10(gain);
  it("takes off the pair's dB right of the middle only", () => {
    const table = [[-1, 0], [-0.25, 0], [0, 0], [0.25, 1], [0.5, 2], [0.75, 4], [1, 6]];
    for (const [at, cut] of table) near(db(trimGain([2, 6], at)), cut, `cut at ${at}`, 1e-9);
    assert.equal(trimGain(undefined, 1), 1);
    near(db(trimGain([0, 0], 1)), 0, "failed measurement");
  });
  it("turns two measurements into dB to take off", () => {
    const table = [
      [{ db: -20, peak: 0.5 }, { db: -19.2, peak: 0.55 }, 0],
      [{ db: -20, peak: 0.5 }, { db: 20, peak: 0.5 }, 30],
      [{ db: -20, peak: 0.5 }, { db: -17, peak: 0.6 }, 3],
      // Still over the roof once the level is matched: the peak decides.
      [{ db: -20, peak: 0.5 }, { db: -18, peak: 2 * Math.pow(10, 2 / 20) }, 8],
      [{ db: -20, peak: 0.5 }, { db: -25, peak: 0.3 }, 0],
      [null, { db: -20, peak: 0.5 }, 0],
      [{ db: -20, peak: 0.5 }, { db: Number.NaN, peak: 0.5 }, 0],
      [{ db: -Infinity, peak: 0 }, { db: -20, peak: 0.5 }, 0],
    ];
    for (const [mid, x, expected] of table) near(trimFor(mid, x), expected, `${JSON.stringify(mid)} → ${JSON.stringify(x)}`, 0.05);
  });
});
