// Native interop for the plug-in window's page.
//
// Inside the plug-in the page is served from 127.0.0.1 under its window's
// secret; this module reads the initialisation data synchronously, so every
// module importing it sees the data (web views differ in how they order
// modules that await), then opens the window's socket. Anywhere else it leaves
// a placeholder `window.__JUCE__`.

const placeholder = () => ({ postMessage() {}, initialisationData: {} });

// The plug-in window's page lives under its secret: 64 hex digits.
function pageRoot() {
  if (location.protocol !== "http:" || location.hostname !== "127.0.0.1") return null;
  const secret = location.pathname.split("/")[1];
  return /^[0-9a-f]{64}$/.test(secret || "") ? `${location.host}/${secret}/` : null;
}

function readInitialisationData(root) {
  try {
    const request = new XMLHttpRequest();
    request.open("GET", `http://${root}__init__`, false);
    request.send();
    if (request.status !== 200) return null;
    const data = JSON.parse(request.responseText);
    return data && typeof data === "object" ? data : null;
  } catch (_) {
    return null;
  }
}

function evaluate(script) {
  try {
    const value = (0, eval)(script);
    let json = null;
    try {
      json = value === undefined ? null : JSON.parse(JSON.stringify(value));
    } catch (_) {
      json = String(value);
    }
    return { ok: true, value: json === undefined ? null : json };
  } catch (error) {
    return { ok: false, error: error && error.message !== undefined ? String(error.message) : String(error) };
  }
}

function connect(address, initialisationData) {
  const listeners = new Map();
  let nextListenerId = 0;
  const waiting = []; // sent once the socket is open
  const socket = new WebSocket(address);

  const send = (message) => {
    const text = JSON.stringify(message);
    if (socket.readyState === WebSocket.OPEN) socket.send(text);
    else if (socket.readyState === WebSocket.CONNECTING) waiting.push(text);
  };
  socket.onopen = () => {
    for (const text of waiting.splice(0)) socket.send(text);
  };

  const backend = {
    emitEvent(name, payload) {
      send({ type: "event", name, payload });
    },
    addEventListener(name, fn) {
      if (!listeners.has(name)) listeners.set(name, new Map());
      const id = nextListenerId++;
      listeners.get(name).set(id, fn);
      return [name, id];
    },
    removeEventListener(token) {
      if (Array.isArray(token) && listeners.has(token[0])) listeners.get(token[0]).delete(token[1]);
    },
  };

  socket.onmessage = (event) => {
    let message;
    try {
      message = JSON.parse(event.data);
    } catch (_) {
      return;
    }
    if (message.type === "event") {
      for (const fn of [...(listeners.get(message.name) || new Map()).values()]) {
        try {
          fn(message.payload);
        } catch (error) {
          setTimeout(() => { throw error; });
        }
      }
    } else if (message.type === "eval") {
      send({ type: "evalResult", id: message.id, ...evaluate(message.script) });
    }
  };

  return { postMessage() {}, initialisationData, backend };
}

if (window.__JUCE__ === undefined || window.__JUCE__.backend === undefined) {
  const root = pageRoot();
  const data = root && readInitialisationData(root);
  if (data) window.__JUCE__ = connect(`ws://${root}__socket__`, data);
  // In the plug-in's window but without its data (the plug-in was busy): the
  // page must not pass for an ordinary browser, which keeps things locally.
  else if (root) window.__JUCE__ = { ...placeholder(), bridgeMissing: true };
  else window.__JUCE__ = placeholder();
}

export {};
