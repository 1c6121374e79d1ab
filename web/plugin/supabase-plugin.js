// The backend client library as the plug-in page uses it: the sign-in lives
// in the Keychain rather than in the web view's storage, which the host may
// clear, and sign-in problems reach the diagnostics log.
import { createClient as createLibraryClient } from "./vendor/supabase.js";
import { tarvelNative } from "../bridge.js";
import { siteSetting } from "./site.js";

export * from "./vendor/supabase.js";

function log(kind, message) {
  try {
    if (typeof window.tarvelLog === "function") window.tarvelLog(kind, message);
  } catch (_) {
    // The log is only a help; it never stops a sign-in.
  }
}

// Never throws: the library treats a throwing storage as a broken session.
const keychainStorage = {
  async getItem(key) {
    try {
      return await tarvelNative.storage.getItem(key);
    } catch (error) {
      log("storage read failed", String(error && error.message || error));
      return null;
    }
  },
  async setItem(key, value) {
    try {
      if ((await tarvelNative.storage.setItem(key, value)) === false) log("storage", "could not save " + key);
    } catch (error) {
      log("storage write failed", String(error && error.message || error));
    }
  },
  async removeItem(key) {
    try {
      await tarvelNative.storage.removeItem(key);
    } catch (error) {
      log("storage remove failed", String(error && error.message || error));
    }
  },
};

function errorText(error) {
  if (error && typeof error.message === "string" && error.message !== "") return error.message;
  try {
    return JSON.stringify(error);
  } catch (_) {
    return String(error);
  }
}

// Links in e-mails lead to the website, never back into the plug-in window.
function withRedirect(method, args) {
  const address = siteSetting("webAddress");
  const copy = [...args];
  if (method === "resetPasswordForEmail") {
    copy[1] = { ...(copy[1] || {}), redirectTo: address };
  } else if (method === "signUp" || method === "signInWithOtp") {
    const credentials = copy[0] || {};
    copy[0] = { ...credentials, options: { ...(credentials.options || {}), emailRedirectTo: address } };
  }
  return copy;
}

const signInMethods = ["signInWithPassword", "signUp", "signInWithOtp", "verifyOtp", "resetPasswordForEmail"];

export function createClient(url, key, options = {}) {
  const client = createLibraryClient(url, key, {
    ...options,
    auth: {
      ...(options.auth || {}),
      storage: keychainStorage,
      persistSession: true,
      autoRefreshToken: true,
      detectSessionInUrl: false,
    },
  });

  const auth = client.auth;
  for (const method of signInMethods) {
    const original = auth[method];
    if (typeof original !== "function") continue;
    auth[method] = async (...args) => {
      try {
        const result = await original.apply(auth, withRedirect(method, args));
        if (result && result.error) log("sign-in (" + method + ")", errorText(result.error));
        return result;
      } catch (error) {
        log("sign-in (" + method + ") threw", String(error && error.stack || error));
        throw error;
      }
    };
  }

  if (window.tarvelSupabase === undefined) {
    window.tarvelSupabase = client;
    window.dispatchEvent(new CustomEvent("tarvel:supabase", { detail: client }));
  }
  return client;
}
