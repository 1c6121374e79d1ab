// The page server's bounds, probed from outside against a real processor's
// window: strangers' sockets end within their deadlines, every refused request
// or message gets its status or close code, and a page that stops reading
// neither holds up the plug-in nor its window's closing.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import net from "node:net";
import crypto from "node:crypto";
import { PageHost, launchBrowser } from "./support.mjs";

let host;
let browser;

before(async () => {
  host = await PageHost.start();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await host?.stop();
});

const port = () => Number(host.url.port);
const ownHost = () => `127.0.0.1:${host.url.port}`;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** A raw TCP connection that records what arrives and when it ends. */
function rawConnection() {
  return new Promise((resolve, reject) => {
    const socket = net.connect({ host: "127.0.0.1", port: port() });
    const state = { socket, data: Buffer.alloc(0), closedAt: null, openedAt: Date.now() };
    state.closed = new Promise((done) => socket.on("close", () => { state.closedAt = Date.now(); done(); }));
    socket.on("data", (chunk) => { state.data = Buffer.concat([state.data, chunk]); });
    socket.on("error", () => {});
    socket.on("connect", () => resolve(state));
    socket.once("error", reject);
  });
}

const statusOf = (state) => {
  const line = state.data.toString("latin1").split("\r\n")[0];
  return Number(line.split(" ")[1]);
};

async function requestStatus(text) {
  const connection = await rawConnection();
  connection.socket.write(text);
  await Promise.race([connection.closed, sleep(8000)]);
  connection.socket.destroy();
  return statusOf(connection);
}

/** A page socket spoken by hand, frame by frame. */
async function rawPageSocket() {
  const connection = await rawConnection();
  const key = crypto.randomBytes(16).toString("base64");
  connection.socket.write(`GET ${host.url.pathname}__socket__ HTTP/1.1\r\nHost: ${ownHost()}\r\nOrigin: ${host.url.origin}\r\n` +
    `Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: ${key}\r\n\r\n`);
  for (let i = 0; i < 100 && !connection.data.includes("\r\n\r\n"); ++i) await sleep(20);
  assert.equal(statusOf(connection), 101);
  connection.data = connection.data.subarray(connection.data.indexOf("\r\n\r\n") + 4);
  return connection;
}

function frame(opcode, payload, { fin = true, rsv = 0, mask = true } = {}) {
  const body = Buffer.from(payload);
  const length = body.length;
  const head = [((fin ? 0x80 : 0) | (rsv << 4) | opcode)];
  const maskBit = mask ? 0x80 : 0;
  if (length < 126) head.push(maskBit | length);
  else if (length < 65536) head.push(maskBit | 126, length >> 8, length & 255);
  else {
    head.push(maskBit | 127);
    for (let i = 7; i >= 0; --i) head.push(Number((BigInt(length) >> BigInt(8 * i)) & 255n));
  }
  if (!mask) return Buffer.concat([Buffer.from(head), body]);
  const key = crypto.randomBytes(4);
  const masked = Buffer.from(body.map((b, i) => b ^ key[i % 4]));
  return Buffer.concat([Buffer.from(head), key, masked]);
}

/** The frames the server sent so far: [{ opcode, payload }]. */
function framesOf(data) {
  const frames = [];
  let at = 0;
  while (at + 2 <= data.length) {
    let length = data[at + 1] & 0x7f;
    let offset = at + 2;
    if (length === 126) { length = data.readUInt16BE(offset); offset += 2; }
    else if (length === 127) { length = Number(data.readBigUInt64BE(offset)); offset += 8; }
    if (offset + length > data.length) break;
    frames.push({ opcode: data[at] & 0x0f, payload: data.subarray(offset, offset + length) });
    at = offset + length;
  }
  return frames;
}

async function closeCodeAfter(...frames) {
  const connection = await rawPageSocket();
  for (const f of frames) connection.socket.write(f);
  await Promise.race([connection.closed, sleep(8000)]);
  assert.notEqual(connection.closedAt, null, "the server should end the socket");
  connection.socket.destroy();
  const close = framesOf(connection.data).find((f) => f.opcode === 0x8);
  return close && close.payload.length >= 2 ? close.payload.readUInt16BE(0) : null;
}

