'use strict';
// Password hashes: scrypt with a salt per user. The parameters travel inside
// the stored text so they can be raised later without breaking old accounts.

const crypto = require('node:crypto');

const PARAMS = Object.freeze({ N: 16384, r: 8, p: 1, keyLength: 32 });

function derive(password, salt, { N, r, p, keyLength }) {
    return new Promise((resolve, reject) => {
        crypto.scrypt(String(password), salt, keyLength, { N, r, p, maxmem: 64 * 1024 * 1024 }, (err, key) =>
            (err ? reject(err) : resolve(key)));
    });
}

async function hashPassword(password) {
    const salt = crypto.randomBytes(16);
    const key = await derive(password, salt, PARAMS);
    return ['scrypt', PARAMS.N, PARAMS.r, PARAMS.p, salt.toString('base64'), key.toString('base64')].join('$');
}

async function verifyPassword(password, stored) {
    const parts = String(stored || '').split('$');
    if (parts.length !== 6 || parts[0] !== 'scrypt') return false;
    const [, N, r, p, saltText, keyText] = parts;
    const expected = Buffer.from(keyText, 'base64');
    const key = await derive(password, Buffer.from(saltText, 'base64'),
        { N: Number(N), r: Number(r), p: Number(p), keyLength: expected.length });
    return key.length === expected.length && crypto.timingSafeEqual(key, expected);
}

// Made once, so an unknown e-mail costs as much time as a wrong password.
let dummyHash = null;
async function burnEqualTime(password) {
    if (!dummyHash) dummyHash = await hashPassword(crypto.randomBytes(12).toString('hex'));
    await verifyPassword(password, dummyHash);
    return false;
}

module.exports = { hashPassword, verifyPassword, burnEqualTime };
