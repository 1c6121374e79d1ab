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
    // Compared as text: a decoder would also take the signature with "=" or other
    // stray characters added, so only the one canonical spelling passes.
    const expected = b64url(crypto.createHmac('sha256', key).update(`${parts[0]}.${parts[1]}`).digest());
    if (!sameText(parts[2], expected)) return null;
    let claims;
    try {
        claims = JSON.parse(Buffer.from(parts[1], 'base64url').toString('utf8'));
    } catch {
        return null;
    }
    if (!claims || typeof claims !== 'object' || typeof claims.exp !== 'number' || claims.exp <= nowSeconds) return null;
    return claims;
}

// A refresh token names its session, so a token of that session that was
// already used (or made up) is known for what it is and ends the session.
function newRefreshToken(sessionId) {
    return `${sessionId}.${crypto.randomBytes(24).toString('base64url')}`;
}

// The session a refresh token names, or null for a token without one (made
// before tokens named their session).
function sessionOfRefreshToken(token) {
    const dot = String(token).indexOf('.');
    return dot > 0 ? String(token).slice(0, dot) : null;
}

// A reset link's token: random, only its hash is kept.
function newSecret() {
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

module.exports = { signAccessToken, verifyAccessToken, newRefreshToken, sessionOfRefreshToken, newSecret, hashRefreshToken, sameText };
