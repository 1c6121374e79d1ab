'use strict';
// Access tokens are HS256 JSON web tokens, because the client library decodes
// them (it reads the expiry and claims). Refresh tokens are random and only
// their hash is kept.

const crypto = require('node:crypto');

const b64url = (buf) => Buffer.from(buf).toString('base64url');
const HEADER = b64url(JSON.stringify({ alg: 'HS256', typ: 'JWT' }));

function signAccessToken(claims, key) {
    const body = `${HEADER}.${b64url(JSON.stringify(claims))}`;
    const mac = crypto.createHmac('sha256', key).update(body).digest();
    return `${body}.${b64url(mac)}`;
}

// Answers the claims, or null for anything forged, malformed or expired.
function verifyAccessToken(token, key, nowSeconds = Math.floor(Date.now() / 1000)) {
    const parts = String(token).split('.');
    if (parts.length !== 3 || parts[0] !== HEADER) return null;
    const expected = crypto.createHmac('sha256', key).update(`${parts[0]}.${parts[1]}`).digest();
    const given = Buffer.from(parts[2], 'base64url');
    if (given.length !== expected.length || !crypto.timingSafeEqual(given, expected)) return null;
    let claims;
    try {
        claims = JSON.parse(Buffer.from(parts[1], 'base64url').toString('utf8'));
    } catch {
        return null;
    }
    if (!claims || typeof claims !== 'object' || typeof claims.exp !== 'number' || claims.exp <= nowSeconds) return null;
    return claims;
}

function newRefreshToken() {
    return crypto.randomBytes(24).toString('base64url');
}

function hashRefreshToken(token) {
    return crypto.createHash('sha256').update(String(token)).digest('base64url');
}

function sameText(a, b) {
    const x = Buffer.from(String(a));
    const y = Buffer.from(String(b));
    return x.length === y.length && crypto.timingSafeEqual(x, y);
}

module.exports = { signAccessToken, verifyAccessToken, newRefreshToken, hashRefreshToken, sameText };
