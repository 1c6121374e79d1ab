// Serves the plug-in's page scripts on 127.0.0.1 with a small stand-in for the
// website's page, the way the plug-in build stages them: web/ as it is, the
// head block placed at the top of the page's head, and the backend client
// library bundled into plugin/vendor/supabase.js.
import http from "node:http";
import fs from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { build } from "esbuild";
import { repoRoot } from "./support.mjs";

const webRoot = path.join(repoRoot, "web");
const fixtureRoot = path.join(repoRoot, "tests/web/fixtures");
const types = { ".html": "text/html", ".js": "text/javascript", ".mjs": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml", ".json": "application/json" };

let bundled;

/** The published client library as one browser module, built once per run. */
export function clientBundle() {
  bundled ??= (async () => {
    const dir = await fs.mkdtemp(path.join(os.tmpdir(), "tarvel-vendor-"));
    const outfile = path.join(dir, "supabase.js");
    await build({
      // By package name: the library's own export map picks its browser module.
      entryPoints: ["@supabase/supabase-js"], absWorkingDir: repoRoot,
      bundle: true, format: "esm", platform: "browser", target: "es2020", outfile, logLevel: "silent",
    });
    return fs.readFile(outfile, "utf8");
  })();
  return bundled;
}

/** The head block at the page's placeholder, or right after its head tag as the plug-in build puts it. */
export async function withHead(html) {
  const head = await fs.readFile(path.join(webRoot, "plugin/head.html"), "utf8");
  if (html.includes("<!--tarvel:head-->")) return html.replace("<!--tarvel:head-->", head);
  return html.replace(/<head(\s[^>]*)?>/i, (tag) => `${tag}\n${head}`);
}

async function fileFor(pathname, index) {
  if (pathname === "/" || pathname === "/index.html")
    return { body: await withHead(await fs.readFile(index, "utf8")), type: types[".html"] };
  if (pathname === "/plugin/vendor/supabase.js") return { body: await clientBundle(), type: types[".js"] };
  const [root, rest] = pathname.startsWith("/fixtures/") ? [fixtureRoot, pathname.slice(10)] : [webRoot, pathname.slice(1)];
  const file = path.resolve(root, decodeURIComponent(rest));
  if (!file.startsWith(root + path.sep)) return null;
  try {
    let body = await fs.readFile(file);
    if (file.endsWith(".html")) body = await withHead(body.toString("utf8"));
    return { body, type: types[path.extname(file)] ?? "application/octet-stream" };
  } catch {
    return null;
  }
}

/** index: the page served at "/"; by default a small stand-in for the website's page. */
export async function startSite({ index = path.join(fixtureRoot, "site.html") } = {}) {
  const server = http.createServer(async (request, response) => {
    const found = await fileFor(new URL(request.url, "http://x").pathname, index);
    if (found === null) {
      response.writeHead(404, { "content-type": "text/plain" });
      response.end("not found");
      return;
    }
    response.writeHead(200, { "content-type": found.type, "cache-control": "no-store" });
    response.end(found.body);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => new Promise((resolve) => server.close(resolve)) };
}
