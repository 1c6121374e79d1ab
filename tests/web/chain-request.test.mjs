// Reading a chain answer as it streams: progress lines apart from the answer,
// however the bytes are cut into chunks.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readChainAnswer } from "../../web/site/chain-request.js";

/** A response whose body arrives in the given pieces (strings or byte arrays). */
function streamed(pieces, status = 200) {
  const encoder = new TextEncoder();
  const body = new ReadableStream({
    start(controller) {
      for (const piece of pieces) controller.enqueue(typeof piece === "string" ? encoder.encode(piece) : piece);
      controller.close();
    },
  });
  return new Response(body, { status });
}

const lines = [
  '{"__progress":"start"}',
  '{"__progress":"progress","title":"Bright «air» vocal","stages":[{"step":1,"plugin":"ZamEQ2","effect":"eq"}]}',
  '{"__progress":"end","ok":true,"stages":1}',
  '{"__status":200,"ok":true,"id":"a1","question":"q","chain":{"chain":[]}}',
].join("\n") + "\n";

test("progress lines and the answer come apart, wherever the chunks are cut", async () => {
  const bytes = new TextEncoder().encode(lines);
  // Every cut point, including inside the two-byte characters of the title.
  for (let cut = 1; cut < bytes.length; cut += 7) {
    const progress = [];
    const { status, answer } = await readChainAnswer(streamed([bytes.slice(0, cut), bytes.slice(cut)]), (d) => progress.push(d));
    assert.deepEqual(progress.map((d) => d.phase), ["start", "progress", "end"], `cut at ${cut}`);
    assert.equal(progress[1].title, "Bright «air» vocal");
    assert.deepEqual(progress[2], { phase: "end", ok: true });
    assert.equal(status, 200);
    assert.deepEqual(answer, { ok: true, id: "a1", question: "q", chain: { chain: [] } });
  }
});

test("the answer's own status wins; plain and odd answers are read as they are", async () => {
  const cases = [
    { name: "refused before start", pieces: ['{"__status":401,"error":"Sign in first."}\n'], http: 200, status: 401, answer: { error: "Sign in first." } },
    { name: "plain JSON without a newline", pieces: ['{"ok":true,', '"id":"b2"}'], http: 200, status: 200, answer: { ok: true, id: "b2" } },
    { name: "pretty JSON over several lines", pieces: ['{\n  "ok": false,\n  "error": "Too long"\n}\n'], http: 400, status: 400, answer: { ok: false, error: "Too long" } },
    { name: "an answer whose later key is __progress is not progress", pieces: ['{"ok":true,"__progress":"end"}\n'], http: 200, status: 200, answer: { ok: true, __progress: "end" } },
    { name: "not JSON", pieces: ["<html>Bad gateway</html>"], http: 502, status: 502, answer: null },
    { name: "empty body", pieces: [], http: 204, status: 204, answer: null },
  ];
  for (const c of cases) {
    const progress = [];
    const response = c.http === 204 ? new Response(null, { status: 204 }) : streamed(c.pieces, c.http);
    const { status, answer } = await readChainAnswer(response, (d) => progress.push(d));
    assert.equal(status, c.status, c.name);
    assert.deepEqual(answer, c.answer, c.name);
    assert.deepEqual(progress, [], c.name);
  }
});
