// The plug-in's main screen in Chromium on the real processor's page, against
// the real service filled with saved chains: the studio at rest, while a chain
// is built and once it is on the rack; recent chains; all chains with their
// search (on the page and on the server), sort, day, more and the chain view;
// My Plugins. Screenshots at 980 and 1400 px go to TARVEL_ARTEFACTS.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { PageHost, launchBrowser, repoRoot } from "./support.mjs";
import { startService } from "./service.mjs";
import { seedData, stage } from "./chain-seed.mjs";
import { openPluginPage, signInOwner } from "./plugin-page.mjs";

const PASSWORD = "studio-page-password";
const shots = process.env.TARVEL_ARTEFACTS ?? path.join(repoRoot, "build/ci/artefacts");
const DAY = 24 * 60;

const LONG_TITLE = `Warm and wide ${"very ".repeat(36)}long title`.slice(0, 200);
const FIRST_SENTENCE = `A first sentence that goes on ${"and on ".repeat(16)}until it is long.`.slice(0, 149).replace(/.$/, ".");
const CHAINS = [
  { title: LONG_TITLE, question: "Something warm", summary: "Warm and glued.", minutesAgo: 1, stages: [stage(1, "ZamComp", "compression", "Glues it.")] },
  { title: "Sentence test", question: "Something bright", summary: `${FIRST_SENTENCE} A second sentence.`, minutesAgo: 2, stages: [stage(1, "ZamEQ2", "eq", "Opens the top.")] },
  { title: "Bright drum bus", question: "Bright drums", summary: "Brighter drums.", minutesAgo: DAY + 5, stages: [stage(1, "ZamEQ2", "eq", "Lifts the top.", {
    settings: [{ control: "Body Gain", value: 2, unit: "dB" }, { control: "Body Frequency", value: 200, unit: "Hz" }, { control: "Master Gain", value: -1, unit: "dB" }] })] },
  { title: "Plate vocal", question: "A plate on the vocal", summary: "Plate reverb for a vocal.", minutesAgo: 30 * DAY, stages: [stage(1, "Space Designer", "reverb", "A plate.")] },
  ...Array.from({ length: 256 }, (_, i) => ({ title: `Filler chain ${i + 1}`, question: `Filler question ${i + 1}`, minutesAgo: 40 * DAY + i,
    stages: [stage(1, "Channel EQ", "eq", "Evens it out."), stage(2, "Big Room Verb", "reverb", "Adds a room.")] })),
  { title: "Old tape echo", question: "An old echo", summary: "Echoes of tape.", minutesAgo: 50 * DAY, stages: [stage(1, "ZamComp", "compression", "Squeezes the echo.")] },
];

let service;
let host;
let browser;
let saved;

before(async () => {
  const seeded = await seedData({ password: PASSWORD, chains: CHAINS });
  saved = seeded.analyses;
  service = await startService({ seed: seeded.data, stepMs: 250 });
  host = await PageHost.start();
  browser = await launchBrowser();
  for (const file of ["ZamComp.vst3", "ZamEQ2.vst3"]) {
    host.send({ cmd: "addPlugin", format: "VST3", identifier: `/usr/lib/vst3/${file}` });
    assert.notEqual((await host.next((m) => m.added !== undefined, 30000)).added, "");
  }
  fs.mkdirSync(shots, { recursive: true });
});

after(async () => {
  await browser?.close();
  await host?.stop();
  await service?.stop();
});

async function openStudio(width = 980) {
  const opened = await openPluginPage(browser, host, service.url, { width });
  await opened.page.waitForSelector(".rt-studio");
  return opened;
}

const signIn = (page) => signInOwner(page, PASSWORD);

async function shoot(page, name) {
  // From the top, so the top bar, which stays in view, is drawn where it belongs.
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: path.join(shots, `${name}-${page.viewportSize().width}.png`), fullPage: true });
}
// A long list is shown as the producer scrolls to it: the window's view from the element down.
async function shootAt(page, selector, name) {
  await page.evaluate((s) => {
    document.querySelector(s).scrollIntoView({ block: "start" });
    // Clear of the top bar, which stays in view.
    window.scrollBy(0, -(document.querySelector(".topbar")?.offsetHeight || 0) - 12);
  }, selector);
  await page.screenshot({ path: path.join(shots, `${name}-${page.viewportSize().width}.png`) });
}

