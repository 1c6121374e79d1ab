// Fills for older web views. Plain old syntax on purpose: it must run where
// modules and newer syntax do not. Each fill applies only when the feature is
// missing, and its name goes into window.tarvelCompat.
(function () {
  "use strict";
  var filled = window.tarvelCompat instanceof Array ? window.tarvelCompat : [];
  window.tarvelCompat = filled;

  function note(name) {
    if (filled.indexOf(name) < 0) filled.push(name);
  }

  // replaceChildren
  function replaceChildren() {
    while (this.firstChild) this.removeChild(this.firstChild);
    for (var i = 0; i < arguments.length; i++) {
      var child = arguments[i];
      this.appendChild(typeof child === "string" ? document.createTextNode(child) : child);
    }
  }
  var owners = [window.Element, window.Document, window.DocumentFragment];
  for (var o = 0; o < owners.length; o++) {
    var owner = owners[o];
    if (owner && owner.prototype && typeof owner.prototype.replaceChildren !== "function") {
      owner.prototype.replaceChildren = replaceChildren;
      note("replaceChildren");
    }
  }

  // dialog
  if (typeof window.HTMLDialogElement !== "undefined") return;
  note("dialog");
  document.documentElement.className += (document.documentElement.className ? " " : "") + "rt-no-dialog";

  var modals = [];

  function fire(target, type, cancelable) {
    var event;
    try {
      event = new Event(type, { cancelable: !!cancelable });
    } catch (e) {
      event = document.createEvent("Event");
      event.initEvent(type, false, !!cancelable);
    }
    return target.dispatchEvent(event);
  }

  function removeModal(dialog) {
    var at = modals.indexOf(dialog);
    if (at >= 0) modals.splice(at, 1);
    dialog.classList.remove("rt-dialog-modal");
    if (dialog.rtBackdrop && dialog.rtBackdrop.parentNode) dialog.rtBackdrop.parentNode.removeChild(dialog.rtBackdrop);
    dialog.rtBackdrop = null;
  }

  function upgrade(dialog) {
    if (dialog.rtDialogFilled) return dialog;
    dialog.rtDialogFilled = true;
    dialog.returnValue = "";
    Object.defineProperty(dialog, "open", {
      configurable: true,
      get: function () { return this.hasAttribute("open"); },
      set: function (on) {
        if (on) this.setAttribute("open", "");
        else this.removeAttribute("open");
      }
    });
    dialog.show = function () {
      if (this.hasAttribute("open")) return;
      this.returnValue = "";
      this.setAttribute("open", "");
    };
    dialog.showModal = function () {
      if (this.hasAttribute("open")) return;
      this.returnValue = "";
      this.setAttribute("open", "");
      this.classList.add("rt-dialog-modal");
      var backdrop = document.createElement("div");
      backdrop.className = "rt-dialog-backdrop";
      if (this.parentNode) this.parentNode.insertBefore(backdrop, this);
      this.rtBackdrop = backdrop;
      modals.push(this);
    };
    dialog.close = function (value) {
      if (!this.hasAttribute("open")) return;
      this.removeAttribute("open");
      removeModal(this);
      if (value !== undefined) this.returnValue = String(value);
      fire(this, "close", false);
    };
    return dialog;
  }

  function upgradeWithin(node) {
    if (!node || node.nodeType !== 1) return;
    if (node.tagName === "DIALOG") upgrade(node);
    var found = node.getElementsByTagName("dialog");
    for (var i = 0; i < found.length; i++) upgrade(found[i]);
  }

  // Dialogs made by script are filled before anyone can call them.
  var create = document.createElement;
  document.createElement = function (tag) {
    var element = create.apply(document, arguments);
    if (typeof tag === "string" && tag.toLowerCase() === "dialog") upgrade(element);
    return element;
  };

  function start() {
    upgradeWithin(document.documentElement);
    if (typeof MutationObserver === "undefined") return;
    new MutationObserver(function (records) {
      for (var r = 0; r < records.length; r++) {
        var added = records[r].addedNodes;
        for (var a = 0; a < added.length; a++) upgradeWithin(added[a]);
      }
    }).observe(document.documentElement, { childList: true, subtree: true });
  }
  start();

  function closest(node, test) {
    while (node && node.nodeType === 1) {
      if (test(node)) return node;
      node = node.parentNode;
    }
    return null;
  }

  function isDialogForm(node) {
    return node.tagName === "FORM" && String(node.getAttribute("method") || "").toLowerCase() === "dialog";
  }

  // The button last clicked inside a dialog form gives the dialog its value.
  document.addEventListener("click", function (event) {
    var button = closest(event.target, function (n) { return n.tagName === "BUTTON" || n.tagName === "INPUT"; });
    if (!button) return;
    var form = closest(button, isDialogForm);
    if (form) form.rtLastValue = button.value !== undefined ? button.value : "";
  }, true);

  document.addEventListener("submit", function (event) {
    var form = event.target;
    if (!form || !isDialogForm(form)) return;
    var dialog = closest(form, function (n) { return n.tagName === "DIALOG"; });
    if (!dialog) return;
    event.preventDefault();
    upgrade(dialog).close(form.rtLastValue !== undefined ? form.rtLastValue : undefined);
    form.rtLastValue = undefined;
  }, true);

  document.addEventListener("keydown", function (event) {
    if (event.key !== "Escape" && event.key !== "Esc") return;
    for (var i = modals.length - 1; i >= 0; i--) {
      var dialog = modals[i];
      if (!dialog.hasAttribute("open")) {
        removeModal(dialog);
        continue;
      }
      if (fire(dialog, "cancel", true)) dialog.close();
      event.preventDefault();
      return;
    }
  }, true);
})();
