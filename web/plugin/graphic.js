// Drawings the plug-in's pages share: what kind of effect a stage is, its
// badge, a guess at the kind of an installed plug-in, and a chain drawn as a
// path from Input to Output. Every stage is an insert.
import { h } from "./rack.js";

export const SVGNS = "http://www.w3.org/2000/svg";

const KINDS = Object.freeze({
  eq: "Equaliser", compression: "Compressor", limiter: "Limiter", reverb: "Reverb", delay: "Delay",
  chorus: "Modulation", flanger: "Modulation", phaser: "Modulation", tremolo: "Modulation", vibrato: "Modulation",
  saturation: "Saturation", distortion: "Distortion", tape: "Tape", "de-esser": "De-esser", gate: "Gate",
  "transient-shaper": "Transients", multiband: "Multiband", "stereo-width": "Stereo", imager: "Stereo",
  "stereo-enhance": "Stereo", filter: "Filter", "pitch-shift": "Pitch", utility: "Utility",
});

/** What a stage does, as a word for people. */
export function kindOf(stage) {
  const effect = String((stage && stage.effect) || "").trim().toLowerCase();
  if (!effect) return "Effect";
  if (Object.prototype.hasOwnProperty.call(KINDS, effect)) return KINDS[effect];
  const words = effect.replace(/-/g, " ");
  return words.charAt(0).toUpperCase() + words.slice(1);
}

// One line drawing per family of effects, on a 24 × 24 grid.
const FAMILIES = [
  [/eq|filter/, ["M3 15c3 0 3-7 6-7s3 9 6 9 3-5 6-5", "M3 20h18"]],
  [/compress|limit|multiband|gate|transient/, ["M4 20L12 12L20 8", "M4 4v16h16", "M12 12v8"]],
  [/delay|echo/, ["M4 17v-8", "M10 17v-6", "M15 17v-4", "M19 17v-2", "M3 17h18"]],
  [/chorus|flanger|phaser|tremolo|vibrato|modul/, ["M2 12c2-5 4-5 6 0s4 5 6 0 4-5 6 0 2 3 2 3", "M2 16c2-3 4-3 6 0s4 3 6 0 4-3 6 0"]],
  [/reverb|convolution/, ["M12 19a1 1 0 1 0 0-2 1 1 0 1 0 0 2", "M8 15a5.5 5.5 0 0 1 8 0", "M5 12a9.5 9.5 0 0 1 14 0", "M2 9a13.5 13.5 0 0 1 20 0"]],
  [/satur|distort|tape|amp|exciter/, ["M3 12h3l2-7 3 14 3-14 3 14 2-7h2"]],
];
const WAVE = ["M2 12c3-7 5-7 7 0s4 7 7 0 4-6 6-3"];

/** The badge of an effect word: a 24 × 24 line drawing. */
export function glyph(effect) {
  const word = String(effect || "").toLowerCase();
  const found = FAMILIES.find(([test]) => test.test(word));
  const svg = document.createElementNS(SVGNS, "svg");
  svg.setAttribute("viewBox", "0 0 24 24");
  svg.setAttribute("class", "rt-glyph");
  svg.setAttribute("aria-hidden", "true");
  for (const d of found ? found[1] : WAVE) {
    const path = document.createElementNS(SVGNS, "path");
    path.setAttribute("d", d);
    svg.append(path);
  }
  return svg;
}

/** Every stage is an insert; an old chain that names a send is drawn and loaded as one. */
export const isSend = () => false;

const GUESSES = [
  [/verb|hall|plate|space|room/, "reverb"],
  [/delay|echo/, "delay"],
  [/\beq\b|equal|nova|pro-?q|filter/, "eq"],
  [/comp|limit|1176|la-?2a|dynamic|gate|transient/, "compression"],
  [/chorus|flang|phase|trem|vibrato|modul/, "chorus"],
  [/satur|distort|drive|decapitator|tape|amp/, "saturation"],
];

/** A guess at what an installed plug-in does, from its category and name. */
export function guessEffect(name, category) {
  const text = `${category || ""} ${name || ""}`.toLowerCase();
  const found = GUESSES.find(([test]) => test.test(text));
  return found ? found[1] : "utility";
}

/** A stage as a box: its badge, its plug-in and what kind of insert it is. */
export function stageBox(stage, extra = null) {
  return [
    h("span", { class: "rt-badge" }, glyph(stage.effect)),
    h("span", { class: "rt-node-text" },
      h("b", { class: "rt-node-name", title: stage.plugin || "Plugin" }, stage.plugin || "Plugin"),
      h("span", { class: "rt-node-kind" }, `${kindOf(stage)} · Insert`, extra)),
  ];
}

/** The chain as a path from Input through its first 12 stages to Output; with onNode the stages are buttons. */
export function chainGraphic(chain, onNode) {
  const stages = (chain && Array.isArray(chain.chain) ? chain.chain : []).slice(0, 12);
  return h("ol", { class: "rt-graph" },
    h("li", { class: "rt-graph-end" }, "Input"),
    stages.map((stage) => h("li", { class: "rt-graph-stage" },
      onNode
        ? h("button", { type: "button", class: "rt-node", onclick: () => onNode(stage) }, stageBox(stage), h("span", { class: "rt-node-go", "aria-hidden": "true" }, "›"))
        : h("div", { class: "rt-node" }, stageBox(stage)))),
    h("li", { class: "rt-graph-end" }, "Output"));
}
