// The Logic-plugs tool's reckoning without a page: how numbers show, how a
// typed value reads, which settings a preset changes, its name, and what the
// page says of a write's answer.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import {
  shownNumber, readValue, isChanged, rangeText, changedPairs, knownValues, presetName, writeAnswerText, firstChoice,
  NOT_A_NUMBER, DEFAULT_NAME,
} from "../../web/plugin/logicplugs-core.js";

describe("numbers", () => {
  it("show rounded to 3 decimals, -0 as 0, and nothing when not finite", () => {
    const table = [[1.23456, "1.235"], [-0, "0"], [-0.0001, "0"], [20000, "20000"], [0.5, "0.5"], [Number.NaN, ""],
      [Number.POSITIVE_INFINITY, ""], [undefined, ""], ["3", ""]];
    for (const [value, text] of table) assert.equal(shownNumber(value), text, String(value));
  });

  it("read a comma as a decimal point, and anything else that is not a number as NaN", () => {
    const table = [["0,5", 0.5], [" -6 ", -6], ["\u22126", -6], ["1e3", 1000], [".25", 0.25], ["+2", 2],
      ["x", Number.NaN], ["", Number.NaN], ["1,000.5", Number.NaN], ["12 dB", Number.NaN], ["Infinity", Number.NaN], ["0x10", Number.NaN]];
    for (const [text, value] of table) assert.ok(Object.is(readValue(text), value), `${JSON.stringify(text)} read ${readValue(text)}`);
  });

  it("count as changed only beyond a millionth of the default", () => {
    assert.equal(isChanged(1.0000005, 1), false);
    assert.equal(isChanged(1.000002, 1), true);
    assert.equal(isChanged(0, Number.NaN), true, "a default Logic does not give: any value is a change");
  });

  it("show a range only when both ends are known", () => {
    assert.equal(rangeText({ min: -24, max: 24.0004 }), "-24 to 24");
    assert.equal(rangeText({ min: 0 }), "");
  });
});

describe("the changed settings", () => {
  const setting = { n: 3, def: 0.1234567, seen: [{ v: 0.5, preset: "Warm", count: 2 }, { v: 0.1234567, preset: "Flat", count: 9 }] };
  const row = (text) => ({ n: setting.n, def: setting.def, text, known: knownValues(setting) });

  it("keep the exact value behind a text the tool put in, and read what was typed", () => {
    assert.deepEqual(changedPairs([row("0.123")]), { bad: false, pairs: [] }, "the default's rounded text is the default");
    assert.deepEqual(changedPairs([row("0.5")]), { bad: false, pairs: [[3, 0.5]] });
    assert.deepEqual(changedPairs([row("0,75"), { n: 4, def: 1, text: "1" }]), { bad: false, pairs: [[3, 0.75]] });
  });

  it("stop at a text that is not a number, whatever else is right", () => {
    assert.deepEqual(changedPairs([row("0.5"), { n: 4, def: 1, text: "x" }]), { bad: true, pairs: [] });
    assert.equal(NOT_A_NUMBER, "One of the values is not a number.");
  });
});

describe("the preset", () => {
  it("is named from the field, cut to 60 characters, and Tarvel test when empty", () => {
    assert.equal(presetName("  Bright vocal "), "Bright vocal");
    assert.equal(presetName("a".repeat(200)), "a".repeat(60));
    assert.equal(presetName("   "), DEFAULT_NAME);
    assert.equal(DEFAULT_NAME, "Tarvel test");
  });

  it("answers with the count of settings changed and the path, or why it was not written", () => {
    assert.equal(writeAnswerText({ ok: true, path: "/p/A.pst", changed: [{ n: 1 }, { n: 2 }] }),
      "Written, with 2 settings changed from Logic's default: /p/A.pst");
    assert.equal(writeAnswerText({ ok: true, path: "/p/A.pst", changed: [{ n: 1 }] }), "Written, with 1 setting changed from Logic's default: /p/A.pst");
    assert.equal(writeAnswerText({ ok: true, path: "/p/A.pst", changed: [] }), "Written, with nothing changed from Logic's default: /p/A.pst");
    assert.equal(writeAnswerText({ ok: false, error: "The preset needs a name." }), "Not written. The preset needs a name.");
    assert.equal(writeAnswerText(undefined), "Not written. Tarvel did not answer.");
  });

  it("chooses the remembered plug-in, else Compressor, else the first", () => {
    assert.equal(firstChoice(["Channel EQ", "Compressor", "Gain"], "Gain"), "Gain");
    assert.equal(firstChoice(["Channel EQ", "Compressor"], "Gone"), "Compressor");
    assert.equal(firstChoice(["Channel EQ", "Gain"], ""), "Channel EQ");
    assert.equal(firstChoice([], "Gain"), "");
  });
});
