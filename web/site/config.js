// The website's settings. A page that embeds the site (or a test) may set
// window.tarvelSite before the site's module runs to override any of them.
export const DEFAULTS = Object.freeze({
  // The backend's address and its public (anonymous) key; the local stand-in
  // service listens here by default.
  serviceUrl: "http://127.0.0.1:47870",
  anonKey: "tarvel-local-anon-key",
  // Site settings the plug-in's pages read: who sees a rack slot's controls
  // ("owners", "everyone" or "nobody") and whether the MIDI tab may show.
  siteSettings: Object.freeze({ rackControls: "owners", midiTab: false }),
});

export const SITE_SETTINGS_KEY = "tarvel.siteSettings";

// The service marks the website it serves itself, which then talks to it.
function servedByService() {
  const mark = document.querySelector('meta[name="tarvel-service"]');
  return mark && mark.getAttribute("content") === "self" ? window.location.origin : null;
}

export function siteConfig() {
  const given = (typeof window.tarvelSite === "object" && window.tarvelSite) || {};
  const text = (value, fallback) => (typeof value === "string" && value.trim() ? value.trim() : fallback);
  return {
    serviceUrl: text(given.serviceUrl, servedByService() || DEFAULTS.serviceUrl).replace(/\/+$/, ""),
    anonKey: text(given.anonKey, DEFAULTS.anonKey),
    siteSettings: { ...DEFAULTS.siteSettings, ...(given.siteSettings || {}) },
    // Only what the embedding page gave: it wins over the service's live copy.
    givenSiteSettings: { ...(given.siteSettings || {}) },
  };
}
