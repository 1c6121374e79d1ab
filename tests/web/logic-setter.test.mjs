// Setting Logic's own plug-ins from the page: mcuSetPlugins, mcuSetState and
// mcuSetCancel called through the real bridge of a real processor, against the
// simulated Logic's control-surface side, which the page opens with mcuOpen.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { openHostedPage, callNative } from "./support.mjs";

let host;
let page;
let close;
let ports;

before(async () => {
  ({ host, page, close } = await openHostedPage(async (host) => {
    host.send({ cmd: "logic", track: "Audio 1", slots: ["Tarvel", "Channel EQ", "Compressor"], scale: 0.05 });
    await host.next((m) => m.logic !== undefined);
    // Page labels go after 200 ms instead of 800, so every page is read sooner.
    host.send({ cmd: "logicSurface", pageLabelMs: 200 });
    ports = (await host.next((m) => m.logicSurface !== undefined)).logicSurface;
  }));
});

after(async () => {
  await close?.();
});

const call = async (name, params) => (await callNative(page, name, params)).result;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const surfaceState = async () => {
  host.send({ cmd: "logicSurfaceState" });
  return (await host.next((m) => m.logicSurfaceState !== undefined)).logicSurfaceState;
};

/** mcuSetState every 300 ms, as the page polls it, until the job has ended; every state seen. */
const pollUntilEnded = async (timeoutMs = 90000) => {
  const seen = [];
  const started = Date.now();
  for (;;) {
    await sleep(300);
    const state = await call("mcuSetState");
    seen.push(state);
    if (!state.running) return seen;
    if (Date.now() - started > timeoutMs) assert.fail(`the job never ended: ${JSON.stringify(state)}`);
  }
};

const notTalking = "Logic isn't talking to the control surface: on the MIDI page, switch it on and wait for "
  + "Logic's text on the display.";
const chain = {
  plugins: [
    { name: "Logic Channel EQ", short: "ChanEQ", settings: [
      { control: "Low Mid Frequency", value: "800 Hz" },
      { control: "Low Cut Slope", value: "24 dB/Oct" },
    ] },
    { name: "Logic Compressor", short: "", settings: [
      { control: "Threshold", value: "-30 dB" },
      { control: "Limiter", value: "On" },
    ] },
  ],
};

test("before the surface is open, a job is refused with what to do", async () => {
  assert.equal(await call("mcuSetPlugins", [JSON.stringify(chain)]), notTalking);
  assert.equal(await call("mcuSetPlugins"), notTalking, "the surface is named before the empty chain");
  const state = await call("mcuSetState");
  assert.equal(state.running, false);
  assert.equal(state.online, false);
});

test("the page opens the simulated surface, and an empty chain is refused", async () => {
  const opened = await call("mcuOpen", [ports.toLogic, ports.fromLogic]);
  assert.equal(opened.ok, true, JSON.stringify(opened));
  // Logic answers the handshake, then draws its text (after the surface's nudge).
  let surface = opened;
  for (let i = 0; i < 50 && !(surface.online && surface.lcd[0].trim() !== ""); ++i) {
    await sleep(100);
    surface = await call("mcuState");
  }
  assert.ok(surface.online && surface.lcd[0].trim() !== "", JSON.stringify(surface));
  assert.equal((await call("mcuSetState")).online, true);

  assert.equal(await call("mcuSetPlugins"),
    "There are no Logic plugins on this track's strip to set (sends are set by hand).");
  assert.equal((await call("mcuSetState")).running, false);
});

test("a chain of two plug-ins is set while the page polls the job every 300 ms", async () => {
  const started = Date.now();
  // Sent as JSON text, which the setter parses.
  assert.equal(await call("mcuSetPlugins", [JSON.stringify(chain)]), true);
  const seen = await pollUntilEnded();
  const took = Date.now() - started;

  assert.ok(seen.some((s) => s.running && s.step !== ""), "a poll saw the job running with a step");
  for (let i = 1; i < seen.length; ++i)
    assert.deepEqual(seen[i].results.slice(0, seen[i - 1].results.length), seen[i - 1].results,
      `results only grow (poll ${i})`);
  const end = seen.at(-1);
  assert.equal(end.step, "Done");
  assert.equal(end.survey, false);
  console.log(`# two plug-ins, four settings from the page: ${took} ms, ${seen.length} polls`);

  assert.deepEqual(end.results.map((r) => [r.plugin, r.control, r.wanted, r.result]), [
    ["Logic Channel EQ", "Low Mid Frequency (LowMiFr)", "800 Hz", "set"],
    ["Logic Channel EQ", "Low Cut Slope (LowCuSl)", "24 dB/Oct", "set"],
    ["Logic Compressor", "Threshold (Thresho)", "-30 dB", "set"],
    ["Logic Compressor", "Limiter (Limiter)", "On", "set"],
  ], JSON.stringify(end.results));

  const surface = await surfaceState();
  assert.equal(surface.track, "Audio 1");
  assert.deepEqual(surface.slots.map((s) => s.name), ["Tarvel", "Channel EQ", "Compressor"]);
  const eq = surface.slots[1].settings;
  const compressor = surface.slots[2].settings;
  assert.ok(Math.abs(eq["Low Mid Frequency"].value - 800) <= 10, JSON.stringify(eq["Low Mid Frequency"]));
  assert.equal(eq["Low Cut Slope"].shown, "24 dB/Oct");
  assert.ok(Math.abs(compressor.Threshold.value + 30) <= 0.3, JSON.stringify(compressor.Threshold));
  assert.equal(compressor.Limiter.value, 1);
  // What the job did not touch stays as it was.
  assert.equal(compressor.Ratio.value, 2);
});

test("a second chain waits for the first, and Stop ends the job", async () => {
  const longer = {
    plugins: [{ name: "Logic Compressor", settings: [
      { control: "Threshold", value: "-10 dB" },
      { control: "Ratio", value: "8:1" },
      { control: "Attack", value: "50 ms" },
    ] }],
  };
  // As an object this time: the same job as the text would start.
  assert.equal(await call("mcuSetPlugins", [longer]), true);
  assert.equal(await call("mcuSetPlugins", [JSON.stringify(chain)]),
    "Tarvel is already setting plugins: wait for it, or press Stop.");

  // Stop once the job is at the plug-in.
  let state;
  for (let i = 0; i < 100; ++i) {
    state = await call("mcuSetState");
    if (!state.running || state.step.startsWith("Opening ") || state.step.includes(": ")) break;
    await sleep(50);
  }
  assert.equal(state.running, true, JSON.stringify(state));
  assert.equal(await call("mcuSetCancel"), true);
  const seen = await pollUntilEnded(10000);
  const end = seen.at(-1);
  assert.equal(end.step, "Stopped");
  assert.ok(end.results.length < 3, JSON.stringify(end.results));
  assert.equal(end.online, true, "the surface stays open");

  // The next chain starts at once.
  assert.equal(await call("mcuSetPlugins", [{ plugins: [{ name: "Compressor", settings: [{ control: "Ratio", value: "3" }] }] }]), true);
  assert.equal((await pollUntilEnded()).at(-1).step, "Done");
});
