// The page's own diagnostics log: problems light a "!" badge and
// Ctrl/Cmd+Shift+D shows everything for copying. Plain old syntax on purpose:
// it must keep working when the page's modules fail to load.
(function () {
  "use strict";
  var maxLines = 200;
  var keptEvents = 40;
  var lines = [];
  var problems = 0;
  var events = [];
  var badge = null;
  var panel = null;
  var panelText = null;
  var quietKinds = { note: true, slow: true, froze: true };

  function pad(n) { return (n < 10 ? "0" : "") + n; }

  function clock(date) {
    return pad(date.getHours()) + ":" + pad(date.getMinutes()) + ":" + pad(date.getSeconds());
  }

  function isProblem(kind, message) {
    return !quietKinds[kind] && String(message).indexOf("slow redraw") !== 0;
  }

  function root() { return document.documentElement; }

  function showBadge() {
    if (problems === 0 || !root()) return;
    if (!badge) {
      badge = document.createElement("button");
      badge.type = "button";
      badge.className = "rt-diag-badge";
      badge.textContent = "!";
      badge.title = "Something went wrong. Click for details.";
      badge.addEventListener("click", function () { togglePanel(true); });
    }
    if (badge.parentNode !== root()) root().appendChild(badge);
  }

  function report() {
    var compat = window.tarvelCompat instanceof Array && window.tarvelCompat.length ? window.tarvelCompat.join(", ") : "nothing";
    var text = ["TARVEL plugin diagnostics", navigator.userAgent, String(location.href), "Filled in for this web view: " + compat, ""];
    return text.concat(lines.length ? lines : ["No problems recorded."]).join("\n");
  }

  function togglePanel(show) {
    if (show === undefined) show = !(panel && panel.parentNode);
    if (!show) {
      if (panel && panel.parentNode) panel.parentNode.removeChild(panel);
      return;
    }
    if (!panel) {
      panel = document.createElement("div");
      panel.className = "rt-diag-panel";
      panel.setAttribute("role", "dialog");
      var heading = document.createElement("h2");
      heading.textContent = "Diagnostics";
      var hint = document.createElement("p");
      hint.textContent = "Select all and copy, or take a screenshot.";
      var close = document.createElement("button");
      close.type = "button";
      close.textContent = "Close";
      close.addEventListener("click", function () { togglePanel(false); });
      panelText = document.createElement("textarea");
      panelText.readOnly = true;
      panelText.spellcheck = false;
      panel.appendChild(heading);
      panel.appendChild(hint);
      panel.appendChild(close);
      panel.appendChild(panelText);
    }
    panelText.value = report();
    root().appendChild(panel);
  }

  function log(kind, message) {
    kind = String(kind);
    message = message === undefined ? "" : String(message);
    lines.push(clock(new Date()) + "  " + kind + ": " + message);
    if (lines.length > maxLines) lines.splice(0, lines.length - maxLines);
    if (isProblem(kind, message)) {
      problems++;
      showBadge();
    }
    if (panel && panel.parentNode) panelText.value = report();
  }
  window.tarvelLog = log;

  function text(value) {
    if (value instanceof Error) return value.message;
    if (typeof value === "string") return value;
    try {
      return JSON.stringify(value);
    } catch (e) {
      return String(value);
    }
  }

  function fileName(address) {
    var path = String(address || "").split(/[?#]/)[0];
    return path.substring(path.lastIndexOf("/") + 1);
  }

  // Failed loads come as error events on the element (captured, they do not
  // bubble); script errors as ErrorEvents on the window.
  window.addEventListener("error", function (event) {
    var target = event.target;
    if (target && target !== window && target.tagName) {
      var tag = target.tagName.toLowerCase();
      var address = target.src || target.href || target.currentSrc || "";
      if (tag === "script" && !target.getAttribute("src")) {
        var type = target.getAttribute("type");
        log("failed to load", "an import of an inline <" + tag + (type ? " type=" + type : "") + ">");
        return;
      }
      if (String(address).indexOf("Media/fx-web") >= 0) return;
      log("failed to load", address || "<" + tag + ">");
      return;
    }
    var where = event.filename ? "  (" + fileName(event.filename) + ":" + (event.lineno || 0) + ")" : "";
    log("error", (event.message || text(event.error)) + where);
  }, true);

  window.addEventListener("unhandledrejection", function (event) {
    var reason = event.reason;
    log("unhandled", reason && reason.message !== undefined ? reason.message : text(reason));
  });

  if (window.console && typeof console.error === "function") {
    var consoleError = console.error;
    console.error = function () {
      var parts = [];
      for (var i = 0; i < arguments.length; i++) parts.push(text(arguments[i]));
      log("console", parts.join(" "));
      return consoleError.apply(console, arguments);
    };
  }

  // Input lag: when the page is busy, input arrives late.
  function describe(target) {
    if (!target || !target.tagName) return target === window ? "window" : target === document ? "document" : "";
    var out = target.tagName.toLowerCase();
    if (target.id) out += "#" + target.id;
    if (typeof target.className === "string" && target.className) out += "." + target.className.split(/\s+/).join(".");
    return out;
  }

  function scrollState() {
    var s = document.scrollingElement || document.documentElement;
    return s ? { top: s.scrollTop, height: s.scrollHeight, client: s.clientHeight } : null;
  }

  function noteEvent(event) {
    var now = performance.now();
    var lag = now - event.timeStamp;
    var last = events[events.length - 1];
    if ((event.type === "wheel" || event.type === "scroll") && last && last.type === event.type && now - last.at < 1000) {
      last.count++;
      last.at = now;
      last.lag = Math.max(last.lag, Math.round(lag));
      last.scroll = scrollState();
    } else {
      var entry = {
        at: now,
        time: clock(new Date()),
        type: event.type,
        target: describe(event.target),
        lag: Math.round(lag),
        prevented: false,
        x: event.clientX,
        y: event.clientY,
        scroll: scrollState(),
        count: 1
      };
      events.push(entry);
      if (events.length > keptEvents) events.shift();
      setTimeout(function () { entry.prevented = event.defaultPrevented; }, 0);
    }
    if (lag > 500) log("slow", event.type + " arrived " + (lag / 1000).toFixed(1) + " s late");
  }
  var watched = ["pointerdown", "pointerup", "click", "wheel", "scroll", "keydown"];
  for (var w = 0; w < watched.length; w++)
    window.addEventListener(watched[w], noteEvent, { capture: true, passive: true });

  window.addEventListener("keydown", function (event) {
    if ((event.ctrlKey || event.metaKey) && event.shiftKey && String(event.key).toLowerCase() === "d") {
      event.preventDefault();
      togglePanel();
    }
  }, true);

  // Freezes: a steady tick that comes late means the page stopped.
  var tickMs = 250;
  var lastTick = Date.now();
  setInterval(function () {
    var now = Date.now();
    var gap = now - lastTick;
    lastTick = now;
    if (gap - tickMs > 1000 && !document.hidden) {
      var tab = document.querySelector("#navTabs .active, .tab.active");
      var on = tab && tab.textContent ? " (on " + tab.textContent.replace(/\s+/g, " ").replace(/^ | $/g, "") + ")" : "";
      log("froze", "the page did not respond for " + (gap / 1000).toFixed(1) + " s" + on);
    }
  }, tickMs);

  function results() {
    if (!window.__tarvelHookResults || typeof window.__tarvelHookResults !== "object") window.__tarvelHookResults = {};
    return window.__tarvelHookResults;
  }

  function probe(x, y) {
    var element = document.elementFromPoint(x, y);
    return { x: Math.round(x), y: Math.round(y), element: describe(element) };
  }

  window.__tarvelHookDiag = function (id) {
    var width = window.innerWidth;
    var height = window.innerHeight;
    var covering = [];
    var all = document.body ? document.body.getElementsByTagName("*") : [];
    for (var i = 0; i < all.length; i++) {
      var style = getComputedStyle(all[i]);
      if (style.position !== "fixed" && style.position !== "absolute") continue;
      var box = all[i].getBoundingClientRect();
      var w = Math.max(0, Math.min(box.right, width) - Math.max(box.left, 0));
      var h = Math.max(0, Math.min(box.bottom, height) - Math.max(box.top, 0));
      if (w * h > width * height / 5) covering.push({ element: describe(all[i]), position: style.position, area: Math.round(w * h) });
    }
    var hit = [];
    var zoomBox = document.querySelector(".rt-zoom");
    if (zoomBox) {
      var z = zoomBox.getBoundingClientRect();
      hit.push(probe(z.left + z.width / 2, z.top + z.height / 2));
    }
    hit.push(probe(width / 2, height / 2));
    hit.push(probe(width - 20, height / 2));
    hit.push(probe(60, height / 2));
    var animations = typeof document.getAnimations === "function" ? document.getAnimations().length : 0;
    var s = document.scrollingElement || document.documentElement;
    results()[id] = {
      ok: true,
      now: clock(new Date()),
      log: lines.slice(-40),
      events: events.slice(),
      visibility: document.visibilityState,
      focus: document.hasFocus(),
      active: describe(document.activeElement),
      scroll: { top: s.scrollTop, left: s.scrollLeft, height: s.scrollHeight, width: s.scrollWidth, clientHeight: s.clientHeight, clientWidth: s.clientWidth },
      classes: { root: document.documentElement.className, body: document.body ? document.body.className : "" },
      covering: covering,
      hit: hit,
      dialogs: document.querySelectorAll("dialog[open]").length,
      inert: document.querySelectorAll("[inert]").length,
      animations: animations
    };
    return true;
  };
})();
