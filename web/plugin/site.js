// Where the website and the payment provider live. A build or a test sets
// `window.tarvelSite` before the modules run. Unless told otherwise, the
// website is the one the service serves at its own address, so the plug-in's
// Account, Plugins and Pricing tabs open a page that exists.
import { siteConfig } from "../site/config.js";

const defaults = {
  webAddress: () => siteConfig().serviceUrl + "/",
  paymentDomain: () => "checkout.payments.invalid",
};

export function siteSetting(name) {
  const overrides = window.tarvelSite;
  if (overrides && typeof overrides[name] === "string" && overrides[name] !== "") return overrides[name];
  return defaults[name]();
}

/** The website's address with a fragment, e.g. webPage("pricing"). */
export function webPage(fragment) {
  return siteSetting("webAddress").replace(/\/+$/, "") + "/#" + fragment;
}
