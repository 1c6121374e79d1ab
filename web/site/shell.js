// The website's shell: panes and tabs, routing by the fragment, the tab strip's
// overflow menu, the colour theme and the signal-flow drawing. A plain script
// (not a module), so the page functions exist before any module runs and
// navigation works even where modules fail to load.
(function () {
  "use strict";

  var root = document.documentElement;
  var ROUTES = {
    home: "paneHome",
    studio: "paneStudio",
    library: "paneLibrary",
    plugins: "panePlugins",
    pricing: "panePricing",
    account: "paneAccount",
    signup: "paneAccount",
  };

  function safeGet(key) {
    try { return window.localStorage.getItem(key); } catch (e) { return null; }
  }
  function safeSet(key, value) {
    try { window.localStorage.setItem(key, value); } catch (e) { /* storage blocked: defaults apply */ }
  }

  function fragmentOf(id) {
    for (var name in ROUTES) if (ROUTES[name] === id) return name;
    return id.replace(/^pane/, "").toLowerCase();
  }

  function tabs() {
    var nav = document.getElementById("navTabs");
    return nav ? Array.prototype.slice.call(nav.querySelectorAll("[data-pane]")) : [];
  }

  /** Shows one pane, lights its tab and keeps the fragment in step. */
  function showPane(id, keepAddress) {
    var target = document.getElementById(id);
    if (!target || !target.classList.contains("pane")) return false;
    var panes = document.querySelectorAll(".pane");
    for (var i = 0; i < panes.length; ++i) {
      if (panes[i] !== target) panes[i].classList.remove("active");
    }
    if (!target.classList.contains("active")) target.classList.add("active");
    tabs().forEach(function (tab) {
      var on = tab.getAttribute("data-pane") === id;
      tab.classList.toggle("active", on);
      tab.setAttribute("aria-selected", on ? "true" : "false");
    });
    var wanted = "#" + fragmentOf(id);
    if (!keepAddress && window.location.hash !== wanted) {
      try { window.history.replaceState(null, "", wanted); } catch (e) { window.location.hash = wanted; }
    }
    window.scrollTo(0, 0);
    navOverflow();
    return true;
  }

  // A sign-in link (a password reset) arrives with tokens in the fragment; the
  // sign-in client reads them from the address, so the address stays as it is.
  function isSignInCallback() {
    return /(^#|&)(access_token|error_description)=/.test(window.location.hash || "");
  }

  function route() {
    if (isSignInCallback()) {
      showPane("paneAccount", true);
      return;
    }
    var name = (window.location.hash || "").replace(/^#/, "").split(/[/?]/)[0].toLowerCase();
    var id = ROUTES[name] || (document.getElementById(name) && name) || "paneHome";
    if (!showPane(id)) showPane("paneHome");
    // Routes that ask a pane for more than showing itself ("#signup") are told to the site's modules.
    root.setAttribute("data-route", name);
    window.dispatchEvent(new CustomEvent("tarvel:route", { detail: name }));
  }

  /** Moves the tabs that do not fit into the "More" menu; hidden tabs stay out of both. */
  function navOverflow() {
    var nav = document.getElementById("navTabs");
    var more = document.getElementById("navMore");
    var menu = document.getElementById("navMoreMenu");
    if (!nav || !more || !menu) return;
    var all = tabs().filter(function (tab) { return tab.id !== "navMoreButton"; });
    // A menu someone has open stays open, and its items stay the same elements
    // while the same tabs overflow: the strip is measured again often.
    var wasOpen = !menu.hidden;
    var before = Array.prototype.map.call(menu.childNodes, function (item) { return item.textContent; }).join("\n");
    all.forEach(function (tab) { tab.classList.remove("tab-overflow"); });
    more.hidden = true;
    var shown = all.filter(function (tab) { return tab.offsetParent !== null && getComputedStyle(tab).display !== "none"; });
    if (nav.scrollWidth <= nav.clientWidth + 1) {
      menu.hidden = true;
      menu.textContent = "";
      return;
    }

    more.hidden = false;
    // Drop tabs from the end (never the active one) until the strip fits.
    for (var i = shown.length - 1; i >= 0 && nav.scrollWidth > nav.clientWidth + 1; --i) {
      if (shown[i].classList.contains("active")) continue;
      shown[i].classList.add("tab-overflow");
    }
    var overflow = shown.filter(function (tab) { return tab.classList.contains("tab-overflow"); });
    menu.hidden = !wasOpen;
    if (overflow.length && overflow.map(function (tab) { return tab.textContent; }).join("\n") === before) return;
    menu.textContent = "";
    overflow.forEach(function (tab) {
      var item = document.createElement("button");
      item.type = "button";
      item.className = "tab-more-item";
      item.setAttribute("role", "menuitem");
      item.textContent = tab.textContent;
      item.addEventListener("click", function () {
        menu.hidden = true;
        tab.click();
      });
      menu.appendChild(item);
    });
    if (!menu.childNodes.length) {
      more.hidden = true;
      menu.hidden = true;
    }
  }

  /** The site's own theme: dark unless light is asked for. */
  function applyTheme(light) {
    var theme = light ? "light" : "dark";
    root.setAttribute("data-theme", theme);
    safeSet("tarvel_theme", theme);
    var button = document.getElementById("btnTheme");
    if (button && !root.classList.contains("rt-plugin")) {
      var label = light ? "Switch to the dark theme" : "Switch to the light theme";
      button.setAttribute("aria-label", label);
      button.title = label;
    }
  }

  /** The demonstration chain runs across, or top to bottom when "tarvel_flow" is "down". */
  function applyFlow() {
    var down = safeGet("tarvel_flow") === "down";
    var flow = document.getElementById("flowDemo");
    var toggle = document.getElementById("flowToggle");
    if (flow) flow.classList.toggle("flow-down", down);
    if (toggle) toggle.textContent = down ? "Draw it left to right" : "Draw it top to bottom";
  }

  window.showPane = showPane;
  window.navOverflow = navOverflow;
  window.applyTheme = applyTheme;

  function wire() {
    tabs().forEach(function (tab) {
      if (tab.id === "navMoreButton") return;
      tab.addEventListener("click", function () { showPane(tab.getAttribute("data-pane")); });
    });
    var moreButton = document.getElementById("navMoreButton");
    var menu = document.getElementById("navMoreMenu");
    if (moreButton && menu) {
      moreButton.addEventListener("click", function (event) {
        event.stopPropagation();
        menu.hidden = !menu.hidden;
        moreButton.setAttribute("aria-expanded", menu.hidden ? "false" : "true");
      });
      document.addEventListener("click", function () { menu.hidden = true; });
    }
    var theme = document.getElementById("btnTheme");
    if (theme) {
      theme.addEventListener("click", function () {
        applyTheme(root.getAttribute("data-theme") !== "light");
      });
    }
    var toggle = document.getElementById("flowToggle");
    if (toggle) {
      toggle.addEventListener("click", function () {
        safeSet("tarvel_flow", safeGet("tarvel_flow") === "down" ? "across" : "down");
        applyFlow();
      });
    }
    Array.prototype.forEach.call(document.querySelectorAll("dialog [data-close]"), function (button) {
      button.addEventListener("click", function () {
        var dialog = button.closest("dialog");
        if (dialog && dialog.close) dialog.close();
      });
    });

    applyTheme(safeGet("tarvel_theme") === "light" && !root.classList.contains("rt-plugin"));
    applyFlow();
    window.addEventListener("hashchange", route);
    window.addEventListener("resize", navOverflow);
    route();
  }

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", wire);
  else wire();
})();
