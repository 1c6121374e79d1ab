// Native interop for the plug-in window's page.
//
// Inside the plug-in the page is served from 127.0.0.1 under its window's
// secret; this module opens that window's socket and waits for the
// initialisation data before any module importing it runs. Anywhere else it
// leaves a placeholder `window.__JUCE__` and returns at once.

const placeholder = () => ({ postMessage() {}, initialisationData: {} });

function socketAddress() {
  if (location.protocol !== "http:" || location.hostname !== "127.0.0.1") return null;
  const secret = location.pathname.split("/")[1];
  return secret ? `ws://${location.host}/${secret}/__socket__` : null;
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

function connect(address) {
  return new Promise((resolve) => {
    let socket;
    try {
      socket = new WebSocket(address);
    } catch (_) {
      resolve(null);
      return;
    }

    const listeners = new Map();
    let nextListenerId = 0;
    let settled = false;
    const settle = (value) => {
      if (!settled) {
        settled = true;
        resolve(value);
      }
    };

    const send = (message) => {
      if (socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(message));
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
      if (message.type === "init") {
        settle({ postMessage() {}, initialisationData: message.data || {}, backend });
      } else if (message.type === "event") {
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
    socket.onerror = () => settle(null);
    socket.onclose = () => settle(null);
    setTimeout(() => settle(null), 5000);
  });
}

if (window.__JUCE__ === undefined || window.__JUCE__.backend === undefined) {
  const address = socketAddress();
  window.__JUCE__ = (address && (await connect(address))) || placeholder();
}

export {};
