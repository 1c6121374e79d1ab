// The website's module: the Studio's chain request and its result, the plugin
// catalogue and the site settings. Sign-in and the chain library have modules
// of their own, navigation and the theme live in site/shell.js, and the backend
// client comes from the page (start's argument).
import { siteConfig, SITE_SETTINGS_KEY } from "./config.js";
import { readChainAnswer } from "./chain-request.js";
import { $, el, showError, openDialog, chainArticle, problemText, EFFECT_NAMES, SERVICE_DOWN } from "./ui.js";
import { wireAccount } from "./account.js";
import { wireLibrary } from "./library.js";
import { watchService } from "./offline.js";

const QUESTION_LIMIT = 2000;
const QUESTION_MINIMUM = 8;
const SIGN_IN_WHY = "Chains are built and kept in your account.";

function storageGet(key) {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function storageSet(key, value) {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // Blocked storage: the settings apply for this load only.
  }
}

// ---------------------------------------------------------------- site settings

/** Applies site settings: kept for the plug-in's pages and handed to those that act on them. */
function applySiteSettings(settings) {
  window.tarvelSiteSettings = Object.freeze({ ...settings });
  if (typeof window.applyMidiTab === "function") window.applyMidiTab(settings.midiTab === true);
  window.dispatchEvent(new CustomEvent("tarvel:sitesettings", { detail: window.tarvelSiteSettings }));
}

function startSiteSettings(live) {
  // The cached copy applies at once; a setting nobody answered yet counts as off.
  let cached = {};
  try {
    cached = JSON.parse(storageGet(SITE_SETTINGS_KEY) || "{}") || {};
  } catch {
    cached = {};
  }
  applySiteSettings({ rackControls: "owners", midiTab: false, ...cached });
  storageSet(SITE_SETTINGS_KEY, JSON.stringify(live));
  applySiteSettings(live);
}

// ---------------------------------------------------------------- studio

/** The Studio's filters, sent beside the question and never inside it. */
function chosenFilters() {
  const filters = {};
  const source = $("askSource").value;
  const space = $("askSpace").value;
  const character = [...$("askCharacter").querySelectorAll("input:checked")].map((box) => box.value);
  if (source) filters.source = source;
  if (space) filters.space = space;
  if (character.length) filters.character = character;
  return filters;
}

function updateCountHint() {
  const length = $("studioAsk").value.length;
  const hint = $("askCountHint");
  hint.classList.toggle("over", length > QUESTION_LIMIT - 100);
  if (length === 0) hint.textContent = "Say what it is and how it should feel.";
  else if (length < QUESTION_MINIMUM) hint.textContent = "A few more words help.";
  else hint.textContent = `${length} / ${QUESTION_LIMIT}`;
}

/** A paste past the limit is cut there, and the hint says so until the next edit. */
function keepWithinLimit() {
  const ask = $("studioAsk");
  if (ask.value.length <= QUESTION_LIMIT) return false;
  const had = ask.value.length;
  ask.value = ask.value.slice(0, QUESTION_LIMIT);
  const hint = $("askCountHint");
  hint.classList.add("over");
  hint.textContent = `Cut to the first ${QUESTION_LIMIT.toLocaleString("en")} of ${had.toLocaleString("en")} characters: Tarvel reads at most ${QUESTION_LIMIT.toLocaleString("en")}.`;
  return true;
}

/** What the builder understands, with examples that fill the box when clicked. */
function renderNotUnderstood(answer) {
  const examples = Array.isArray(answer.examples) ? answer.examples : [];
  const ask = $("studioAsk");
  $("playResult").replaceChildren(el("div", { class: "not-understood", "data-reason": answer.reason || "" },
    el("h3", {}, answer.reason === "nothing-wanted" ? "Nothing to build" : "Tarvel could not read that request"),
    el("p", {}, answer.error || ""),
    examples.length ? el("p", { class: "muted small" }, "Try one of these:") : null,
    examples.length ? el("ul", { class: "examples" }, examples.map((text) => el("li", {},
      el("button", { type: "button", class: "example", onclick: () => {
        ask.value = text;
        ask.dispatchEvent(new Event("input"));
        ask.focus();
      } }, text)))) : null));
}

