// Which installed plug-in a chain's plug-in name means. The rack page and the
// service's planner both load this one file, so the plug-in the page loads for
// a stage is the one the plan gives that stage.

/** Lower-case letters and digits only. */
export const squash = (s) => String(s ?? "").toLowerCase().replace(/[^a-z0-9]/g, "");
const CHANNELS = /\s*\((?:m|s|m->s|\d+\s*->\s*\d+)\)\s*$/i;

// One vendor installs under short names; its catalogue names, squashed, to the
// names its plug-ins install under.
export const INSTALLED_AS = Object.freeze({
  c1compressor: "c1comp", c1compressorsidechain: "c1compsc", c4multibandparametricprocessor: "c4", c4multiband: "c4",
  c6multibandcompressor: "c6", c6multiband: "c6", c6sidechain: "c6sc", l1ultramaximizer: "l1", l1maximizer: "l1",
  l2ultramaximizer: "l2", l2maximizer: "l2", l3multimaximizer: "l316", l316multimaximizer: "l316",
  l3llmultimaximizer: "l3ll", l3ultramaximizer: "l3ultra", renaissancecompressor: "rcompressor",
  renaissanceequalizer: "req6", renaissanceeq: "req6", renaissancevox: "rvox", renaissancebass: "rbass",
  renaissancechannel: "rchannel", renaissancedeesser: "rdeesser", renaissancereverb: "rverb", renaissanceaxx: "raxx",
  renaissancemaxx: "rmaxx", sslgmasterbusscompressor: "sslcomp", sslgmasterbuss: "sslcomp",
  sslgbuscompressor: "sslcomp", sslgequalizer: "sslgeq", sslechannelstrip: "sslechannel",
  sslgchannelstrip: "sslgchannel", ns1noisesuppressor: "ns1", wnsnoisesuppressor: "wns", q10equalizer: "q10",
  q10paragraphicequalizer: "q10", linearphaseeq: "lineqbroadband", linearphaseequalizer: "lineqbroadband",
  linearphaselowbandeq: "lineqlowband", linearphasemultiband: "linmb", linearphasemultibandcompressor: "linmb",
  supertap: "supertap2taps", soundshifter: "soundshifterpitch", soundshifterpitchshifter: "soundshifterpitch",
  ultrapitch: "ultrapitch3voices", ultrapitchshifter: "ultrapitch3voices", hcompressor: "hcomp",
  hybridcompressor: "hcomp", hdelayhybriddelay: "hdelay", hreverbhybridreverb: "hreverb", hequalizer: "heq",
  hybridequalizer: "heq", cla2acompressorlimiter: "cla2a", cla3acompressorlimiter: "cla3a",
  cla76compressorlimiter: "cla76", api2500compressor: "api2500", api550eq: "api550a", api560graphiceq: "api560",
  puigteceqp1aequalizer: "puigteceqp1a", puigtecmeq5equalizer: "puigtecmeq5", puigchild660compressor: "puigchild660",
  puigchild670compressor: "puigchild670", irlconvolutionreverb: "irl", irlconvolution: "irl",
  maxxbassbassenhancer: "maxxbass", doubler: "doubler2", waveslimiter: "l1", xnoisenoisereduction: "xnoise",
  xclickclickremover: "xclick", xhumhumremover: "xhum", xcracklecrackleremover: "xcrackle",
  znoisenoisereduction: "znoise", s1stereoimager: "s1imager", ps22stereomaker: "ps22", kramermastertape: "kramertape",
  j37tape: "j37", abbeyroadreverbplates: "abbeyroadplates", abbeyroadreverbchambers: "abbeyroadchambers",
  vcompcompressor: "vcomp", veq3equalizer: "veq3", veq4equalizer: "veq4", vitaminsonicenhancer: "vitamin",
  transx: "transxwide", smackattacktransientshaper: "smackattack", torquedrumtonechanger: "torque",
  scheps73eq: "scheps73", schepsomnichannelstrip: "schepsomnichannel", wlmloudnessmeter: "wlmmeter",
  pazanalyzer: "pazanalyzer2", pazfrequency: "pazanalyzer2",
});

function nameParts(name) {
  const raw = String(name ?? "");
  const bonus = /\(s\)\s*$/i.test(raw) ? 0.02 : /\(m->s\)\s*$/i.test(raw) ? 0.01 : 0;
  return { squashed: squash(raw.replace(CHANNELS, "")), bonus };
}

/** How well an installed plug-in ({name, manufacturer}) fits a chain's plug-in name. 0: not at all. */
export function pluginFit(stageName, plugin) {
  const wanted = nameParts(stageName).squashed;
  const { squashed: name, bonus } = nameParts(plugin && plugin.name);
  if (!wanted || !name) return 0;
  const full = squash(plugin.manufacturer) + name;
  const bare = wanted.startsWith("waves") ? wanted.slice(5) : wanted;
  if (INSTALLED_AS[bare] === name || wanted === name || bare === name) return 3 + bonus;
  const noUad = (s) => s.replace(/^uadx?/, "");
  if (/^uad/.test(wanted) && /^uad/.test(name) && noUad(wanted).length >= 3 && noUad(wanted) === noUad(name)) return 2.5;
  if (wanted === full) return 2;
  if (name.length >= 4 && (wanted.includes(name) || name.includes(wanted))) return 1;
  const [w, n] = [noUad(wanted), noUad(name)];
  if (w.length >= 4 && n.length >= 4 && (w.includes(n) || n.includes(w))) return 0.9;
  if (name.length >= 2 && /\d/.test(name) && bare.startsWith(name) && /^[a-z]/.test(bare.slice(name.length))) return 0.8;
  return 0;
}

/** The best-fitting plug-in (first on ties), or null when none fits. */
export function bestFit(stageName, plugins) {
  let best = null;
  let score = 0;
  for (const p of plugins || []) {
    const s = pluginFit(stageName, p);
    if (s > score) [best, score] = [p, s];
  }
  return best;
}
