// Where the website and the payment provider live. The defaults name no real
// place; a build or a test sets `window.tarvelSite` before the modules run.
const defaults = {
  webAddress: "https://tarvel.invalid",
  paymentDomain: "checkout.payments.invalid",
};

export function siteSetting(name) {
  const overrides = window.tarvelSite;
  if (overrides && typeof overrides[name] === "string" && overrides[name] !== "") return overrides[name];
  return defaults[name];
}

/** The website's address with a fragment, e.g. webPage("pricing"). */
export function webPage(fragment) {
  return siteSetting("webAddress").replace(/\/+$/, "") + "/#" + fragment;
}
