// The rack page's module: what the other page modules use of the rack, the
// chain request's amendments, who sees the controls, and the hooks the test
// server asks. The rack's state, its views and the chain application live in
// rack-state.js, rack-view.js and rack-apply.js.
import { page, h, subscribe, draw, addView, onCatalog, followRack, refreshRack, inPlugin, log, describe, setOwner, guides, isOffered, autoLoadChains, loadEnabled, knowLibrary } from "./rack-state.js";
import { rackPane, rackPowerBox, rackScanBox, drawRack } from "./rack-view.js";
import {
  rackPlan, applyChain, useChain, hasPickedChain, isApplying, lastReport, canLoad, loadMissing, timings, undoChain,
} from "./rack-apply.js";
import { assignStages, reportCounts, summaryLine, foldControlNames, dawName } from "./rack-core.js";
import { bestFit } from "./plugin-fit.js";

export { h, subscribe, refreshRack, rackPane, rackPowerBox, rackScanBox, rackPlan, applyChain, useChain, hasPickedChain, isApplying, lastReport };
export { bestFit, assignStages, canLoad, loadMissing, reportCounts, undoChain, timings };

export const getRack = () => page.rack;
export const getLibrary = () => page.library;
export const getGuides = () => guides();

/** The distinct chain titles and chain row ids of the notes. */
export const rackChainNames = () => [...new Set(guides().notes.map((n) => n.chain).filter(Boolean))];
export const rackChainIds = () => [...new Set(guides().notes.map((n) => n.chainId).filter(Boolean))];

// Logic's own plug-ins are placed on its strip, which this page does not do yet.
export const logicPluginFor = () => null;
export const isStripMode = () => false;
export const isStreaming = () => false;
export const isStreamAsked = () => false;
export const logicChoices = () => [];

function hostInfo() {
  const given = window.__JUCE__?.initialisationData?.tarvel;
  const info = Array.isArray(given) ? given[0] : given;
  return info && typeof info === "object" ? info : {};
}

export const hostDaw = () => dawName(hostInfo().hostName ?? hostInfo().host ?? "");
export const pluginVersion = () => String(hostInfo().version ?? "");

// ---------------------------------------------------------------- options kept for strip mode

function readStorage(key) {
  try {
    return window.localStorage.getItem(key);
  } catch (_) {
    return null;
  }
}

function writeStorage(key, value) {
  try {
    window.localStorage.setItem(key, value);
  } catch (_) {
    // Blocked storage: the choice lasts for this page only.
  }
}

// Storage key and whether the option is on unless stored otherwise.
const optionKeys = {
  windows: ["tarvel.windows", true],
  asBuilt: ["tarvel.asbuilt", true],
  levelMatch: ["tarvel.levelmatch", true],
  stream: ["tarvel.stream", false],
  details: ["tarvel.stripdetails", false],
};

const options = { cover: false };
for (const [name, [key, onByDefault]] of Object.entries(optionKeys)) {
  const stored = readStorage(key);
  options[name] = onByDefault ? stored !== "0" : stored === "1";
}

const efforts = ["low", "medium", "high"];
let effortSetting = efforts.includes(readStorage("tarvel.effort")) ? readStorage("tarvel.effort") : "low";

export const stripOptions = {
  get: () => ({ ...options }),
  set(name, on) {
    if (!(name in optionKeys)) return;
    options[name] = Boolean(on);
    writeStorage(optionKeys[name][0], on ? "1" : "0");
    if (name === "details") draw();
  },
  busy: () => page.busy,
  effort: () => effortSetting,
  setEffort(value) {
    if (!efforts.includes(value)) return;
    effortSetting = value;
    writeStorage("tarvel.effort", value);
  },
};

// ---------------------------------------------------------------- the service's client

// Control lists go to the service once per plug-in in the page's life, once
// someone is signed in; a list that failed to go may be sent again.
const waitingLists = new Map();
let signedIn = false;

function sendCatalog(id, slot, params) {
  rackPlan({ action: "catalog", plugins: [{ name: slot.name, manufacturer: slot.manufacturer, params }] })
    .catch((error) => {
      page.catalogued.delete(id);
      log("catalog", describe(error));
    });
}

onCatalog((slot, params) => {
  const id = `${slot.key}|${slot.manufacturer}|${slot.name}`;
  if (page.catalogued.has(id)) return;
  page.catalogued.add(id);
  if (signedIn) sendCatalog(id, slot, params);
  else waitingLists.set(id, [slot, params]);
});

function flushCatalog() {
  for (const [id, [slot, params]] of waitingLists) sendCatalog(id, slot, params);
  waitingLists.clear();
}

// ---------------------------------------------------------------- who sees the controls

function controlsSetting() {
  const value = window.tarvelSiteSettings ? window.tarvelSiteSettings.rackControls : undefined;
  if (value === true || value === "everyone") return "everyone";
  if (value === "nobody") return "nobody";
  return "owners";
}

function decideControls() {
  const setting = controlsSetting();
  page.showControls = setting !== "nobody" && (setting === "everyone" || page.owner);
  draw();
}

