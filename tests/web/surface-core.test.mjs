// The control-surface panel's reckoning without a page: the port lists, the
// display's cells, the status in each of the surface's states (the helper's
// health among them), the note field, the survey's lines and the log filter.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import {
  otherPorts, identifierOf, readPortChoice, displayCells, statusOf, readNote, resultLine, surveyRead, logText,
  surveyRequest, HELPER_NO_PORTS,
} from "../../web/plugin/surface-core.js";

const WEB = "https://tarvel.example/";

describe("ports", () => {
  it("leave out the helper's own ports and the surface's earlier names, and a gone name opens the helper's own", () => {
    const devices = otherPorts([
      { id: "a", name: "IAC Driver Bus 1" }, { id: "b", name: "Tarvel Surface" }, { id: "c", name: "Tarvel Surface Feedback" },
      { id: "d", name: "Tarvel MCU Out" }, { id: "e", name: "Tarvel Studio" }, { name: 7 }, null,
    ]);
    assert.deepEqual(devices, [{ id: "a", name: "IAC Driver Bus 1" }, { id: "e", name: "Tarvel Studio" }]);
    assert.equal(identifierOf(devices, "IAC Driver Bus 1"), "a");
    assert.equal(identifierOf(devices, "IAC Driver Bus 9"), "", "no longer listed");
    assert.equal(identifierOf(devices, ""), "", "the helper's own");
    assert.deepEqual(otherPorts(undefined), []);
  });

  it("read the stored choice, whatever the storage holds", () => {
    const table = [
      ['{"to":"IAC Driver Bus 1","from":"IAC Driver Bus 2"}', { to: "IAC Driver Bus 1", from: "IAC Driver Bus 2" }],
      ['{"to":3}', { to: "", from: "" }],
      ["not json", { to: "", from: "" }],
      ["null", { to: "", from: "" }],
      [null, { to: "", from: "" }],
    ];
    for (const [text, choice] of table) assert.deepEqual(readPortChoice(text), choice, String(text));
  });
});

describe("the display", () => {
  it("shows each row padded or cut to 56 characters as 8 cells of 7", () => {
    const long = "Channel EQ Low Cut Freq    Slope  Low Sh Freq  Gain   Q    TOO LONG";
    const [top, bottom] = displayCells([long, "  short"]);
    assert.equal(top.length, 8);
    assert.deepEqual(top.slice(0, 3), ["Channel", " EQ Low", " Cut Fr"]);
    assert.equal(top.join(""), long.slice(0, 56));
    assert.deepEqual(bottom, ["  short", ...Array(7).fill("       ")]);
    assert.deepEqual(displayCells(undefined), [Array(8).fill("       "), Array(8).fill("       ")]);
  });
});

describe("the status", () => {
  const open = { open: true, online: false, toLogic: "Tarvel Surface", fromLogic: "Tarvel Surface Feedback", lcd: ["", ""] };
  const table = [
    ["off", null, "off", [/^Off\./]],
    ["on, waiting", open, "waiting", [/^On, waiting for Logic\..*input is Tarvel Surface and whose output is Tarvel Surface Feedback/]],
    ["on, online", { ...open, online: true }, "talking", [/^On, and Logic is talking to it: Tarvel → Logic on Tarvel Surface, Logic → Tarvel on Tarvel Surface Feedback\.$/]],
    ["text on the display counts as talking", { ...open, lcd: ["", " Audio 1"] }, "talking", [/^On, and Logic is talking/]],
    ["the state's error follows", { open: false, error: "Could not open the port to Logic." }, "off", [/^Off/, /^Could not open the port to Logic\.$/]],
    ["the helper answers", { ...open, helper: true, helperOk: true, helperStatus: "helper running" }, "waiting", [/^On, waiting/]],
    ["the helper is not answering", { ...open, helper: true, helperOk: false, helperStatus: "helper not running" }, "waiting",
      [/^On, waiting/, /^Tarvel's surface helper is not answering\. Installing Tarvel again from https:\/\/tarvel\.example\/ adds the helper; IAC Driver buses can be picked above instead\.$/]],
    ["a link without the status field is not answering", { ...open, helper: true, helperOk: false }, "waiting",
      [/^On, waiting/, /^Tarvel's surface helper is not answering\./]],
    ["the helper runs without its MIDI ports", { ...open, helper: true, helperOk: false, helperStatus: HELPER_NO_PORTS }, "waiting",
      [/^On, waiting/, /^Tarvel's surface helper is running, but its MIDI ports are gone.*IAC Driver buses can be picked above instead\.$/]],
    ["other ports than the helper's say nothing of it", { ...open, toLogic: "IAC Driver Bus 1", helperOk: false }, "waiting", [/^On, waiting/]],
    ["closed, the helper is not mentioned", { open: false, helper: true, helperOk: false }, "off", [/^Off/]],
  ];
  for (const [name, state, kind, lines] of table) {
    it(name, () => {
      const status = statusOf(state, WEB);
      assert.equal(status.kind, kind);
      assert.equal(status.lines.length, lines.length, JSON.stringify(status.lines));
      lines.forEach((pattern, i) => assert.match(status.lines[i], pattern));
    });
  }
  it("the running-without-ports state says nothing of installing again", () => {
    const status = statusOf({ ...open, helper: true, helperOk: false, helperStatus: HELPER_NO_PORTS }, WEB);
    assert.ok(!status.lines.join(" ").includes("Installing"));
  });
});

describe("the note field", () => {
  it("takes whole numbers from 0 to 127 only", () => {
    const table = [["43", 43], [" 0 ", 0], ["127", 127], ["128", null], ["300", null], ["x", null], ["", null], ["-1", null], ["4.5", null], ["1e2", null]];
    for (const [text, note] of table) assert.equal(readNote(text), note, JSON.stringify(text));
  });
});

describe("the survey", () => {
  it("asks for survey mode with the ranges flag", () => {
    assert.deepEqual(JSON.parse(surveyRequest(true)), { survey: true, ranges: true });
    assert.deepEqual(JSON.parse(surveyRequest(0)), { survey: true, ranges: false });
  });

  it("shows a line per result: what was read, else the note, else the result word", () => {
    const results = [
      { plugin: "Channel EQ", control: "", result: "surveyed", shows: "31 settings" },
      { plugin: "Compressor", control: "Ratio", result: "failed", note: "Logic did not show the page." },
      { plugin: "Gain", result: "stopped" },
    ];
    assert.deepEqual(results.map(resultLine), [
      "Channel EQ: 31 settings read", "Compressor / Ratio: Logic did not show the page.", "Gain: stopped",
    ]);
    assert.equal(surveyRead(results), true);
    assert.equal(surveyRead(results.slice(1)), false, "nothing read: no file to name");
    assert.equal(surveyRead(undefined), false);
  });
});

describe("the log", () => {
  it("shows every line, or only the setter's # lines", () => {
    const lines = ["> 90 2b 7f", "# opening Channel EQ", "< b0 30 41", "#page 2", " # not a step"];
    assert.equal(logText(lines, false), lines.join("\n"));
    assert.equal(logText(lines, true), "# opening Channel EQ\n#page 2");
    assert.equal(logText(undefined, true), "");
  });
});