/** Elements of a selector that spill out of their box or cover one another. */
function layoutProblems(page, selector) {
  return page.evaluate((s) => {
    const out = [];
    for (const box of document.querySelectorAll(s)) {
      const outer = box.getBoundingClientRect();
      for (const child of box.querySelectorAll("*")) {
        const r = child.getBoundingClientRect();
        if (!r.width || !r.height || getComputedStyle(child).position === "fixed") continue;
        if (r.right > outer.right + 1 || r.left < outer.left - 1) out.push(`${child.className || child.tagName} leaves ${box.className}`);
      }
    }
    return out;
  }, selector);
}

// The card's picture as the Part gives it, computed here on its own.
function expectedBars(id) {
  let x = 0n;
  const m = 2n ** 32n;
  for (let i = 0; i < id.length; i++) x = (x * 31n + BigInt(id.charCodeAt(i))) % m;
  const random = () => {
    x = (x * 1664525n + 1013904223n) % m;
    return Number(x) / 2 ** 32;
  };
  const peak = 0.3 + 0.4 * random();
  return Array.from({ length: 44 }, (_, i) => {
    const envelope = Math.exp(-(((i / 44 - peak) * 3.2) ** 2));
    const height = Math.max(2, (0.15 + 0.85 * envelope) * (0.35 + 0.65 * random()) * 36);
    return [4 * i + 1, 20 - height / 2, height].map((n) => Number(n.toFixed(6)));
  });
}

