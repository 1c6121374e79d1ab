#!/usr/bin/env node
// Source/ is split into one folder per part of the plug-in, and a folder may
// include only its own files and those of the folders below it. Prints which
// folder includes which, and fails on an include that points up (which is
// how a circle between folders would start).
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

// Bottom first: each folder may include the ones before it.
const LAYERS = ["platform", "page", "surface", "logic", "rack", "hook", "plugin"];

const source = path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "Source");
const rank = new Map(LAYERS.map((name, i) => [name, i]));
const arrows = new Map();
const faults = [];

for (const entry of fs.readdirSync(source, { withFileTypes: true })) {
  if (entry.isFile() && /\.(h|cpp|mm)$/.test(entry.name)) faults.push(`Source/${entry.name} is in no part's folder`);
  if (!entry.isDirectory()) continue;
  if (!rank.has(entry.name)) { faults.push(`Source/${entry.name}/ is not a known part (${LAYERS.join(", ")})`); continue; }
  for (const file of fs.readdirSync(path.join(source, entry.name))) {
    if (!/\.(h|cpp|mm)$/.test(file)) continue;
    const text = fs.readFileSync(path.join(source, entry.name, file), "utf8");
    for (const [, target] of text.matchAll(/^\s*#\s*include\s+"([^"]+)"/gm)) {
      const folder = target.split("/")[0];
      const where = `Source/${entry.name}/${file}`;
      if (!target.includes("/") || !rank.has(folder)) {
        faults.push(`${where} includes "${target}", which names no part's folder`);
        continue;
      }
      if (!fs.existsSync(path.join(source, target))) faults.push(`${where} includes "${target}", which does not exist`);
      if (folder === entry.name) continue;
      const key = `${entry.name} -> ${folder}`;
      arrows.set(key, (arrows.get(key) ?? 0) + 1);
      if (rank.get(folder) > rank.get(entry.name)) faults.push(`${where} includes "${target}": ${entry.name} may not use ${folder}, which sits above it`);
    }
  }
}

console.log(`parts, bottom first: ${LAYERS.join(" < ")}`);
for (const [key, count] of [...arrows].sort()) console.log(`  ${key} (${count} include${count === 1 ? "" : "s"})`);
if (faults.length) {
  for (const fault of faults) console.error(fault);
  process.exit(1);
}
console.log("every include points down or stays in its folder: no circle between parts");