const call = (payload) => JSON.stringify({ type: "event", name: "__juce__invoke", payload });

test("each fault in what a page sends closes its socket with the matching code", async () => {
  const invalidUtf8 = Buffer.from([0x7b, 0xc3, 0x28, 0x7d]);
  const cases = [
    ["a ping longer than 125 bytes", [frame(0x9, "p".repeat(126))], 1002],
    ["a fragmented ping", [frame(0x9, "p", { fin: false })], 1002],
    ["a reserved bit", [frame(0x1, "{}", { rsv: 4 })], 1002],
    ["an unmasked frame", [frame(0x1, "{}", { mask: false })], 1002],
    ["text that is not UTF-8", [frame(0x1, invalidUtf8)], 1007],
    ["a binary message", [frame(0x2, "{}")], 1003],
    ["text that is not JSON", [frame(0x1, "{not json")], 1007],
    ["an object with an empty key", [frame(0x1, '{"type": "x", "payload": {"" : 1}}')], 1007],
    ["100,000 levels of nesting", [frame(0x1, "[".repeat(100000))], 1008],
    ["a call whose resultId is no number", [frame(0x1, call({ name: "getHostInfo", resultId: "1", params: [] }))], 1008],
    ["a call without parameters", [frame(0x1, call({ name: "getHostInfo", resultId: 1 }))], 1008],
    ["a call whose name is no text", [frame(0x1, call({ name: 7, resultId: 1, params: [] }))], 1008],
    // Still sending when refused: the close frame may be lost to the reset, but the socket ends.
    ["a message over 8 MB", [frame(0x1, JSON.stringify({ type: "x", pad: "y".repeat(8 << 20) }))], [1009, null]],
    ["the page's own close", [frame(0x8, Buffer.from([0x03, 0xe8]))], 1000],
  ];
  for (const [what, frames, code] of cases) {
    const got = await closeCodeAfter(...frames);
    if (Array.isArray(code)) assert.ok(code.includes(got), `${what}: ${got}`);
    else assert.equal(got, code, what);
  }

  // The plug-in is still there and answers. The last socket to open gets the
  // call; on a busy machine the plug-in may not yet have seen the test's own
  // last socket end, so a call lost with it is asked again of the page.
  let answer;
  for (let i = 0; i < 20; ++i) {
    answer = await host.evaluate("1 + 1");
    if (answer.ok || !/went away|not open/.test(answer.error)) break;
    await sleep(100);
  }
  assert.deepEqual(answer, { ok: true, value: 2, error: "" });
});

test("a ping is answered, and a well-formed call still works on a hand-made socket", async () => {
  const connection = await rawPageSocket();
  connection.socket.write(frame(0x9, "hello"));
  connection.socket.write(frame(0x1, call({ name: "getHostInfo", resultId: 42, params: [] })));
  for (let i = 0; i < 100; ++i) {
    const frames = framesOf(connection.data);
    if (frames.some((f) => f.opcode === 0x1 && f.payload.toString().includes("__juce__complete"))) break;
    await sleep(20);
  }
  const frames = framesOf(connection.data);
  assert.ok(frames.some((f) => f.opcode === 0xA && f.payload.toString() === "hello"));
  const complete = frames.filter((f) => f.opcode === 0x1).map((f) => JSON.parse(f.payload.toString()))
    .find((m) => m.name === "__juce__complete");
  assert.equal(complete.payload.promiseId, 42);
  assert.equal(complete.payload.result.isPlugin, true);
  connection.socket.destroy();
});