test("the studio: recent chains with long titles, first sentences and waveforms; one applied and lit", { timeout: 240000 }, async () => {
  for (const width of [980, 1400]) {
    const { context, page } = await openStudio(width);
    await page.waitForFunction(() => document.querySelector(".rt-slots .rt-empty"));
    // Signed out: the empty studio.
    await page.waitForSelector('html[data-signed-in="false"]');
    await shoot(page, "studio-empty");
    await context.close();
  }

  const { context, page } = await openStudio(980);
  await signIn(page);
  await page.waitForSelector(".rt-recent-card");
  const cards = await page.evaluate(() => [...document.querySelectorAll(".rt-recent-card")].map((card) => {
    const title = card.querySelector(".rt-recent-title");
    return {
      id: card.dataset.chainId, title: title.textContent, hover: title.title, cut: title.scrollWidth > title.clientWidth,
      when: card.querySelector(".rt-recent-when").textContent, sub: card.querySelector(".rt-recent-sub").textContent,
      apply: card.querySelector(".btn.primary").disabled, applyTitle: card.querySelector(".btn.primary").title,
      bars: [...card.querySelectorAll(".rt-wave rect")].map((r) => ["x", "y", "height"].map((a) => Number(Number(r.getAttribute(a)).toFixed(6)))),
    };
  }));
  assert.deepEqual(cards.map((c) => c.id), saved.slice(0, 4).map((r) => r.id), "the four newest, newest first");
  // A 200-character title is cut on the card and whole on hover.
  assert.equal(cards[0].hover.length, 200);
  assert.equal(cards[0].hover, LONG_TITLE);
  assert.equal(cards[0].cut, true);
  // A first sentence of 150 characters: 107 or fewer, at a word's end, then "…".
  assert.equal(FIRST_SENTENCE.length, 149);
  assert.ok(cards[1].sub.endsWith("…") && cards[1].sub.length <= 108, cards[1].sub);
  assert.ok(FIRST_SENTENCE.startsWith(cards[1].sub.slice(0, -1)) && FIRST_SENTENCE[cards[1].sub.length - 1] === " ", "cut at a word's end");
  assert.match(cards[0].when, /^Today \d\d:\d\d$/);
  assert.match(cards[2].when, /^Yesterday \d\d:\d\d$/);
  assert.match(cards[3].when, /^\d{1,2} [A-Z][a-z]{2}( \d{4})? \d\d:\d\d$/);
  // The same id draws the same waveform, the Part's own numbers; another id another.
  for (const card of cards) assert.deepEqual(card.bars, expectedBars(card.id));
  assert.notDeepEqual(cards[0].bars, cards[1].bars);
  // A chain whose plug-ins are neither in the rack nor installed cannot be applied.
  assert.deepEqual([cards[3].apply, cards[3].applyTitle], [true, "None of this chain's plugins are on this Mac"]);
  assert.deepEqual([cards[2].apply, cards[2].applyTitle], [false, "Load this chain's plugins and set them"]);
  assert.deepEqual(await layoutProblems(page, ".rt-recent-card"), []);

  // Details of a card.
  await page.click('.rt-recent-card:nth-child(2) .rt-link');
  await page.waitForSelector(".rt-details");
  assert.equal(await page.textContent(".rt-details h3"), "Sentence test");
  assert.equal(await page.textContent(".rt-asked"), "You asked “Something bright”");
  assert.match(await page.textContent(".rt-details-stages"), /ZamEQ2 · Equaliser\s*Opens the top\./);

  // Applying a recent card loads its plug-in, sets it, counts it and lights the card.
  await page.click('.rt-recent-card:nth-child(3) .btn.primary');
  await page.waitForSelector(".rt-recent-card:nth-child(3) .rt-recent-done", { timeout: 60000 });
  const applied = await page.evaluate(async () => {
    const rack = await import("./plugin/rack.js");
    return { counts: rack.reportCounts(rack.lastReport()), done: document.querySelector(".rt-recent-card:nth-child(3) .rt-recent-done").textContent,
      lit: document.querySelector(".rt-recent-card.rt-lit").dataset.chainId, slots: rack.getRack().slots.map((s) => s.name) };
  });
  assert.equal(applied.done, `${applied.counts.landed}/${applied.counts.settable} set`);
  assert.ok(applied.counts.landed > 0, "something was set");
  assert.equal(applied.lit, saved[2].id);
  assert.deepEqual(applied.slots, ["ZamEQ2"]);
  assert.equal(await page.textContent(".rt-preview-caption"), "Bright drum bus");
  await context.close();
});

