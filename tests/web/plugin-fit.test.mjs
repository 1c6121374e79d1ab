// Which installed plug-in a chain's plug-in name means: the one table and
// function that the rack page and the service's planner both load.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { pluginFit, bestFit } from "../../web/plugin/plugin-fit.js";

describe("fitting a chain's plug-in name to an installed one", () => {
  const table = [
    // [wanted, installed {name, manufacturer}, score]
    ["ZamComp", { name: "ZamComp", manufacturer: "Damien Zammit" }, 3],
    ["ZamComp", { name: "ZamComp (s)", manufacturer: "Damien Zammit" }, 3.02],
    ["ZamComp", { name: "ZamComp (m->s)", manufacturer: "Damien Zammit" }, 3.01],
    ["ZamComp (m)", { name: "ZamComp", manufacturer: "Damien Zammit" }, 3],
    ["Waves C6 Multiband Compressor", { name: "C6", manufacturer: "Waves" }, 3],
    ["Renaissance Compressor", { name: "RCompressor (s)", manufacturer: "Waves" }, 3.02],
    ["SSL G-Master Buss Compressor", { name: "SSLComp", manufacturer: "Waves" }, 3],
    ["Waves SoundShifter", { name: "SoundShifter Pitch (m)", manufacturer: "Waves" }, 3],
    ["UAD 1176", { name: "UADx 1176", manufacturer: "Universal Audio" }, 2.5],
    // Too short for the prefix rule: only containment is left.
    ["UA", { name: "UADx UA", manufacturer: "Universal Audio" }, 1],
    ["Damien Zammit ZamEQ2", { name: "ZamEQ2", manufacturer: "Damien Zammit" }, 2],
    ["x42-eq", { name: "x42-eq - Parametric Equalizer Stereo", manufacturer: "x42" }, 1],
    ["UAD Pultec EQP-1A", { name: "UADx Pultec EQP-1A Legacy", manufacturer: "Universal Audio" }, 0.9],
    ["L2 Ultramaximizer", { name: "L2", manufacturer: "Someone" }, 3],
    ["L3 Multimaximizer", { name: "L3", manufacturer: "Someone" }, 0.8],
    ["L3-16 Multimaximizer", { name: "L3", manufacturer: "Someone" }, 0],
    ["EQ", { name: "ZamEQ2", manufacturer: "Damien Zammit" }, 1],
    ["Reverb", { name: "ZamEQ2", manufacturer: "Damien Zammit" }, 0],
    ["", { name: "ZamEQ2", manufacturer: "Damien Zammit" }, 0],
    ["ZamEQ2", { name: "", manufacturer: "Damien Zammit" }, 0],
  ];
  for (const [wanted, plugin, score] of table) {
    it(`${wanted} ← ${plugin.name}: ${score}`, () => assert.ok(Math.abs(pluginFit(wanted, plugin) - score) < 1e-9, `got ${pluginFit(wanted, plugin)}`));
  }

  it("prefers a stereo build and takes the first of equals", () => {
    const mono = { name: "RCompressor (m)", manufacturer: "Waves" };
    const stereo = { name: "RCompressor (s)", manufacturer: "Waves" };
    assert.equal(bestFit("Renaissance Compressor", [mono, stereo]), stereo);
    const a = { name: "ZamComp", manufacturer: "A" };
    const b = { name: "ZamComp", manufacturer: "B" };
    assert.equal(bestFit("ZamComp", [a, b]), a);
    assert.equal(bestFit("Nothing Like It", [a, b]), null);
  });
});
