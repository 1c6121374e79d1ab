// Promise-style callers for native functions; the plug-in's own page uses
// bridge.js instead and never loads this file.
import "./check_native_interop.js";

let nextResultId = 0;
const pending = new Map();
let listening = false;

export function getNativeFunction(name) {
  return (...params) => {
    const backend = window.__JUCE__ && window.__JUCE__.backend;
    if (!backend) return Promise.reject(new Error("Only inside the plugin"));
    if (!listening) {
      listening = true;
      backend.addEventListener("__juce__complete", ({ promiseId, result }) => {
        const resolve = pending.get(promiseId);
        pending.delete(promiseId);
        if (resolve) resolve(result);
      });
    }
    const resultId = nextResultId++;
    return new Promise((resolve) => {
      pending.set(resultId, resolve);
      backend.emitEvent("__juce__invoke", { name, params, resultId });
    });
  };
}