async function askOwner() {
  try {
    const answer = await rackPlan({ action: "whoami" });
    setOwner(Boolean(answer && answer.owner));
  } catch (error) {
    log("whoami", describe(error));
  }
  decideControls();
}

function startOwner() {
  decideControls();
  window.addEventListener("tarvel:sitesettings", decideControls);
  let tries = 0;
  const tryOnce = () => {
    if (window.tarvelSupabase) {
      let user = null;
      window.tarvelSupabase.auth.onAuthStateChange((_, session) => {
        const next = session && session.user ? session.user.id : null;
        if (next === user) return;
        user = next;
        signedIn = Boolean(next);
        if (next) {
          askOwner();
          flushCatalog();
        }
        else {
          setOwner(false);
          decideControls();
        }
      });
      return;
    }
    if (++tries < 20) setTimeout(tryOnce, 1000);
  };
  tryOnce();
}

// ---------------------------------------------------------------- the chain request

function chainRequestBody(body) {
  const ready = (page.rack.slots || []).filter((s) => s.status === "ready");
  const library = page.library || [];
  const pick = (p) => ({ name: String(p.name || ""), manufacturer: String(p.manufacturer || "") });
  return {
    ...body,
    source: "rack",
    rack: { plugins: ready.map((s) => ({ ...pick(s), category: s.category || "", format: s.format || "", controls: page.controlNames.get(s.key) || [] })) },
    installed: library.filter((p) => isOffered(p)).map((p) => ({ ...pick(p), category: p.category || "" })),
    daw: hostDaw(),
    disabled: library.filter((p) => !isOffered(p)).map(pick),
    stream: true,
    progress: true,
    effort: stripOptions.effort(),
  };
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** The newest saved chain with this question made since the request began (minus 60 s), looked for every 5 s for 4 minutes. */
async function savedAnswer(question, startedAt) {
  const since = new Date(startedAt - 60000).toISOString();
  for (let i = 0; i < 48; i++) {
    await sleep(5000);
    const client = window.tarvelSupabase;
    if (!client) continue;
    const { data } = await client.from("analyses").select("id,created_at,question,title,chain")
      .eq("question", question).gt("created_at", since).order("created_at", { ascending: false }).limit(1);
    if (Array.isArray(data) && data.length) return data[0];
  }
  return null;
}

const lost = (error, startedAt) => Date.now() - startedAt > 50000 || /timed out|network connection was lost/i.test(describe(error));

// Passes the answer's lines on whole; when the connection is lost on the way, ends with the saved chain instead.
function withFallback(response, question, startedAt) {
  if (!response.body || typeof response.body.getReader !== "function") return response;
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();
  const stream = new ReadableStream({
    async start(controller) {
      const reader = response.body.getReader();
      let pending = "";
      try {
        for (;;) {
          const { value, done } = await reader.read();
          if (done) break;
          pending += decoder.decode(value, { stream: true });
          const end = pending.lastIndexOf("\n");
          if (end >= 0) {
            controller.enqueue(encoder.encode(pending.slice(0, end + 1)));
            pending = pending.slice(end + 1);
          }
        }
        pending += decoder.decode();
        if (pending) controller.enqueue(encoder.encode(pending));
        controller.close();
      } catch (error) {
        if (!lost(error, startedAt)) {
          controller.error(error);
          return;
        }
        log("chain request", `lost the answer (${describe(error)}); looking for the saved chain`);
        const row = await savedAnswer(question, startedAt);
        if (row) controller.enqueue(encoder.encode(`${JSON.stringify({ __status: 200, ok: true, ...row })}\n`));
        else controller.enqueue(encoder.encode(`${JSON.stringify({ __status: 504, error: "The chain did not arrive. Look for it in your chains in a minute." })}\n`));
        controller.close();
      }
    },
  });
  return new Response(stream, { status: response.status, statusText: response.statusText, headers: response.headers });
}

function wrapFetch() {
  const original = window.fetch.bind(window);
  window.fetch = async (input, init) => {
    const url = typeof input === "string" ? input : input && input.url;
    const method = String((init && init.method) || (input && input.method) || "GET").toUpperCase();
    let path = "";
    try {
      path = new URL(url, location.href).pathname;
    } catch (_) {
      path = "";
    }
    if (!inPlugin || method !== "POST" || !path.endsWith("/functions/v1/build-chain") || !init || typeof init.body !== "string") return original(input, init);
    let body;
    try {
      body = JSON.parse(init.body);
    } catch (_) {
      return original(input, init);
    }
    if (!body || typeof body !== "object" || typeof body.question !== "string" || "action" in body) return original(input, init);
    const startedAt = Date.now();
    await loadEnabled();
    // A chain asked for before the page knows the producer's plug-ins would be
    // built for stand-ins: wait for the list, or say so.
    page.libraryGap = await knowLibrary();
    draw();
    try {
      const response = await original(input, { ...init, body: JSON.stringify(chainRequestBody(body)) });
      return withFallback(response, body.question, startedAt);
    } catch (error) {
      if (!lost(error, startedAt)) throw error;
      const row = await savedAnswer(body.question, startedAt);
      if (!row) throw error;
      return new Response(`${JSON.stringify({ __status: 200, ok: true, ...row })}\n`, { status: 200, headers: { "Content-Type": "application/x-ndjson" } });
    }
  };
}

// ---------------------------------------------------------------- test hooks

function answerHook(id, work) {
  window.__tarvelHookResults = window.__tarvelHookResults || {};
  Promise.resolve().then(work).then(
    (answer) => { window.__tarvelHookResults[id] = answer; },
    (error) => { window.__tarvelHookResults[id] = { ok: false, error: describe(error) }; });
}

function reportAnswer(report) {
  if (!report) return { ok: false, error: "Busy applying another chain, or no chain." };
  return {
    ok: !report.error, error: report.error, title: report.title, rowId: report.rowId, summary: summaryLine(report), counts: reportCounts(report),
    cleared: report.cleared || [], reordered: report.reordered || [],
    stages: report.stages.map((s) => ({
      step: s.step, plugin: s.plugin, slot: s.slot ? s.slot.key : null,
      rows: s.rows.map((r) => ({ control: r.control, wanted: r.wanted, matched: r.matched, paramIndex: r.paramIndex, op: r.action ? r.action.op : null, result: r.result, note: r.note || "", shows: r.shows || "" })),
    })),
    timings: { ...timings },
  };
}

async function savedRow(id) {
  const { data, error } = await window.tarvelSupabase.from("analyses").select("id,created_at,question,title,chain").eq("id", id).limit(1);
  if (error) throw new Error(error.message);
  if (!data || !data.length) throw new Error("No saved chain with that id.");
  return data[0];
}

function installHooks() {
  window.__tarvelHookRackPlan = (id, body) => answerHook(id, async () => ({ ok: true, ...(await rackPlan(body)) }));
  window.__tarvelHookSession = (id) => answerHook(id, async () => {
    const client = window.tarvelSupabase;
    const session = client ? (await client.auth.getSession()).data.session : null;
    return { ok: true, signedIn: Boolean(session), email: session ? session.user.email : null, owner: page.owner, showControls: page.showControls, daw: hostDaw(), guides: getGuides() };
  });
  window.__tarvelHookChains = (id) => answerHook(id, async () => {
    const { data, error } = await window.tarvelSupabase.from("analyses").select("id,created_at,question,title").order("created_at", { ascending: false }).limit(200);
    if (error) throw new Error(error.message);
    return { ok: true, chains: data };
  });
  window.__tarvelHookApply = (id, chainId) => answerHook(id, async () => reportAnswer(await applyChain(await savedRow(chainId), true)));
  window.__tarvelHookGenerate = (id, args) => answerHook(id, () => generate(args || {}));
}

// Asks the Studio as a producer would and waits for the chain and its application.
function generate(args) {
  return new Promise((resolve) => {
    const ask = document.getElementById("studioAsk");
    const go = document.getElementById("askGo");
    if (!ask || !go) {
      resolve({ ok: false, error: "The Studio is not on this page." });
      return;
    }
    const done = (answer) => {
      window.removeEventListener("tarvel:chainapplied", applied);
      clearInterval(watch);
      resolve(answer);
    };
    const applied = (event) => done(reportAnswer(event.detail));
    window.addEventListener("tarvel:chainapplied", applied);
    const watch = setInterval(() => {
      const error = document.getElementById("askErr");
      if (error && !error.hidden && error.textContent) done({ ok: false, error: error.textContent });
    }, 250);
    ask.value = String(args.question || "");
    ask.dispatchEvent(new Event("input"));
    location.hash = "#studio";
    go.click();
  });
}

// ---------------------------------------------------------------- start

function mount() {
  const studio = document.querySelector("#paneStudio .studio");
  if (!studio || document.querySelector(".rt-rack-panel")) return;
  const panel = h("aside", { class: "rt-rack-panel", "aria-label": "Your rack" },
    h("div", { class: "rt-rack-top" }, h("h2", {}, "Your rack"), h("div", { class: "rt-rack-tools" }, rackPowerBox, rackScanBox)),
    rackPane);
  studio.append(panel);
  document.documentElement.classList.add("rt-has-rack");
}

function start() {
  addView(drawRack);
  if (inPlugin) {
    wrapFetch();
    followRack();
    startOwner();
    installHooks();
    // A chain that arrives is applied at once, with what it is missing loaded.
    window.addEventListener("tarvel:chainbuilt", async (event) => {
      const row = event.detail;
      useChain(row);
      const report = await applyChain(row, autoLoadChains());
      window.dispatchEvent(new CustomEvent("tarvel:chainapplied", { detail: report }));
    });
  }
  // The rack is read once the page has started, not in the middle of its start.
  const begin = () => {
    mount();
    draw();
    setTimeout(refreshRack, 1200);
  };
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", begin, { once: true });
  else begin();
}

start();

export { foldControlNames };