test("all chains: searched on the page and on the server, sorted, by day, more, and drawn", { timeout: 180000 }, async () => {
  for (const width of [980, 1400]) {
    const { context, page } = await openStudio(width);
    await signIn(page);
    await page.waitForSelector(".rt-recent-card");
    await page.click(".rt-show-all");
    await page.waitForSelector(".rt-chain-card");
    const shown = () => page.evaluate(() => [...document.querySelectorAll(".rt-chain-card")].map((c) => c.querySelector(".rt-chain-title").textContent));
    assert.equal((await shown()).length, 200, "the newest 200");
    assert.equal(await page.textContent(".rt-chains-count"), "Recent chains");
    assert.equal(await page.textContent(".rt-show-all"), "Hide all ↑");
    await shootAt(page, ".rt-recent", "chains-list");

    // Fast typing sends one server search, 350 ms after the last key; the old
    // chain that only names ZamComp is found through the installed maker. The
    // keys are typed by the page's own clock, 40 ms apart.
    const typed = await page.evaluate(async () => {
      const input = document.querySelector(".rt-chains-search");
      input.focus();
      let last = 0;
      for (let i = 1; i <= "zammit".length; i++) {
        if (i > 1) await new Promise((resolve) => setTimeout(resolve, 40));
        input.value = "zammit".slice(0, i);
        last = performance.now();
        input.dispatchEvent(new Event("input"));
      }
      return last;
    });
    await page.waitForFunction(() => /4 chains found/.test(document.querySelector(".rt-chains-count").textContent), null, { timeout: 10000 });
    const searches = await page.evaluate(() => performance.getEntriesByType("resource")
      .filter((e) => /\/rest\/v1\/analyses\?.*or=/.test(e.name)).map((e) => ({ at: e.startTime, or: decodeURIComponent(new URL(e.name).searchParams.get("or")) })));
    assert.equal(searches.length, 1, JSON.stringify(searches));
    assert.ok(searches[0].at - typed >= 350, `${Math.round(searches[0].at - typed)} ms after the last key`);
    assert.match(searches[0].or, /question\.ilike\.\*zammit\*/);
    assert.match(searches[0].or, /chain->>chain\.ilike\.\*ZamComp\*/);
    assert.deepEqual((await shown()).sort(), [LONG_TITLE, "Sentence test", "Bright drum bus", "Old tape echo"].sort());
    await shootAt(page, ".rt-chains-panel", "chains-search");

    // An answer to an older search never replaces a newer one.
    await page.route((url) => url.pathname.endsWith("/rest/v1/analyses") && /tape/.test(decodeURIComponent(url.search)), async (route) => {
      await new Promise((resolve) => setTimeout(resolve, 1500));
      await route.continue();
    });
    await page.fill(".rt-chains-search", "tape");
    await page.waitForTimeout(500);
    await page.fill(".rt-chains-search", "plate");
    await page.waitForFunction(() => /1 chain found/.test(document.querySelector(".rt-chains-count").textContent), null, { timeout: 10000 });
    await page.waitForTimeout(1800);
    assert.deepEqual(await shown(), ["Plate vocal"]);
    assert.equal(await page.textContent(".rt-chains-count"), "1 chain found");
    await page.fill(".rt-chains-search", "nothing like this");
    await page.waitForFunction(() => document.querySelector(".rt-chains-list").textContent === "No chain matches “nothing like this”.");
    await page.fill(".rt-chains-search", "");

    // Sorted by name and oldest first; a day shows it and older.
    await page.selectOption(".rt-chains-sort", "name");
    assert.equal((await shown())[0], "Bright drum bus");
    assert.equal(await page.textContent(".rt-chains-count"), "Your chains");
    await page.selectOption(".rt-chains-sort", "oldest");
    assert.equal((await shown())[0], "Filler chain 196", "the oldest of those read; the search's finds went with it");
    await page.selectOption(".rt-chains-sort", "recent");
    const plate = new Date(saved[3].created_at);
    const day = `${plate.getFullYear()}-${String(plate.getMonth() + 1).padStart(2, "0")}-${String(plate.getDate()).padStart(2, "0")}`;
    await page.fill(".rt-chains-day", day);
    await page.dispatchEvent(".rt-chains-day", "change");
    assert.equal((await shown())[0], "Plate vocal");
    assert.match(await page.textContent(".rt-chains-count"), /^Chains on or before \d{1,2} [A-Z][a-z]{2}/);
    await page.fill(".rt-chains-day", "");
    await page.dispatchEvent(".rt-chains-day", "change");

    // More: the older chains, then no more.
    assert.equal(await page.textContent(".rt-chains-more"), "Show older chains");
    await page.click(".rt-chains-more");
    await page.waitForFunction(() => document.querySelector(".rt-chains-more").textContent === "That's every chain");
    assert.equal((await shown()).length, CHAINS.length);

    // One chain: its details and its drawing.
    await page.click(`.rt-chain-card[data-chain-id="${saved[2].id}"] .rt-chain-actions .rt-link`);
    await page.waitForSelector(`.rt-chain-card[data-chain-id="${saved[2].id}"] .rt-signal`);
    assert.match(await page.textContent(`.rt-chain-card[data-chain-id="${saved[2].id}"] .rt-signal`), /Input1ZamEQ2Lifts the top\.(In rack|Not in rack)Output/);
    await shootAt(page, `.rt-chain-card[data-chain-id="${saved[2].id}"]`, "chains-details");
    await page.click(`.rt-chain-card[data-chain-id="${saved[2].id}"] >> text=Chain view`);
    await page.waitForSelector("dialog.rt-chain-view[open]");
    assert.match(await page.textContent("dialog.rt-chain-view .rt-graph"), /InputZamEQ2Equaliser · Insert›Output/);
    await page.screenshot({ path: path.join(shots, `chains-one-${width}.png`) });
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => !document.querySelector("dialog.rt-chain-view"));
    assert.deepEqual(page.problems, []);
    await context.close();
  }
});

