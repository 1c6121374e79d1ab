// Signing in, creating an account, resetting a password, signing out of this
// device only, and the Account pane of a signed-in producer with its plan.
import { $, showError, openDialog, closeDialog, problemText, dateText } from "./ui.js";
import { wirePlans } from "./plans.js";

const MODES = {
  signin: { title: "Sign in", dialogTitle: "Sign in to Tarvel", button: "Sign in", busy: "Signing in…", password: "current-password" },
  signup: { title: "Create an account", dialogTitle: "Create a Tarvel account", button: "Create account", busy: "Creating your account…", password: "new-password" },
  reset: { title: "Reset your password", dialogTitle: "Reset your password", button: "Send the reset link", busy: "Asking for a link…", password: null },
};

const LINKS = {
  signin: [["signup", "Create an account"], ["reset", "Forgot your password?"]],
  signup: [["signin", "I have an account: sign in"]],
  reset: [["signin", "Back to sign-in"]],
};

function authProblem(error, mode) {
  switch (error.code) {
  case "invalid_credentials": return "That e-mail and password do not match an account.";
  case "user_already_exists": return "An account with that e-mail already exists. Sign in, or reset its password.";
  case "weak_password": return "Choose a password of at least 6 characters.";
  case "validation_failed": return mode === "signin" ? "Enter your e-mail and password." : "That does not look like an e-mail address.";
  default: return problemText(error, "That did not work. Try again.");
  }
}

function isLocalService(serviceUrl) {
  try {
    return ["127.0.0.1", "localhost", "[::1]"].includes(new URL(serviceUrl).hostname);
  } catch {
    return false;
  }
}

function setMode(form, mode) {
  const m = MODES[mode];
  form.dataset.mode = mode;
  const inDialog = !!form.closest("dialog");
  form.querySelector("[data-title]").textContent = inDialog ? m.dialogTitle : m.title;
  form.querySelector("button[type=submit]").textContent = m.button;
  const passwordField = form.querySelector("[data-password-field]");
  passwordField.hidden = !m.password;
  form.elements.password.required = !!m.password;
  if (m.password) form.elements.password.autocomplete = m.password;
  const links = form.querySelector(".sign-in-links");
  links.replaceChildren(...LINKS[mode].map(([to, text]) => {
    const button = document.createElement("button");
    button.type = "button";
    button.className = "link";
    button.dataset.toMode = to;
    button.textContent = text;
    return button;
  }));
  showError(form.querySelector("[data-sign-in-error]"), "");
}

