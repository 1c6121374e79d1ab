// Reading the service's answer to a chain request. The answer is either one
// JSON document or, when progress was asked for, JSON lines: every line whose
// first key is "__progress" reports progress; the rest is the answer, whose
// "__status" (when present) is the status to act on.

/** True for a parsed line that is a progress report. */
export function isProgressLine(value) {
  return value !== null && typeof value === "object" && !Array.isArray(value) && Object.keys(value)[0] === "__progress";
}

/** The detail of the "tarvel:chainprogress" event for one progress line. */
export function progressDetail(line) {
  const detail = { phase: line.__progress };
  if (line.title !== undefined) detail.title = line.title;
  if (Array.isArray(line.stages)) detail.stages = line.stages;
  if (line.ok !== undefined) detail.ok = line.ok;
  return detail;
}

/**
 * Reads a fetch response line by line as it arrives, handing each progress line
 * to onProgress; resolves { status, answer } once the body ends. An answer that
 * is not JSON resolves with answer null.
 */
export async function readChainAnswer(response, onProgress) {
  const rest = [];
  const take = (line) => {
    if (!line.trim()) return;
    let parsed;
    try {
      parsed = JSON.parse(line);
    } catch {
      rest.push(line);
      return;
    }
    if (isProgressLine(parsed)) onProgress(progressDetail(parsed));
    else rest.push(line);
  };

  if (response.body && typeof response.body.getReader === "function") {
    const reader = response.body.getReader();
    const decoder = new TextDecoder();
    let pending = "";
    for (;;) {
      const { value, done } = await reader.read();
      if (done) break;
      pending += decoder.decode(value, { stream: true });
      let end;
      while ((end = pending.indexOf("\n")) >= 0) {
        take(pending.slice(0, end));
        pending = pending.slice(end + 1);
      }
    }
    take(pending + decoder.decode());
  } else {
    (await response.text()).split("\n").forEach(take);
  }

  let answer = null;
  const text = rest.join("\n").trim();
  if (text) {
    try {
      answer = JSON.parse(text);
    } catch {
      answer = null;
    }
  }
  const status = answer && typeof answer.__status === "number" ? answer.__status : response.status;
  if (answer && typeof answer === "object") delete answer.__status;
  return { status, answer };
}
