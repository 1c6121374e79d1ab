// The page is laid out 980 CSS pixels wide and zoomed to the window's width.
// Plain old syntax on purpose: it must run even where modules do not.
(function () {
  "use strict";
  var layoutWidth = 980;
  var minZoom = 0.45;
  var maxZoom = 2.2;
  var minFontPx = 12;
  var current = 1;
  var writtenMedia = typeof WeakMap === "function" ? new WeakMap() : null;

  function zoomFor(width) {
    var z = Math.min(maxZoom, Math.max(minZoom, width / layoutWidth));
    return Math.round(z * 1000) / 1000;
  }

  function rescaleMedia(text, zoom) {
    return text.replace(/((?:max|min)-width\s*:\s*)([0-9]*\.?[0-9]+)px/g, function (all, head, px) {
      return head + Math.round(parseFloat(px) * zoom * 100) / 100 + "px";
    });
  }

  function sameOrigin(sheet) {
    if (!sheet.href) return true;
    // An anchor parses the address even where URL is missing.
    var a = document.createElement("a");
    a.href = sheet.href;
    return a.protocol === location.protocol && a.host === location.host;
  }

  function walk(rules, zoom) {
    for (var i = 0; i < rules.length; i++) {
      var rule = rules[i];
      if (rule.media && rule.cssRules) {
        // The text as written is kept, so each zoom scales from it.
        var written = writtenMedia ? writtenMedia.get(rule) : rule.rtWrittenMedia;
        if (written === undefined) {
          written = rule.media.mediaText;
          if (writtenMedia) writtenMedia.set(rule, written);
          else rule.rtWrittenMedia = written;
        }
        if (/(?:max|min)-width\s*:\s*[0-9.]+px/.test(written)) {
          var scaled = rescaleMedia(written, zoom);
          if (rule.media.mediaText !== scaled) rule.media.mediaText = scaled;
        }
      }
      if (rule.style && rule.style.fontSize) {
        var size = /^([0-9]*\.?[0-9]+)px$/.exec(rule.style.fontSize);
        if (size && parseFloat(size[1]) < minFontPx)
          rule.style.setProperty("font-size", minFontPx + "px", rule.style.getPropertyPriority("font-size"));
      }
      if (rule.cssRules) walk(rule.cssRules, zoom);
    }
  }

  function applyRules() {
    var sheets = document.styleSheets;
    for (var i = 0; i < sheets.length; i++) {
      if (!sameOrigin(sheets[i])) continue;
      var rules;
      try {
        rules = sheets[i].cssRules;
      } catch (e) {
        continue;
      }
      if (rules) walk(rules, current);
    }
  }

  function apply() {
    current = zoomFor(window.innerWidth);
    if (document.body) document.body.style.zoom = String(current);
    applyRules();
  }

  window.tarvelZoom = { get: function () { return current; }, auto: true };

  try {
    window.localStorage.removeItem("tarvel.plugin.zoom");
  } catch (e) {
    // Blocked storage: nothing to clean.
  }

  apply();
  window.addEventListener("resize", apply);
  document.addEventListener("DOMContentLoaded", apply);
  window.addEventListener("load", apply);
})();
