// When the service is down: the site's own page on a reload (kept by its
// service worker where the browser allows one), and a plain message when the
// first call to the service fails, with a way to try again.
import { $ } from "./ui.js";

async function keepSiteFiles() {
  if (!("serviceWorker" in navigator) || !window.isSecureContext || !/^https?:$/.test(location.protocol)) return;
  try {
    await navigator.serviceWorker.register(new URL("offline-worker.js", import.meta.url), { scope: new URL("../", import.meta.url).pathname });
    const ready = await navigator.serviceWorker.ready;
    const files = [location.href, ...performance.getEntriesByType("resource").map((e) => e.name)]
      .filter((u) => new URL(u).origin === location.origin);
    navigator.serviceWorker.addEventListener("message", (event) => {
      if (event.data && event.data.kept > 0) document.documentElement.dataset.offline = "kept";
    });
    ready.active?.postMessage({ keep: [...new Set(files.map((u) => u.split("#")[0]))] });
  } catch (error) {
    // Without a worker (a browser that refuses one) the plain message still shows.
    console.info("the site's files are not kept for offline use:", error && error.message);
  }
}

async function answers(config) {
  try {
    await fetch(`${config.serviceUrl}/rest/v1/plugins?select=id&limit=1`, { headers: { apikey: config.anonKey }, cache: "no-store" });
    return true;
  } catch {
    return false;
  }
}

/** Watches whether the service answers, saying so at the top of the page when it does not. */
export async function watchService(config) {
  keepSiteFiles();
  const banner = $("serviceDown");
  const retry = $("serviceRetry");
  retry.addEventListener("click", async () => {
    retry.disabled = true;
    if (await answers(config)) location.reload();
    else retry.disabled = false;
  });
  banner.hidden = await answers(config);
  document.documentElement.dataset.service = banner.hidden ? "up" : "down";
}
