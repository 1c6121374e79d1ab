// Who is signed in, and whether that account is an owner of the service. The
// backend client is waited for (20 tries, a second apart), the signed-in user
// followed, and "whoami" asked again whenever the user changes; the same user
// announced again is ignored. Page thread.
import { rackPlan } from "./rack-apply.js";
import { log, describe } from "./rack-state.js";

const listeners = [];
// owner: true or false once known (nobody signed out is no owner), null until "whoami" answers.
let current = { user: null, owner: null };
let watching = false;

function tell() {
  for (const fn of listeners) fn(current);
}

async function ask(user) {
  let owner = null;
  try {
    const answer = await rackPlan({ action: "whoami" });
    owner = Boolean(answer && answer.owner);
  } catch (error) {
    log("whoami", describe(error));
  }
  // An answer for someone who has signed out meanwhile is of no use.
  if (current.user !== user) return;
  current = { user, owner };
  tell();
}

function follow(client) {
  client.auth.onAuthStateChange((_, session) => {
    const user = session && session.user ? session.user.id : null;
    if (user === current.user) return;
    current = { user, owner: user ? null : false };
    tell();
    if (user) ask(user);
  });
}

function watch() {
  if (watching) return;
  watching = true;
  let tries = 0;
  const tryOnce = () => {
    if (window.tarvelSupabase) follow(window.tarvelSupabase);
    else if (++tries < 20) setTimeout(tryOnce, 1000);
  };
  tryOnce();
}

/** Calls fn({ user, owner }) now and on every change; owner is null while "whoami" has not answered. */
export function watchAccount(fn) {
  listeners.push(fn);
  fn(current);
  watch();
}

/** Asks "whoami" again for the signed-in user (nothing when nobody is signed in). */
export function askOwnerAgain() {
  if (current.user) ask(current.user);
}