export function wireAccount(client, config, session, { onSignedIn }) {
  const root = document.documentElement;
  const signInDialog = $("signInDialog");
  const accountDialog = $("accountDialog");
  const localService = isLocalService(config.serviceUrl);

  const plans = wirePlans(client, session);

  const show = (current) => {
    const changed = (session.current?.user?.id || null) !== (current?.user?.id || null);
    session.current = current;
    const user = current?.user;
    const email = user?.email || "";
    root.dataset.signedIn = current ? "true" : "false";
    $("btnAccount").textContent = current ? email : "Sign in";
    $("btnAccount").title = current ? "Signed in as " + email : "Sign in to build and keep chains";
    $("accountDialogEmail").textContent = email;
    $("accountEmail").textContent = email;
    $("accountSince").textContent = user ? dateText(user.created_at) : "";
    $("accountSignedIn").hidden = !current;
    $("accountSignIn").hidden = !!current;
    if (!current) $("accountRecovery").hidden = true;
    // The account button's width changed: the tab strip may fit differently.
    if (typeof window.navOverflow === "function") window.navOverflow();
    if (changed) plans.refresh();
    if (current) {
      closeDialog(signInDialog);
      onSignedIn(current);
    } else {
      closeDialog(accountDialog);
    }
  };

  // "#signup" (Pricing's buttons) opens the Account pane ready to make an account.
  const offerSignUp = () => {
    if (session.current) return;
    const form = $("accountSignIn");
    setMode(form, "signup");
    form.elements.email.focus();
  };
  window.addEventListener("tarvel:route", (event) => { if (event.detail === "signup") offerSignUp(); });
  if (document.documentElement.dataset.route === "signup") setTimeout(offerSignUp, 0);

  // A reset link that had expired comes back with the reason in the fragment.
  const callback = new URLSearchParams((location.hash || "").replace(/^#/, ""));
  if (callback.get("error_description")) {
    const form = $("accountSignIn");
    setTimeout(() => {
      setMode(form, "reset");
      showError(form.querySelector("[data-sign-in-error]"), callback.get("error_description"));
      history.replaceState(history.state, "", "#account");
    }, 0);
  }

  $("btnAccount").addEventListener("click", () => openDialog(session.current ? accountDialog : signInDialog));
  for (const link of document.querySelectorAll("[data-close-link]")) {
    link.addEventListener("click", () => closeDialog(link.closest("dialog")));
  }

  for (const form of document.querySelectorAll("form[data-sign-in]")) {
    const error = form.querySelector("[data-sign-in-error]");
    const note = form.querySelector("[data-sign-in-note]");
    const button = form.querySelector("button[type=submit]");
    setMode(form, form.dataset.mode || "signin");
    form.addEventListener("click", (event) => {
      const to = event.target.closest("[data-to-mode]");
      if (!to) return;
      setMode(form, to.dataset.toMode);
      showError(note, "");
      form.elements.email.focus();
    });
    form.addEventListener("submit", async (event) => {
      event.preventDefault();
      const mode = form.dataset.mode;
      const email = form.elements.email.value.trim();
      const password = form.elements.password.value;
      showError(error, "");
      showError(note, "");
      button.disabled = true;
      button.textContent = MODES[mode].busy;
      try {
        if (mode === "reset") {
          // The website's own address: the link signs in here and asks for a new password.
          const { error: failed } = await client.auth.resetPasswordForEmail(email, { redirectTo: location.origin + location.pathname });
          if (failed) showError(error, authProblem(failed, mode));
          else showError(note, "If an account has that address, a reset link is on its way."
            + (localService ? " This local Tarvel service sends no e-mail: it writes the link to its console, in the terminal where it runs. Open the link in a web browser." : ""));
        } else {
          const call = mode === "signup" ? client.auth.signUp({ email, password }) : client.auth.signInWithPassword({ email, password });
          const { data, error: failed } = await call;
          if (failed) showError(error, authProblem(failed, mode));
          else if (!data.session) showError(note, "Your account is made. Confirm it from the e-mail we sent, then sign in.");
          else {
            form.elements.password.value = "";
            setMode(form, "signin");
            show(data.session);
          }
        }
      } catch (thrown) {
        showError(error, problemText(thrown, "That did not work. Try again."));
        console.warn("sign-in failed", thrown);
      } finally {
        button.disabled = false;
        button.textContent = MODES[form.dataset.mode].button;
      }
    });
  }

  const passwordForm = $("passwordForm");
  passwordForm.addEventListener("submit", async (event) => {
    event.preventDefault();
    const error = passwordForm.querySelector("[data-password-error]");
    const note = passwordForm.querySelector("[data-password-note]");
    const button = passwordForm.querySelector("button[type=submit]");
    showError(error, "");
    showError(note, "");
    button.disabled = true;
    try {
      const { error: failed } = await client.auth.updateUser({ password: passwordForm.elements.password.value });
      if (failed) showError(error, authProblem(failed, "signup"));
      else {
        passwordForm.elements.password.value = "";
        $("accountRecovery").hidden = true;
        showError(note, "Your password is changed. Your other devices are signed out.");
      }
    } catch (thrown) {
      showError(error, problemText(thrown, "The password could not be changed. Try again."));
    } finally {
      button.disabled = false;
    }
  });

  for (const button of document.querySelectorAll("[data-action=sign-out]")) {
    button.addEventListener("click", async () => {
      button.disabled = true;
      try {
        // This device only: the plug-in keeps its own sign-in.
        await client.auth.signOut({ scope: "local" });
      } finally {
        button.disabled = false;
        show(null);
      }
    });
  }

  client.auth.onAuthStateChange((event, current) => {
    // Called inside the client's lock: only redraw here, never call the client back.
    setTimeout(() => {
      show(current);
      if (event === "PASSWORD_RECOVERY") {
        $("accountRecovery").hidden = false;
        if (typeof window.showPane === "function") window.showPane("paneAccount");
        passwordForm.elements.password.focus();
      }
    }, 0);
  });
  return { show, refreshUsage: plans.refresh };
}
