// The service's plan for a warm vocal carried out on real Debian plug-ins by
// the rack itself (the test build's control_dump --apply): every planned row
// is accepted and the plug-ins then show the chain's values.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import path from "node:path";
import { createRequire } from "node:module";
import { repoRoot } from "./support.mjs";

const require = createRequire(import.meta.url);
const { buildChain } = require("../../service/lib/chain-rules.js");
const { makePlan } = require("../../service/lib/rack-plan.js");
const { CATALOG } = require("../../service/lib/seed.js");
const REAL = require("../../service/test/fixtures/real-controls.json");

const program = process.env.TARVEL_CONTROL_DUMP ?? path.join(repoRoot, "build/ci/tests/control_dump");
const WHERE = {
  "x42-eq - Parametric Equalizer Stereo": ["LV2", "http://gareus.org/oss/lv2/fil4#stereo"],
  "x42-comp - Dynamic Compressor Stereo": ["LV2", "http://gareus.org/oss/lv2/darc#stereo"],
  "LSP Parametric Equalizer x16 Stereo": ["LV2", "http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo"],
  "LSP Compressor Stereo": ["LV2", "http://lsp-plug.in/plugins/lv2/compressor_stereo"],
  ZamEQ2: ["VST3", "/usr/lib/vst3/ZamEQ2.vst3"],
  ZamComp: ["VST3", "/usr/lib/vst3/ZamComp.vst3"],
  ZamTube: ["VST3", "/usr/lib/vst3/ZamTube.vst3"],
};

function planAndApply(question, names) {
  const plugins = names.map((name) => REAL.find((p) => p.name === name));
  const rack = { plugins: plugins.map((p) => ({ name: p.name, manufacturer: p.manufacturer, category: p.category, controls: p.params.map((c) => c.displayName) })) };
  const chain = buildChain({ question, rack }, { catalog: CATALOG });
  const plan = makePlan(chain, plugins.map((p, i) => ({ key: i + 1, name: p.name, manufacturer: p.manufacturer, params: p.params })), () => ({ aliases: {}, names: {}, spots: {} }));
  const stages = plan.stages.filter((s) => s.slotKey !== null);
  // In the order the page sets them: applyOrder first.
  const input = stages.map((s) => {
    const rows = s.rows.filter((r) => r.action).map((r, i) => ({ r, i }))
      .sort((a, b) => (a.r.applyOrder ?? 2) - (b.r.applyOrder ?? 2) || a.i - b.i).map((x) => x.r);
    const [format, identifier] = WHERE[s.plugin];
    return { plugin: s.plugin, format, identifier, rows };
  });
  const run = spawnSync(program, ["--apply"], { input: JSON.stringify(input), encoding: "utf8", timeout: 120000 });
  assert.equal(run.status, 0, `${program} --apply failed: ${run.stderr}`);
  const out = JSON.parse(run.stdout);
  return input.map((stage, i) => ({ ...stage, answers: out[i].answers, values: out[i].values, params: REAL.find((p) => p.name === stage.plugin).params }));
}

/** What a control shows now, by its name. */
const shows = (stage, name) => {
  const control = stage.params.find((c) => c.displayName === name);
  assert.ok(control, `${stage.plugin} has no control ${name}`);
  return stage.values[control.index][1];
};
const number = (text) => Number.parseFloat(String(text));

function everyRowAccepted(stages) {
  for (const stage of stages) {
    stage.rows.forEach((row, i) => {
      const answer = stage.answers[i];
      const ok = answer === true || (answer && answer.ok === true);
      assert.ok(ok, `${stage.plugin}: ${row.control} → ${row.matched} ${JSON.stringify(row.action)} was refused: ${JSON.stringify(answer)}`);
      if (answer && answer.outside) assert.ok(row.fallback, `${stage.plugin}: ${row.control} went to an end stop without a fallback`);
    });
  }
}

test("a warm vocal on x42's equaliser and compressor and ZamTube", () => {
  const stages = planAndApply("warm vocal", ["x42-eq - Parametric Equalizer Stereo", "x42-comp - Dynamic Compressor Stereo", "ZamTube"]);
  everyRowAccepted(stages);
  const [eq, comp] = stages;
  for (const [name, value] of [["Highpass Frequency", 90], ["Frequency 1", 200], ["Gain 1", 1.5], ["Highshelf Frequency", 10000], ["Highshelf Gain", -1]]) {
    assert.ok(Math.abs(number(shows(eq, name)) - value) <= Math.abs(value) * 0.02 + 0.05, `${name} shows ${shows(eq, name)}, wanted ${value}`);
  }
  for (const name of ["Highpass", "Section 1", "Highshelf"]) assert.notEqual(number(shows(eq, name)), 0, `${name} is switched on`);
  assert.ok(Math.abs(number(shows(comp, "Threshold")) + 18) < 0.5, shows(comp, "Threshold"));
  assert.ok(Math.abs(number(shows(comp, "Attack Time")) - 0.01) < 0.002, shows(comp, "Attack Time"));
});

test("a warm vocal on LSP's equaliser and compressor", () => {
  const stages = planAndApply("warm vocal", ["LSP Parametric Equalizer x16 Stereo", "LSP Compressor Stereo"]);
  everyRowAccepted(stages);
  const [eq, comp] = stages;
  assert.deepEqual(["Filter type 0", "Filter type 1", "Filter type 2"].map((n) => shows(eq, n)), ["Hi-pass", "Bell", "Hi-shelf"]);
  assert.ok(Math.abs(number(shows(eq, "Frequency 0")) - 90) < 1, shows(eq, "Frequency 0"));
  // LSP's gain factors are shown and set in dB, as the rack reads their declared unit.
  assert.ok(Math.abs(number(shows(eq, "Gain 1")) - 1.5) < 0.05, shows(eq, "Gain 1"));
  assert.ok(Math.abs(number(shows(comp, "Attack time")) - 10) < 0.5, shows(comp, "Attack time"));
  assert.ok(Math.abs(number(shows(comp, "Attack threshold")) + 18) < 0.05, shows(comp, "Attack threshold"));
});

test("a warm vocal on ZamEQ2 and ZamComp, whose controls show units", () => {
  const stages = planAndApply("warm vocal", ["ZamEQ2", "ZamComp"]);
  everyRowAccepted(stages);
  const [eq, comp] = stages;
  assert.ok(Math.abs(number(shows(eq, "Frequency 1")) - 200) < 4, shows(eq, "Frequency 1"));
  assert.ok(Math.abs(number(shows(eq, "Boost/Cut H")) + 1) < 0.1, shows(eq, "Boost/Cut H"));
  assert.ok(Math.abs(number(shows(comp, "Threshold")) + 18) < 0.5, shows(comp, "Threshold"));
  assert.ok(Math.abs(number(shows(comp, "Makeup")) - 3) < 0.2, shows(comp, "Makeup"));
});