function renderChain(row, library) {
  const saved = el("a", { class: "saved-link", href: "#library", onclick: (event) => {
    event.preventDefault();
    library.showChain(row.id);
  } }, "Saved to your chains →");
  $("playResult").replaceChildren(chainArticle(row, el("p", { class: "small" }, saved)));
}

function showBusy(detail) {
  const busy = $("chainBusy");
  if (!detail) {
    busy.hidden = true;
    $("chainBusyStages").replaceChildren();
    return;
  }
  busy.hidden = false;
  const stages = Array.isArray(detail.stages) ? detail.stages : [];
  $("chainBusyTitle").textContent = detail.title || (stages.length ? "Choosing the next plugin…" : "Reading your request…");
  $("chainBusyStages").replaceChildren(...stages.map((stage) =>
    el("li", {}, el("b", {}, stage.plugin || "Plugin"), " ", el("span", { class: "muted" }, EFFECT_NAMES[stage.effect] || stage.effect || ""))));
}

/** What the plug-in knows of the rack and the installed plug-ins, when its pages offer it. */
async function pluginContext() {
  const [rack, enabled] = await Promise.all([
    import("../plugin/rack.js").catch(() => null),
    import("../plugin/enabled.js").catch(() => null),
  ]);
  const context = { source: "rack" };
  // The declared class tells the service what a plug-in is (an EQ, a reverb).
  const pick = (p) => ({ name: String(p.name || ""), manufacturer: String(p.manufacturer || ""), category: String(p.category || "") });
  const slots = rack && typeof rack.getRack === "function" ? rack.getRack()?.slots || [] : [];
  const ready = slots.filter((slot) => slot && slot.status === "ready");
  if (ready.length) context.rack = { plugins: ready.map((slot) => ({ ...pick(slot), format: slot.format || "", controls: slot.controls || [] })) };
  const library = rack && typeof rack.getLibrary === "function" ? rack.getLibrary() || [] : [];
  if (library.length) {
    const offered = enabled && typeof enabled.isOffered === "function" ? enabled.isOffered : () => true;
    context.installed = library.filter((p) => offered(p)).map(pick);
    context.disabled = library.filter((p) => !offered(p)).map(pick);
  }
  return context;
}

function wireStudio(client, config, session, isPlugin, library, account) {
  const ask = $("studioAsk");
  const go = $("askGo");
  const error = $("askErr");
  let running = false;
  // A request made before signing in, carried out once the sign-in succeeds.
  let waiting = false;

  ask.addEventListener("input", () => {
    if (!keepWithinLimit()) updateCountHint();
    showError(error, "");
  });
  ask.addEventListener("keydown", (event) => {
    if (event.key === "Enter" && (event.metaKey || event.ctrlKey)) go.click();
  });
  updateCountHint();
  $("signInDialog").addEventListener("close", () => {
    if (!session.current) waiting = false;
    $("signInWhy").textContent = SIGN_IN_WHY;
  });

  async function generate() {
    if (running) return;
    const question = ask.value.trim();
    showError(error, "");
    if (question.length < QUESTION_MINIMUM) {
      showError(error, "Describe the sound in a few words first.");
      ask.focus();
      return;
    }
    const { data } = await client.auth.getSession();
    if (!data.session) {
      showError(error, "Sign in to build a chain.");
      waiting = true;
      $("signInWhy").textContent = "Sign in and your request goes ahead at once.";
      openDialog($("signInDialog"));
      return;
    }

    running = true;
    go.disabled = true;
    go.classList.add("working");
    showBusy({ stages: [] });
    const onProgress = (detail) => {
      window.dispatchEvent(new CustomEvent("tarvel:chainprogress", { detail }));
      if (detail.phase === "progress") showBusy(detail);
    };
    try {
      const body = { question, filters: chosenFilters(), stream: true, progress: true, ...(isPlugin ? await pluginContext() : {}) };
      // The global fetch, looked up at call time: the plug-in's pages may wrap it.
      const response = await window.fetch(`${config.serviceUrl}/functions/v1/build-chain`, {
        method: "POST",
        headers: {
          "Content-Type": "application/json",
          apikey: config.anonKey,
          Authorization: `Bearer ${data.session.access_token}`,
        },
        body: JSON.stringify(body),
      });
      const { status, answer } = await readChainAnswer(response, onProgress);
      if (status === 401) {
        showError(error, "Your sign-in has expired. Sign in again to build a chain.");
        waiting = true;
        openDialog($("signInDialog"));
      } else if (status === 200 && answer && answer.ok === false && Array.isArray(answer.examples)) {
        showError(error, answer.reason === "nothing-wanted" ? "Nothing was built: the request rules out every stage." : "Nothing was built: Tarvel could not read that request.");
        renderNotUnderstood(answer);
      } else if (status !== 200 || !answer || answer.ok === false || !answer.chain) {
        showError(error, (answer && answer.error) || `The chain could not be built (the service answered ${status}). Try again.`);
        if (status === 429) account.refreshUsage();
      } else {
        renderChain(answer, library);
        account.refreshUsage();
        window.dispatchEvent(new CustomEvent("tarvel:chainbuilt", { detail: answer }));
      }
    } catch (thrown) {
      console.warn("chain request failed", thrown);
      showError(error, SERVICE_DOWN);
    } finally {
      showBusy(null);
      running = false;
      go.disabled = false;
      go.classList.remove("working");
    }
  }

  go.addEventListener("click", generate);
  return {
    /** Called once a sign-in succeeds: a request that waited for it goes ahead. */
    signedIn() {
      if (!waiting) return;
      waiting = false;
      if (typeof window.showPane === "function") window.showPane("paneStudio");
      generate();
    },
  };
}

