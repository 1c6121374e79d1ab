'use strict';
// The HTTP front: checks every request's Host, Origin and apikey, answers
// CORS preflights (the page lives on another loopback origin), then routes.

const http = require('node:http');
const { sendJson, isLoopbackOrigin } = require('./http');
const { Auth } = require('./auth');
const { handleRest } = require('./rest');
const { handleFunctions } = require('./functions');
const { sameText } = require('./tokens');
const { isSitePath, serveSite } = require('./site');
const { Planner } = require('./planner');

const ALLOWED_METHODS = 'GET, HEAD, POST, PUT, DELETE, OPTIONS';
const EXPOSED_HEADERS = 'Content-Range, Content-Type, X-Supabase-Api-Version';
// Header names only, so a token never reaches the log through them.
const HEADER_NAME = /^[A-Za-z0-9-]+$/;

// A rebinding attack arrives with a foreign host name; only our own address passes.
function hostAllowed(hostHeader, port) {
    return hostHeader === `127.0.0.1:${port}` || hostHeader === `localhost:${port}`;
}

function corsHeaders(origin, req) {
    if (!origin) return {};
    const headers = { 'Access-Control-Allow-Origin': origin, Vary: 'Origin', 'Access-Control-Expose-Headers': EXPOSED_HEADERS };
    if (req.method === 'OPTIONS') {
        const asked = String(req.headers['access-control-request-headers'] || '')
            .split(',').map((h) => h.trim()).filter((h) => HEADER_NAME.test(h));
        headers['Access-Control-Allow-Methods'] = ALLOWED_METHODS;
        headers['Access-Control-Allow-Headers'] = asked.length ? asked.join(', ') : 'authorization, apikey, content-type, x-client-info';
        headers['Access-Control-Max-Age'] = '600';
    }
    return headers;
}

// Whatever the API family, an answer whose "error", "message" and "msg" all say it.
function unavailableBody() {
    const text = 'The service\'s database cannot be reached just now; nothing was changed. Try again in a moment.';
    return { code: 'database_unavailable', error: text, message: text, msg: text };
}

function createApp(store, settings, log, planner) {
    const auth = new Auth(store, settings, (line) => log(`tarvel service: ${line}`));
    const ctx = { store, settings, auth, planner };

    async function route(req, res) {
        const port = req.socket.localPort;
        if (!hostAllowed(req.headers.host, port)) {
            return sendJson(res, 421, { error: 'Wrong host', message: 'This service answers only on its loopback address.' });
        }
        const origin = req.headers.origin;
        if (origin !== undefined && !isLoopbackOrigin(origin) && !settings.extraOrigins.includes(origin)) {
            return sendJson(res, 403, { error: 'Origin not allowed', message: `Pages from ${origin} may not use this service.` });
        }
        for (const [k, v] of Object.entries(corsHeaders(origin, req))) res.setHeader(k, v);
        if (req.method === 'OPTIONS') {
            res.writeHead(204);
            return res.end();
        }
        let url;
        try {
            url = new URL(req.url, `http://${req.headers.host}`);
        } catch {
            return sendJson(res, 400, { error: 'Bad address', message: 'The request\'s address cannot be read.' });
        }
        if (isSitePath(url.pathname)) return serveSite(req, res, url);
        // A reset link is opened from the log in a browser, which sends no key.
        const isResetLink = req.method === 'GET' && String(req.url).startsWith('/auth/v1/verify?');
        if (!isResetLink && !sameText(req.headers.apikey || '', settings.anonKey)) {
            return sendJson(res, 401, { error: 'Invalid API key', message: 'Send the service\'s public key in the "apikey" header.' });
        }
        const base = `http://${req.headers.host}`;
        if (url.pathname.startsWith('/auth/v1/')) return auth.handle(req, res, url, base);
        if (url.pathname.startsWith('/rest/v1/')) return handleRest(req, res, url, ctx);
        if (url.pathname.startsWith('/functions/v1/')) return handleFunctions(req, res, url, ctx);
        return sendJson(res, 404, { error: 'Not found', message: `${url.pathname} is not offered by this service.` });
    }

    return async function onRequest(req, res) {
        try {
            await route(req, res);
        } catch (err) {
            if (err && err.unavailable) {
                log(`tarvel service: ${req.method} ${String(req.url).split('?')[0]}: ${err.message}`);
                if (!res.headersSent) sendJson(res, 503, unavailableBody(), { 'Retry-After': '5' });
                else res.destroy();
                return;
            }
            // Paths only: query strings and bodies may carry secrets.
            log(`error: ${req.method} ${String(req.url).split('?')[0]}: ${err && err.stack ? err.stack : err}`);
            if (!res.headersSent) sendJson(res, 500, { error: 'Internal error', message: 'The service failed; see its log.' });
            else res.destroy();
        }
    };
}

function createServer(store, settings, log) {
    const planner = new Planner({ seconds: settings.planSeconds });
    const server = http.createServer({ noDelay: true, requestTimeout: 120000 }, createApp(store, settings, log, planner));
    server.on('close', () => planner.close());
    // An over-long body is answered early; close instead of draining it.
    server.on('clientError', (err, socket) => { if (socket.writable) socket.end('HTTP/1.1 400 Bad Request\r\n\r\n'); });
    return server;
}

module.exports = { createApp, createServer, hostAllowed };
