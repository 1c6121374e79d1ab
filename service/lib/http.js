'use strict';
// Small pieces every route shares: bounded JSON bodies and JSON answers.

class HttpError extends Error {
    // body: the JSON the client gets; its shape differs per API family.
    constructor(status, body) {
        super(body.message || body.msg || body.error || `HTTP ${status}`);
        this.status = status;
        this.body = body;
        // Extra answer headers, such as Retry-After.
        this.headers = {};
    }
}

function readBody(req, limitBytes) {
    return new Promise((resolve, reject) => {
        const declared = Number(req.headers['content-length']);
        if (declared > limitBytes) {
            reject(new HttpError(413, { error: 'Request body too large', message: `Bodies are limited to ${limitBytes} bytes.` }));
            req.resume();
            return;
        }
        const chunks = [];
        let size = 0;
        let failed = false;
        req.on('data', (chunk) => {
            if (failed) return;
            size += chunk.length;
            if (size > limitBytes) {
                failed = true;
                chunks.length = 0;
                reject(new HttpError(413, { error: 'Request body too large', message: `Bodies are limited to ${limitBytes} bytes.` }));
                return;
            }
            chunks.push(chunk);
        });
        req.on('end', () => { if (!failed) resolve(Buffer.concat(chunks).toString('utf8')); });
        req.on('error', (err) => { if (!failed) { failed = true; reject(err); } });
    });
}

async function readJson(req, limitBytes) {
    const text = await readBody(req, limitBytes);
    if (text.trim() === '') return {};
    try {
        return JSON.parse(text);
    } catch {
        throw new HttpError(400, { error: 'The request body is not valid JSON', message: 'The request body is not valid JSON' });
    }
}

function sendJson(res, status, body, headers = {}) {
    const text = body === undefined ? '' : JSON.stringify(body);
    res.writeHead(status, {
        'Content-Type': 'application/json; charset=utf-8',
        'Content-Length': Buffer.byteLength(text),
        'Cache-Control': 'no-store',
        ...headers,
    });
    res.end(text);
}

function isLoopbackOrigin(origin) {
    try {
        const u = new URL(origin);
        return (u.protocol === 'http:' || u.protocol === 'https:')
            && (u.hostname === '127.0.0.1' || u.hostname === 'localhost' || u.hostname === '[::1]')
            && u.origin === origin;
    } catch {
        return false;
    }
}

module.exports = { HttpError, readBody, readJson, sendJson, isLoopbackOrigin };