test("oversized, bodied and malformed requests get their status", async () => {
  const secretPath = host.url.pathname;
  assert.equal(await requestStatus(`GET ${secretPath} HTTP/1.1\r\nHost: ${ownHost()}\r\nX-Pad: ${"a".repeat(32 << 10)}\r\n\r\n`), 431);
  assert.equal(await requestStatus(`GET ${secretPath} HTTP/1.1\r\nHost: ${ownHost()}\r\nContent-Length: 100000\r\n\r\n`), 413);
  assert.equal(await requestStatus(`GET ${secretPath} HTTP/1.1\nHost: ${ownHost()}\n\n`), 400);
  assert.equal(await requestStatus(`GET ${secretPath} HTTP/1.1\r\nHost: ${ownHost()}\r\nHost: ${ownHost()}\r\n\r\n`), 403);
  assert.equal(await requestStatus(`POST ${secretPath} HTTP/1.1\r\nHost: ${ownHost()}\r\nContent-Length: 2\r\n\r\nhi`), 405);
  // A small body is read and dropped, and the connection goes on.
  assert.equal(await requestStatus(`GET ${secretPath}__init__ HTTP/1.1\r\nHost: ${ownHost()}\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello`), 200);
});

test("300 strangers' idle, slow and kept-alive sockets end within their deadlines while the page loads", async () => {
  const started = Date.now();
  const idle = await Promise.all(Array.from({ length: 100 }, rawConnection));
  const slow = await Promise.all(Array.from({ length: 100 }, rawConnection));
  const kept = await Promise.all(Array.from({ length: 100 }, rawConnection));
  // Slow: a byte of a request head every half second, never finishing it.
  const head = `GET ${host.url.pathname} HTTP/1.1\r\nHost: ${ownHost()}\r\nX-Slow: ${"s".repeat(100)}`;
  const drip = setInterval(() => {
    for (const s of slow) if (s.closedAt === null) s.socket.write(head[Math.min(head.length - 1, Math.floor((Date.now() - started) / 500))]);
  }, 500);
  // Kept alive: a stranger's request (no secret) without asking to close.
  for (const k of kept) k.socket.write(`GET / HTTP/1.1\r\nHost: ${ownHost()}\r\n\r\n`);

  // Meanwhile the page loads in a browser, and a page-holder's own kept-alive connection waits.
  const pageStarted = Date.now();
  const page = await browser.newPage();
  await page.goto(host.root);
  await page.waitForSelector("html[data-ready=plugin]", { timeout: 15000 });
  const pageLoadMs = Date.now() - pageStarted;
  const own = await rawConnection();
  own.socket.write(`GET ${host.url.pathname}__init__ HTTP/1.1\r\nHost: ${ownHost()}\r\n\r\n`);

  await Promise.all([...idle, ...slow, ...kept].map((s) => Promise.race([s.closed, sleep(15000)])));
  clearInterval(drip);
  await Promise.race([own.closed, sleep(30000)]);
  const lifetimes = (list) => list.map((s) => (s.closedAt ?? Infinity) - s.openedAt);
  const worst = (list) => Math.max(...lifetimes(list));
  console.log(`  page loaded in ${pageLoadMs} ms with 300 strangers' sockets open; longest lives: idle ${worst(idle)} ms, ` +
    `slow ${worst(slow)} ms, stranger kept-alive ${worst(kept)} ms, page-holder kept-alive ${worst([own])} ms`);

  // Deadlines: 5 s for a request head, 20 s for an idle kept-alive connection; a stranger's answer ends its connection.
  assert.ok(worst(idle) < 9000, `idle ${worst(idle)}`);
  assert.ok(worst(slow) < 9000, `slow ${worst(slow)}`);
  assert.ok(worst(kept) < 9000, `kept ${worst(kept)}`);
  assert.ok(worst([own]) > 15000 && worst([own]) < 26000, `own ${worst([own])}`);
  // Strangers are pushed out for newer connections (at most 48 are held), so most end long before their deadlines.
  for (const k of kept) if (k.data.length > 0) assert.equal(statusOf(k), 404);

  host.send({ cmd: "connections" });
  const { connections } = await host.next((m) => m.connections !== undefined);
  assert.ok(connections <= 4, `connections still open: ${connections}`); // the browser's page and socket
  await page.close();
});

