// Logic's settings files from the page: the three preset functions called
// through the real bridge of a real processor, over the simulated Logic's
// factory folders, with the written file read back from the host's home.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { openHostedPage, callNative } from "./support.mjs";

let host;
let page;
let close;

before(async () => {
  ({ host, page, close } = await openHostedPage());
});

after(async () => {
  await close?.();
});

const call = async (name, params) => (await callNative(page, name, params)).result;

test("the page lists and surveys the factory plug-ins", async () => {
  const plugins = await call("logicPresetPlugins");
  assert.deepEqual(plugins.map((p) => p.name), ["Channel EQ", "ChromaVerb", "Compressor", "Gain", "Limiter",
    "Multipressor", "Noise Gate", "Sample Delay", "Single Band EQ", "Stereo Delay", "Tape Delay", "Vintage Console EQ"]);
  const gain = plugins.find((p) => p.name === "Gain");
  assert.deepEqual({ ...gain, presets: undefined }, { name: "Gain", code: 183, size: 64, settings: 9, presets: undefined });

  const survey = await call("logicPresetInfo", ["Channel EQ"]);
  assert.equal(survey.ok, true);
  assert.equal(survey.code, 1092);
  assert.equal(survey.named, 16);
  assert.equal(survey.presets, 12);
  assert.deepEqual(survey.settings.map((s) => s.n), [...Array(16).keys()]);
  assert.equal(survey.settings[8].name, "High Mid Frequency");
  assert.equal(survey.settings[4].seen, undefined, "twelve distinct values: no list");
  assert.equal(survey.settings[1].seen.length, 2);

  assert.deepEqual(await call("logicPresetInfo", ["Space Designer"]),
    { ok: false, error: "Tarvel cannot write presets for Space Designer." });
  assert.deepEqual(await call("logicPresetInfo", []), { ok: false, error: "The plugin needs a plain name." });
});

test("the page writes a preset that Logic reads low byte first, and gets each failure as its sentence", async () => {
  const written = await call("logicPresetWrite", ["Gain", "From The Page", [[4, -6], ["8", "250"]], { code: 183, size: 64 }]);
  assert.equal(written.ok, true, JSON.stringify(written));
  const expectedPath = path.join(host.home, "Music/Audio Music Apps/Plug-In Settings/Gain/Tarvel/From The Page.pst");
  assert.equal(written.path, expectedPath);
  assert.deepEqual(written.changed, [{ n: 4, was: 0, now: -6 }, { n: 8, was: 120, now: 250 }]);

  const bytes = await readFile(expectedPath);
  assert.equal(bytes.length, 64);
  assert.equal(bytes.readUInt32LE(0), 64);
  assert.equal(bytes.toString("latin1", 12, 20), "GAMETSPP");
  assert.equal(bytes.readInt32LE(20), 183);
  assert.equal(bytes.readFloatLE(28 + 4 * 4), -6);
  assert.equal(bytes.readFloatLE(28 + 4 * 8), 250);

  const failures = [
    [[], "The plugin and the preset need plain names."],
    [["Gain", "a/b", [[4, 1]]], "The plugin and the preset need plain names."],
    [["Gain", "x"], "No settings were given."],
    [["Gain", "x", [[9, 1]]], "Gain has no setting 9."],
    [["Gain", "x", [[4, Number.NaN]]], "Setting 4 is not a number."], // NaN reaches native code as null
    [["Gain", "x", [[4, 1]], { code: 1 }], "Gain has changed in this version of Logic (code 183)."],
    [["Channel EQ", "x", [[0, 1]], { size: 64 }], "Channel EQ has changed in this version of Logic (92 bytes)."],
  ];
  for (const [params, error] of failures)
    assert.deepEqual(await call("logicPresetWrite", params), { ok: false, error }, JSON.stringify(params));
});
