'use strict';
// The website itself, served at the service's own address, so the local
// stand-in has a site to sign up on, reset a password on, and for the plug-in
// to send the producer to. Only the website's files: index.html, site/, Media/,
// and the backend's client library, bundled from node_modules on first use.

const fs = require('node:fs/promises');
const path = require('node:path');
const { sendJson } = require('./http');

const WEB_ROOT = path.resolve(__dirname, '..', '..', 'web');
const REPO_ROOT = path.resolve(__dirname, '..', '..');
const CLIENT_PATH = '/plugin/vendor/supabase.js';
const WORKER_PATH = '/site/offline-worker.js';
const SERVED = /^\/(?:index\.html|site\/[A-Za-z0-9_.-]+\.(?:js|css)|Media\/[A-Za-z0-9_.-]+\.svg)$/;
const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8', '.svg': 'image/svg+xml' };

let clientBundle = null;

// esbuild comes with the development packages; without it the site says so.
function bundleClient() {
    clientBundle ??= (async () => {
        const { build } = require('esbuild');
        const out = await build({
            stdin: { contents: 'export * from "@supabase/supabase-js";', resolveDir: REPO_ROOT, loader: 'js' },
            bundle: true, format: 'esm', platform: 'browser', target: 'es2020', minify: true, write: false, logLevel: 'silent',
        });
        return Buffer.from(out.outputFiles[0].contents);
    })().catch((err) => {
        clientBundle = null;
        throw err;
    });
    return clientBundle;
}

function isSitePath(pathname) {
    return pathname === '/' || pathname === CLIENT_PATH || SERVED.test(pathname);
}

async function serveSite(req, res, url) {
    if (req.method !== 'GET' && req.method !== 'HEAD') return sendJson(res, 405, { error: 'Method not allowed', message: 'The website is read with GET.' });
    const pathname = url.pathname === '/' ? '/index.html' : url.pathname;
    let body;
    let type;
    try {
        if (pathname === CLIENT_PATH) {
            body = await bundleClient();
            type = TYPES['.js'];
        } else {
            body = await fs.readFile(path.join(WEB_ROOT, pathname));
            type = TYPES[path.extname(pathname)];
            // The page then talks to the service that served it, whatever its port.
            if (pathname === '/index.html') body = Buffer.from(body.toString('utf8').replace(/<head>/i, '<head>\n<meta name="tarvel-service" content="self">'));
        }
    } catch (err) {
        if (err.code === 'ENOENT') return sendJson(res, 404, { error: 'Not found', message: `${url.pathname} is not part of the website.` });
        return sendJson(res, 503, { error: 'Website unavailable', message: 'The website\'s files could not be prepared; run "npm ci" in the source folder.' });
    }
    const headers = {
        'Content-Type': type,
        'Content-Length': body.length,
        'Cache-Control': 'no-cache',
        'X-Content-Type-Options': 'nosniff',
        'Referrer-Policy': 'no-referrer',
    };
    // The site's service worker keeps the whole site (scope "/") for a reload while the service is down.
    if (pathname === WORKER_PATH) headers['Service-Worker-Allowed'] = '/';
    res.writeHead(200, headers);
    res.end(req.method === 'HEAD' ? undefined : body);
}

module.exports = { isSitePath, serveSite };
