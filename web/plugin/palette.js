// The plug-in page is always dark; its theme button switches between the
// page's orange look and a blue one made from the page's own style rules.
// Plain old syntax on purpose, like the other start-up scripts.
(function () {
  "use strict";
  var key = "tarvel.plugin.palette";
  var sheetId = "rt-blue-sheet";
  var blue = false;

  try {
    blue = window.localStorage.getItem(key) === "blue";
  } catch (e) {
    blue = false;
  }

  function root() { return document.documentElement; }

  function label() {
    var button = document.getElementById("btnTheme");
    if (!button) return;
    var next = "Switch to the " + (blue ? "orange" : "blue") + " theme";
    button.setAttribute("aria-pressed", blue ? "true" : "false");
    button.setAttribute("aria-label", next);
    button.title = next;
  }

  function set(value) {
    blue = value === "blue";
    if (blue) root().classList.add("rt-blue");
    else root().classList.remove("rt-blue");
    try {
      window.localStorage.setItem(key, blue ? "blue" : "orange");
    } catch (e) {
      // Blocked storage: the choice lasts for this page only.
    }
    label();
  }

  if (blue) root().classList.add("rt-blue");

  // Colours
  function hsl(r, g, b) {
    r /= 255; g /= 255; b /= 255;
    var max = Math.max(r, g, b);
    var min = Math.min(r, g, b);
    var l = (max + min) / 2;
    var h = 0;
    var s = 0;
    if (max !== min) {
      var d = max - min;
      s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
      if (max === r) h = (g - b) / d + (g < b ? 6 : 0);
      else if (max === g) h = (b - r) / d + 2;
      else h = (r - g) / d + 4;
      h *= 60;
    }
    return { h: h, s: s, l: l };
  }

  function rgb(h, s, l) {
    function part(t) {
      var q = l < 0.5 ? l * (1 + s) : l + s - l * s;
      var p = 2 * l - q;
      if (t < 0) t += 1;
      if (t > 1) t -= 1;
      if (t < 1 / 6) return p + (q - p) * 6 * t;
      if (t < 1 / 2) return q;
      if (t < 2 / 3) return p + (q - p) * (2 / 3 - t) * 6;
      return p;
    }
    var k = h / 360;
    return [Math.round(part(k + 1 / 3) * 255), Math.round(part(k) * 255), Math.round(part(k - 1 / 3) * 255)];
  }

  function parse(text) {
    var m = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(text);
    if (m) {
      var hex = m[1].length === 3 ? m[1].replace(/(.)/g, "$1$1") : m[1];
      return { r: parseInt(hex.substr(0, 2), 16), g: parseInt(hex.substr(2, 2), 16), b: parseInt(hex.substr(4, 2), 16), a: null };
    }
    m = /^rgba?\(\s*([0-9.]+)[\s,]+([0-9.]+)[\s,]+([0-9.]+)\s*(?:[,\/]\s*([0-9.]+%?)\s*)?\)$/i.exec(text);
    if (m) {
      var a = m[4] === undefined ? null : (m[4].charAt(m[4].length - 1) === "%" ? parseFloat(m[4]) / 100 : parseFloat(m[4]));
      return { r: +m[1], g: +m[2], b: +m[3], a: a };
    }
    return null;
  }

  function isOrange(c) {
    var x = hsl(c.r, c.g, c.b);
    return x.s >= 0.35 && x.h >= 8 && x.h <= 42;
  }

  function toBlue(c) {
    var x = hsl(c.r, c.g, c.b);
    var out = rgb(211, Math.min(1, x.s * 1.05), x.l * 0.74);
    if (c.a === null) return "rgb(" + out.join(", ") + ")";
    return "rgba(" + out.join(", ") + ", " + c.a + ")";
  }

  var colourPattern = /#[0-9a-f]{6}\b|#[0-9a-f]{3}\b|rgba?\([^)]*\)/gi;

  /** The value with its orange colours turned blue, or null when it has none. */
  function blueValue(value) {
    var changed = false;
    var out = value.replace(colourPattern, function (text) {
      var c = parse(text);
      if (!c || !isOrange(c)) return text;
      changed = true;
      return toBlue(c);
    });
    return changed ? out : null;
  }

  // Selectors
  function splitTopLevel(text, separator) {
    var parts = [];
    var depth = 0;
    var start = 0;
    var quote = null;
    for (var i = 0; i < text.length; i++) {
      var ch = text.charAt(i);
      if (quote) {
        if (ch === quote) quote = null;
      } else if (ch === "\"" || ch === "'") quote = ch;
      else if (ch === "(" || ch === "[") depth++;
      else if (ch === ")" || ch === "]") depth--;
      else if (depth === 0 && separator(ch, text, i)) {
        parts.push(text.substring(start, i));
        start = i + 1;
      }
    }
    parts.push(text.substring(start));
    return parts;
  }

  function withoutNot(selector) {
    var out = "";
    var i = 0;
    while (i < selector.length) {
      if (selector.substr(i, 5).toLowerCase() === ":not(") {
        var depth = 1;
        i += 5;
        while (i < selector.length && depth > 0) {
          if (selector.charAt(i) === "(") depth++;
          else if (selector.charAt(i) === ")") depth--;
          i++;
        }
      } else {
        out += selector.charAt(i++);
      }
    }
    return out;
  }

  function isLightOnly(selector) {
    return /\[\s*data-theme\s*[~|^$*]?=\s*["']?light["']?\s*(?:[is]\s*)?\]/i.test(withoutNot(selector));
  }

  function scoped(selector) {
    selector = selector.replace(/^\s+|\s+$/g, "");
    if (/^(?:html(?![\w-])|:root(?![\w-]))/i.test(selector)) {
      // Insert after the first compound: up to the first top-level space or combinator.
      var depth = 0;
      var quote = null;
      for (var i = 0; i < selector.length; i++) {
        var ch = selector.charAt(i);
        if (quote) {
          if (ch === quote) quote = null;
        } else if (ch === "\"" || ch === "'") quote = ch;
        else if (ch === "(" || ch === "[") depth++;
        else if (ch === ")" || ch === "]") depth--;
        else if (depth === 0 && /[\s>+~]/.test(ch)) break;
      }
      return selector.substring(0, i) + ":where(.rt-blue)" + selector.substring(i);
    }
    return ":where(html.rt-blue) " + selector;
  }

  function blueRule(rule) {
    var declarations = [];
    for (var i = 0; i < rule.style.length; i++) {
      var name = rule.style[i];
      var value = blueValue(rule.style.getPropertyValue(name));
      if (value === null) continue;
      var priority = rule.style.getPropertyPriority(name);
      declarations.push(name + ": " + value + (priority ? " !" + priority : ""));
    }
    if (!declarations.length) return "";
    var selectors = [];
    var all = splitTopLevel(rule.selectorText, function (ch) { return ch === ","; });
    for (var s = 0; s < all.length; s++) {
      if (!isLightOnly(all[s])) selectors.push(scoped(all[s]));
    }
    if (!selectors.length) return "";
    return selectors.join(", ") + " { " + declarations.join("; ") + "; }";
  }

  function build() {
    var old = document.getElementById(sheetId);
    if (old && old.parentNode) old.parentNode.removeChild(old);
    var out = [];
    var sheets = document.styleSheets;
    for (var i = 0; i < sheets.length; i++) {
      var rules;
      try {
        rules = sheets[i].cssRules;
      } catch (e) {
        continue;
      }
      if (!rules) continue;
      for (var r = 0; r < rules.length; r++) {
        // Only plain style rules; at-rules are left as they are.
        if (rules[r].type !== 1 || !rules[r].style) continue;
        var text = blueRule(rules[r]);
        if (text) out.push(text);
      }
    }
    var sheet = document.createElement("style");
    sheet.id = sheetId;
    sheet.textContent = out.join("\n");
    (document.head || root()).appendChild(sheet);
  }

  function onThemeClick(event) {
    var target = event.target;
    var button = target && target.closest ? target.closest("#btnTheme") : null;
    if (!button) return;
    event.stopImmediatePropagation();
    event.preventDefault();
    set(blue ? "orange" : "blue");
  }

  function start() {
    if (typeof window.applyTheme === "function") {
      try {
        window.applyTheme(false);
      } catch (e) {
        root().setAttribute("data-theme", "dark");
      }
    } else {
      root().setAttribute("data-theme", "dark");
    }
    label();
    build();
  }

  // Captured on the window, so it runs before the website's own handler.
  window.addEventListener("click", onThemeClick, true);
  window.tarvelPalette = { get: function () { return blue ? "blue" : "orange"; }, set: set };

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else start();
  if (document.readyState === "complete") build();
  else window.addEventListener("load", build);
})();