test("my plugins: the supported ones by maker, a maker partly on shows –, and an unreadable catalogue shows everything", { timeout: 120000 }, async () => {
  for (const width of [980, 1400]) {
    const { context, page } = await openStudio(width);
    await signIn(page);
    await page.click(".rt-myplugins-button");
    await page.waitForSelector(".rt-maker");
    const makers = await page.evaluate(() => [...document.querySelectorAll(".rt-maker")].map((m) => [m.querySelector("b").textContent, m.querySelector(".rt-maker-text .rt-muted").textContent, m.querySelector(".rt-tristate").textContent]));
    assert.deepEqual(makers, [["Damien Zammit", "2 of 2 enabled", "✓"]], "only what the catalogue supports");
    assert.equal(await page.textContent(".rt-mp-status"), "2 of 2 supported plugins enabled. Chains are only built from the enabled ones. Plugins Tarvel finds later start enabled.");
    await shoot(page, "myplugins-makers");
    await page.click(".rt-maker-open");
    await page.click('.rt-plugin-card:has-text("ZamComp")');
    assert.equal(await page.getAttribute('.rt-plugin-card:has-text("ZamComp")', "aria-checked"), "false");
    await shoot(page, "myplugins-maker");
    await page.click("text=← Back to manufacturers >> nth=0");
    assert.equal(await page.textContent(".rt-tristate"), "–");
    assert.equal(await page.getAttribute(".rt-tristate", "aria-label"), "Enable all Damien Zammit");
    await page.click(".rt-tristate");
    assert.equal(await page.textContent(".rt-tristate"), "✓");
    assert.equal(await page.textContent(".rt-maker-text .rt-muted"), "2 of 2 enabled");
    await page.keyboard.press("Escape");
    assert.equal(await page.isHidden(".rt-myplugins"), true);
    await context.close();
  }

  // The catalogue cannot be read: every installed plug-in is listed and offered.
  const { context, page } = await openStudio(980);
  await page.route((url) => url.pathname.endsWith("/rest/v1/plugins"), (route) => route.fulfill({ status: 500, contentType: "application/json", body: '{"message":"down for the test"}' }));
  await page.reload();
  await page.waitForSelector("html[data-ready=plugin]");
  await page.click(".rt-myplugins-button");
  await page.waitForFunction(() => !/Checking which/.test(document.querySelector(".rt-mp-status")?.textContent || "Checking which"), null, { timeout: 30000 });
  const listed = await page.evaluate(async () => {
    const rack = await import("./plugin/rack.js");
    const makers = [...document.querySelectorAll(".rt-maker b")].map((b) => b.textContent);
    const state = await import("./plugin/rack-state.js");
    await state.loadEnabled();
    return { makers, library: rack.getLibrary().length, offered: rack.getLibrary().filter((p) => state.isOffered(p)).length,
      log: (await new Promise((resolve) => { window.__tarvelHookDiag("d"); resolve(window.__tarvelHookResults.d.log); })).filter((l) => /supported plugins/.test(l)) };
  });
  assert.ok(listed.makers.includes("Damien Zammit") && listed.makers.includes("Simulab"), listed.makers.join());
  assert.equal(listed.offered, listed.library, "chains may use every enabled plug-in");
  assert.match(listed.log[0], /supported plugins: not read: down for the test/);
  await context.close();
});