// ---------------------------------------------------------------- plugins

function wirePlugins(client) {
  let loaded = false;
  const load = async () => {
    if (loaded) return;
    loaded = true;
    const status = $("pluginsStatus");
    const { data, error } = await client.from("plugins").select("id,name,manufacturer,effect").eq("supported", true).order("name");
    if (error) {
      loaded = false;
      status.textContent = problemText(error, "The catalogue could not be loaded.");
      return;
    }
    status.textContent = data.length === 1 ? "1 plugin." : `${data.length} plugins.`;
    $("pluginsList").replaceChildren(...data.map((p) =>
      el("article", { class: "plugin-card" },
        el("span", { class: "badge" }, EFFECT_NAMES[p.effect] || p.effect || "Effect"),
        el("h3", {}, p.name),
        el("p", { class: "muted" }, p.manufacturer || ""))));
  };
  const pane = $("panePlugins");
  const check = () => {
    if (pane.classList.contains("active")) load();
  };
  new MutationObserver(check).observe(pane, { attributes: true, attributeFilter: ["class"] });
  check();
}

// ---------------------------------------------------------------- start

/** The host information, given as the object itself or as a one-element list. */
function hostInfo() {
  const given = window.__JUCE__?.initialisationData?.tarvel;
  const info = Array.isArray(given) ? given[0] : given;
  return info && typeof info === "object" ? info : null;
}

export async function start({ createClient }) {
  const root = document.documentElement;
  const info = hostInfo();
  const isPlugin = !!info;
  const config = siteConfig();

  const client = createClient(config.serviceUrl, config.anonKey, {
    auth: { persistSession: true, autoRefreshToken: true, detectSessionInUrl: !isPlugin },
  });
  const session = { current: null };
  let library = null;
  let studio = null;
  const account = wireAccount(client, config, session, { onSignedIn: () => { library?.refresh(); studio?.signedIn(); } });
  library = wireLibrary(client, session);
  studio = wireStudio(client, config, session, isPlugin, library, account);
  wirePlugins(client);
  if (!isPlugin) watchService(config);
  startSiteSettings(config.siteSettings);

  $("footStatus").textContent = isPlugin ? `Plugin ${info.version ?? ""}`.trim() : "Chains from a sentence";
  root.dataset.ready = isPlugin ? "plugin" : "browser";

  // The stored session may need a refresh from the service; the page is usable meanwhile.
  client.auth.getSession().then(({ data }) => account.show(data.session), () => account.show(null));
}