test("without its initialisation data the page keeps nothing locally, says so, and tries again", async () => {
  const page = await browser.newPage();
  // Refused until the waiting page has been looked at.
  let refusing = true;
  await page.route("**/__init__", (route) => {
    if (refusing) route.fulfill({ status: 503, contentType: "text/plain", body: "Service Unavailable" });
    else route.continue();
  });
  await page.goto(host.root);
  const look = async () => {
    await page.waitForSelector(".tarvel-bridge-waiting", { timeout: 10000 });
    return page.evaluate(async () => ({
      isPlugin: window.tarvelNative.isPlugin,
      bridgeMissing: window.tarvelNative.bridgeMissing,
      stored: await window.tarvelNative.storage.setItem("tarvel.bounds-test", "session"),
      read: await window.tarvelNative.storage.getItem("tarvel.bounds-test"),
      local: Object.keys(localStorage).filter((key) => key.startsWith("tarvel.bounds") || key.startsWith("sb-")),
    }));
  };
  let waiting;
  for (let tries = 0; waiting === undefined; ++tries) {
    try {
      waiting = await look();
    } catch (e) {
      // The waiting page reloads itself every 2 s; a look it cut short is taken again.
      if (tries >= 5 || !/context was destroyed/.test(e.message)) throw e;
    }
  }
  assert.deepEqual(waiting, { isPlugin: false, bridgeMissing: true, stored: false, read: null, local: [] });

  // The retry finds the plug-in.
  refusing = false;
  await page.waitForSelector("html[data-ready=plugin]", { timeout: 15000 });
  assert.equal(await page.evaluate(() => window.tarvelNative.isPlugin), true);
  assert.equal(await page.locator(".tarvel-bridge-waiting").count(), 0);
  await page.close();
});

test("a page that never reads holds up neither the plug-in nor the closing of its window", async () => {
  const stuck = await rawPageSocket();
  stuck.socket.pause(); // reads nothing from now on
  host.send({ cmd: "lag" });
  await host.next((m) => m.lag !== undefined);

  // 100 events of 256 kB: far more than any socket buffer, and more than a page's queue, holds.
  host.send({ cmd: "emit", count: 100, bytes: 256 << 10 });
  const { emitted } = await host.next((m) => m.emitted !== undefined, 60000);

  // The reader fell too far behind: its socket was cut short (seen once it reads again), and the plug-in went on meanwhile.
  await sleep(1000);
  stuck.socket.resume();
  await Promise.race([stuck.closed, sleep(15000)]);
  assert.notEqual(stuck.closedAt, null, "the stuck socket should be closed");
  assert.ok(stuck.data.length < 100 * (256 << 10), `the stuck page got all ${stuck.data.length} bytes`);
  host.send({ cmd: "lag" });
  const { lag } = await host.next((m) => m.lag !== undefined);
  console.log(`  100 events of 256 kB with a page that never reads: ${emitted.toFixed(1)} ms on the message thread ` +
    `(${(emitted / 100).toFixed(2)} ms an event), worst message-thread lag ${lag.toFixed(1)} ms`);
  // The time is building the events' text; no write waits on the page (figures only: bench/ holds targets).

  // A second stuck reader with a queue waiting, then the window closes.
  const second = await rawPageSocket();
  second.socket.pause();
  host.send({ cmd: "emit", count: 20, bytes: 256 << 10 });
  await host.next((m) => m.emitted !== undefined, 60000);
  host.send({ cmd: "closeWindow" });
  const { closed } = await host.next((m) => m.closed !== undefined, 10000);
  console.log(`  closing the window with a stuck reader took ${closed.toFixed(1)} ms`);
  assert.ok(closed < 1000, `closing took ${closed} ms`);
  second.socket.resume();
  await Promise.race([second.closed, sleep(5000)]);
  assert.notEqual(second.closedAt, null, "the window's sockets end with it");
});