test("the studio while a chain is built, and once it is on the rack", { timeout: 240000 }, async () => {
  // A chain asked for: the build view while it is written, then the rack with it applied.
  for (const width of [980, 1400]) {
    const { context: c, page: p } = await openStudio(width);
    await signIn(p);
    await p.waitForSelector(".rt-recent-card");
    const before = await p.getAttribute(".rt-recent-card", "data-chain-id");
    await p.fill("#studioAsk", width === 980 ? "Warm vocal with a short plate reverb" : "Punchy drums with a bit of room");
    await p.click("#askGo");
    await p.waitForFunction(() => document.querySelectorAll(".rt-build:not([hidden]) .rt-build-box:not(.rt-build-waiting):not(.rt-skeleton-box)").length >= 1, null, { timeout: 30000 });
    const building = await p.evaluate(() => ({
      rackHidden: document.querySelector(".rt-rack").hidden,
      first: document.querySelector(".rt-build-waiting b")?.textContent,
      line: document.querySelector(".rt-build-waiting .rt-node-kind")?.textContent,
    }));
    assert.deepEqual(building, { rackHidden: true, first: "Choosing the next plugin…", line: "TARVEL is building your chain" });
    await shoot(p, "studio-building");
    // The new chain is the newest card, applied to the rack as it arrived.
    await p.waitForFunction(async (old) => {
      const rack = await import("./plugin/rack.js");
      const report = rack.lastReport();
      const first = document.querySelector(".rt-recent-card")?.dataset.chainId;
      return Boolean(first && first !== old && report && report.rowId === first && !report.running);
    }, before, { timeout: 120000 });
    await p.waitForFunction(() => document.querySelector(".rt-build").hidden && !document.querySelector(".rt-rack").hidden, null, { timeout: 30000 });
    await p.waitForTimeout(500);
    const built = await p.evaluate(() => ({ lit: document.querySelector(".rt-recent-card.rt-lit")?.dataset.chainId, first: document.querySelector(".rt-recent-card")?.dataset.chainId }));
    assert.equal(built.lit, built.first, "the new chain is the newest card, and lit");
    await shoot(p, "studio-built");
    assert.deepEqual(p.problems, []);
    await c.close();
  }
});

test("effect kinds, badges and guesses for installed plug-ins", async () => {
  const { context, page } = await openStudio(980);
  const seen = await page.evaluate(async () => {
    const g = await import("./plugin/graphic.js");
    const kinds = ["eq", "Compression", "tremolo", "stereo-enhance", "transient-shaper", "pitch-shift", "tape", "ring-mod", ""].map((effect) => g.kindOf({ effect }));
    const guesses = [["Plate 140", ""], ["ValhallaDelay", ""], ["Pro-Q 3", ""], ["ProQ", ""], ["ZamEQ2", "Fx|EQ"], ["1176", ""], ["LA-2A", ""], ["Space Echo", ""],
      ["PhaseMistress", ""], ["Decapitator", ""], ["Amp Room", ""], ["Gain", "Utility"], ["Equaliser", ""]].map(([name, category]) => g.guessEffect(name, category));
    const families = ["filter", "multiband", "echo", "modulation", "convolution", "exciter", "mystery"].map((e) => g.glyph(e).innerHTML);
    const drawn = g.chainGraphic({ chain: Array.from({ length: 14 }, (_, i) => ({ plugin: i ? `P${i}` : "", effect: "eq" })) }, () => {});
    return { kinds, guesses, distinct: new Set(families).size, stages: drawn.querySelectorAll("button.rt-node").length, first: drawn.querySelector(".rt-node").textContent, send: g.isSend({ send: true }) };
  });
  assert.deepEqual(seen.kinds, ["Equaliser", "Compressor", "Modulation", "Stereo", "Transients", "Pitch", "Tape", "Ring mod", "Effect"]);
  // The first rule that matches wins: "ValhallaDelay" holds "hall", "Space Echo" "space".
  assert.deepEqual(seen.guesses, ["reverb", "reverb", "eq", "eq", "eq", "compression", "compression", "reverb", "chorus", "saturation", "reverb", "utility", "eq"]);
  assert.equal(seen.distinct, 7, "each family its own drawing");
  assert.equal(seen.stages, 12, "at most the first 12 stages");
  assert.equal(seen.first, "PluginEqualiser · Insert›");
  assert.equal(seen.send, false);
  await context.close();
});
