// The website's backend client: the published library as it is. The plug-in
// page uses plugin/supabase-plugin.js instead, which keeps the sign-in in the
// plug-in's secure store and points e-mail links back to the website.
export { createClient } from "../plugin/vendor/supabase.js";
