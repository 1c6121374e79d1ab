// The website's service worker: keeps the site's own files, so that a reload
// while the service is down still shows the site (with its own message) rather
// than the browser's error page. Always asks the network first; the kept copy
// is used only when the network fails. Calls to the service are never kept.
const CACHE = "tarvel-site-1";
const SITE = /^\/(?:|index\.html|site\/[A-Za-z0-9_.-]+\.(?:js|css)|Media\/[A-Za-z0-9_.-]+\.svg|plugin\/vendor\/supabase\.js)$/;

const keyOf = (url) => {
  const u = new URL(url, self.location.href);
  return u.origin + (u.pathname === "/index.html" ? "/" : u.pathname);
};

self.addEventListener("install", () => self.skipWaiting());
self.addEventListener("activate", (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) if (name !== CACHE) await caches.delete(name);
    await self.clients.claim();
  })());
});

async function fromNetworkFirst(request, key) {
  const cache = await caches.open(CACHE);
  try {
    const response = await fetch(request);
    if (response.ok && response.type === "basic") await cache.put(key, response.clone());
    return response;
  } catch (error) {
    const kept = await cache.match(key);
    if (kept) return kept;
    throw error;
  }
}

self.addEventListener("fetch", (event) => {
  const url = new URL(event.request.url);
  if (event.request.method !== "GET" || url.origin !== self.location.origin || !SITE.test(url.pathname)) return;
  event.respondWith(fromNetworkFirst(event.request, keyOf(url)));
});

// The page names the files it loaded before this worker took over; they are kept now.
self.addEventListener("message", (event) => {
  const files = Array.isArray(event.data?.keep) ? event.data.keep.filter((u) => SITE.test(new URL(u, self.location.href).pathname)) : [];
  event.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    await Promise.all(files.map(async (file) => {
      const response = await fetch(file, { cache: "no-cache" });
      if (response.ok) await cache.put(keyOf(file), response);
    }));
    event.source?.postMessage({ kept: files.length });
  })().catch(() => event.source?.postMessage({ kept: 0 })));
});
