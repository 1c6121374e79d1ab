'use strict';
// Accounts and sessions: sign-in, refresh, the user record, sign-out, sign-up,
// and turning a request's bearer token into the caller.

const crypto = require('node:crypto');
const { HttpError, readJson, sendJson } = require('./http');
const { hashPassword, verifyPassword, burnEqualTime } = require('./passwords');
const { signAccessToken, verifyAccessToken, newRefreshToken, sessionOfRefreshToken, newSecret, hashRefreshToken, sameText } = require('./tokens');
const { GuessRefused } = require('./store');

const API_VERSION = '2024-01-01';
const VERSION_HEADER = { 'X-Supabase-Api-Version': API_VERSION };
const MIN_PASSWORD = 6;
const MAX_PASSWORD = 200;

// The client library reads an error's "code" (with the version header) and "msg".
function authError(status, code, msg) {
    return new HttpError(status, { code, error_code: code, msg, message: msg });
}

// Seconds a key must wait after its n-th guess: none while guesses are free,
// then doubling from one second up to a ceiling, and a lock once there were too many.
function waitAfter(limits) {
    return (kind, guesses) => {
        const { free, lockAt } = limits[kind];
        if (guesses >= lockAt) return limits.lockSeconds;
        if (guesses < free) return 0;
        return Math.min(2 ** (guesses - free), limits.maxWaitSeconds);
    };
}

function publicUser(user) {
    return {
        id: user.id,
        aud: 'authenticated',
        role: 'authenticated',
        email: user.email,
        email_confirmed_at: user.createdAt,
        confirmed_at: user.createdAt,
        last_sign_in_at: user.lastSignInAt,
        app_metadata: { provider: 'email', providers: ['email'], owner: user.owner },
        user_metadata: {},
        identities: [],
        created_at: user.createdAt,
        updated_at: user.updatedAt,
        is_anonymous: false,
    };
}

class Auth {
    constructor(store, settings, log = () => {}) {
        this.store = store;
        this.settings = settings;
        this.log = log;
        this.waitAfter = waitAfter(settings.guessLimits);
    }

    // Who is calling: { user, session } for a valid signed-in token, { user: null } for
    // the public key, and an error for anything else so a stale token is noticed.
    async identify(req) {
        const header = req.headers.authorization || '';
        const m = /^Bearer\s+(\S+)$/i.exec(header);
        if (!m || sameText(m[1], this.settings.anonKey)) return { user: null, session: null };
        const claims = verifyAccessToken(m[1], this.store.signingKey);
        const session = claims && typeof claims.session_id === 'string' ? await this.store.findSession(claims.session_id) : null;
        const user = session && session.user_id === claims.sub ? await this.store.findUser(claims.sub) : null;
        if (!user) {
            const text = claims ? 'This sign-in has ended; sign in again.' : 'The sign-in token is invalid or has expired.';
            const err = new HttpError(401, { code: 'PGRST301', message: text, msg: text });
            err.sessionGone = Boolean(claims);
            throw err;
        }
        return { user, session: { id: String(session.id) } };
    }

    // The answer the client library stores: tokens for the session and the user record.
    issueTokens(user, sessionId, refreshToken, origin) {
        const now = Math.floor(Date.now() / 1000);
        const expiresIn = this.settings.accessTokenSeconds;
        const claims = {
            aud: 'authenticated',
            iss: `${origin}/auth/v1`,
            sub: user.id,
            email: user.email,
            role: 'authenticated',
            session_id: sessionId,
            iat: now,
            exp: now + expiresIn,
            aal: 'aal1',
            amr: [{ method: 'password', timestamp: now }],
            app_metadata: { provider: 'email', providers: ['email'], owner: user.owner },
            user_metadata: {},
            is_anonymous: false,
        };
        return {
            access_token: signAccessToken(claims, this.store.signingKey),
            token_type: 'bearer',
            expires_in: expiresIn,
            expires_at: now + expiresIn,
            refresh_token: refreshToken,
            user: publicUser(user),
        };
    }

    refreshExpiry() {
        return Math.floor(Date.now() / 1000) + this.settings.refreshTokenSeconds;
    }

    async startSession(user, origin) {
        // Sign-ins are rare enough to sweep ended sessions on the way.
        await this.store.pruneSessions();
        const sessionId = crypto.randomUUID();
        const refreshToken = newRefreshToken(sessionId);
        await this.store.createSession(user.id, sessionId, hashRefreshToken(refreshToken), this.refreshExpiry(), this.settings.sessionsPerAccount);
        return this.issueTokens({ ...user, lastSignInAt: new Date().toISOString() }, sessionId, refreshToken, origin);
    }

    // Guesses are counted per account and per address before the password is
    // checked; past a few, each key must wait longer between guesses, then not at all for a while.
    async signInWithPassword(body, origin, address) {
        const email = typeof body.email === 'string' ? body.email.trim().toLowerCase() : '';
        const password = typeof body.password === 'string' ? body.password : '';
        if (!email || !password) throw authError(400, 'validation_failed', 'An e-mail address and a password are needed.');
        const accountKey = `account:${email}`;
        const addressKey = `address:${address}`;
        try {
            await this.store.takeGuess([{ key: accountKey, kind: 'account' }, { key: addressKey, kind: 'address' }], this.waitAfter);
        } catch (err) {
            if (!(err instanceof GuessRefused)) throw err;
            const refused = authError(429, 'over_request_rate_limit', `Too many sign-in attempts; try again in ${err.retryAfter} seconds.`);
            refused.headers = { 'Retry-After': String(err.retryAfter) };
            throw refused;
        }
        const user = await this.store.findUserByEmail(email);
        const ok = user ? await verifyPassword(password, user.passwordHash) : await burnEqualTime(password);
        if (!ok) throw authError(400, 'invalid_credentials', 'Invalid login credentials');
        await this.store.forgiveGuess(accountKey, addressKey, this.settings.guessLimits.address.free);
        return this.startSession(user, origin);
    }

    async refresh(body, origin) {
        const token = typeof body.refresh_token === 'string' ? body.refresh_token : '';
        const sessionId = sessionOfRefreshToken(token);
        const next = sessionId === null ? newSecret() : newRefreshToken(sessionId);
        // Each refresh token works once, and not after it has expired; the answer carries the next one.
        const session = token ? await this.store.rotateRefresh(sessionId, hashRefreshToken(token), hashRefreshToken(next), this.refreshExpiry()) : null;
        const user = session && await this.store.findUser(session.user_id);
        if (!user) throw authError(400, 'refresh_token_not_found', 'Invalid Refresh Token: Refresh Token Not Found');
        return this.issueTokens(user, String(session.id), next, origin);
    }

    async signUp(body, origin) {
        const email = typeof body.email === 'string' ? body.email.trim() : '';
        const password = typeof body.password === 'string' ? body.password : '';
        if (!/^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(email) || email.length > 254) {
            throw authError(400, 'validation_failed', 'Unable to validate email address: invalid format');
        }
        checkPassword(password);
        if (await this.store.findUserByEmail(email)) throw authError(422, 'user_already_exists', 'User already registered');
        const user = await this.store.addUser(email, await hashPassword(password));
        if (!user) throw authError(422, 'user_already_exists', 'User already registered');
        return this.startSession(user, origin);
    }

    async signOut(caller, scope) {
        if (!['global', 'local', 'others'].includes(scope)) throw authError(400, 'validation_failed', 'Unknown sign-out scope.');
        await this.store.endSessions(caller.user.id, scope, caller.session.id);
    }

    // Where a reset link may lead: a page of this service or of a configured
    // origin. Not any loopback port: whatever listens there would get the tokens.
    redirectTarget(wanted, origin) {
        try {
            const u = new URL(wanted);
            if (u.origin === origin || this.settings.extraOrigins.includes(u.origin)) return `${u.origin}${u.pathname}${u.search}`;
        } catch {
            // Not an address: the service's own site.
        }
        return `${origin}/`;
    }

    // There is no mail here: the link goes to the service's log, and the answer
    // is the same whether or not the address has an account.
    async recover(body, url, origin) {
        const email = typeof body.email === 'string' ? body.email.trim() : '';
        if (!email) throw authError(400, 'validation_failed', 'An e-mail address is needed.');
        const user = await this.store.findUserByEmail(email);
        if (!user) {
            this.log('password reset asked for an address without an account; no link made');
            return {};
        }
        const token = newSecret();
        await this.store.addReset(hashRefreshToken(token), user.id, Math.floor(Date.now() / 1000) + this.settings.resetLinkSeconds, this.settings.resetLinksPerAccount);
        const link = new URL(`${origin}/auth/v1/verify`);
        link.searchParams.set('token', token);
        link.searchParams.set('type', 'recovery');
        link.searchParams.set('redirect_to', this.redirectTarget(url.searchParams.get('redirect_to') || body.redirect_to, origin));
        this.log(`password reset link for ${user.email} (no mail is sent by this stand-in; open it within ${Math.round(this.settings.resetLinkSeconds / 60)} minutes): ${link}`);
        return {};
    }

    // The reset link: a session for the account, handed to the page in the fragment
    // as the client library reads it, and the page then asks for a new password.
    async verify(url, origin, res) {
        const token = url.searchParams.get('token') || '';
        const target = this.redirectTarget(url.searchParams.get('redirect_to'), origin);
        const userId = url.searchParams.get('type') === 'recovery' && token ? await this.store.takeReset(hashRefreshToken(token)) : null;
        const user = userId && await this.store.findUser(userId);
        let fragment;
        if (!user) {
            fragment = new URLSearchParams({ error: 'access_denied', error_code: 'otp_expired', error_description: 'This reset link has expired or was used already. Ask for a new one.' });
        } else {
            const session = await this.startSession(user, origin);
            fragment = new URLSearchParams({
                access_token: session.access_token, expires_at: String(session.expires_at), expires_in: String(session.expires_in),
                refresh_token: session.refresh_token, token_type: 'bearer', type: 'recovery',
            });
        }
        res.writeHead(303, { Location: `${target}#${fragment}`, 'Cache-Control': 'no-store', 'Referrer-Policy': 'no-referrer' });
        res.end();
    }

    async updateUser(caller, body) {
        if (typeof body.password !== 'string') throw authError(422, 'validation_failed', 'Only the password can be changed here.');
        checkPassword(body.password);
        await this.store.setPassword(caller.user.id, await hashPassword(body.password), caller.session.id);
        this.log(`password changed for ${caller.user.email}; its other sign-ins have ended`);
        return publicUser(await this.store.findUser(caller.user.id));
    }

    // Routes under /auth/v1.
    async handle(req, res, url, origin) {
        const route = `${req.method} ${url.pathname.slice('/auth/v1'.length)}`;
        const send = (status, body) => sendJson(res, status, body, VERSION_HEADER);
        const body = () => readJson(req, this.settings.bodyLimitBytes);
        try {
            switch (route) {
            case 'POST /token': {
                const given = await body();
                const grant = url.searchParams.get('grant_type');
                if (grant === 'password') return send(200, await this.signInWithPassword(given, origin, req.socket.remoteAddress));
                if (grant === 'refresh_token') return send(200, await this.refresh(given, origin));
                throw authError(400, 'unsupported_grant_type', `The grant type "${grant}" is not offered here.`);
            }
            case 'POST /signup':
                return send(200, await this.signUp(await body(), origin));
            case 'POST /recover':
                return send(200, await this.recover(await body(), url, origin));
            case 'GET /verify':
                return await this.verify(url, origin, res);
            case 'GET /user': {
                const caller = await this.identifyForAuth(req);
                return send(200, publicUser(caller.user));
            }
            case 'PUT /user': {
                const caller = await this.identifyForAuth(req);
                return send(200, await this.updateUser(caller, await body()));
            }
            case 'POST /logout': {
                const caller = await this.identifyForAuth(req);
                await this.signOut(caller, url.searchParams.get('scope') || 'global');
                res.writeHead(204, { ...VERSION_HEADER, 'Cache-Control': 'no-store' });
                return res.end();
            }
            default:
                throw authError(404, 'not_found', `${req.method} ${url.pathname} is not offered by this service.`);
            }
        } catch (err) {
            if (err instanceof HttpError) return sendJson(res, err.status, err.body, { ...VERSION_HEADER, ...err.headers });
            throw err;
        }
    }

    async identifyForAuth(req) {
        let caller;
        try {
            caller = await this.identify(req);
        } catch (err) {
            // On "session_not_found" the client library drops its stored session.
            if (err.sessionGone) throw authError(403, 'session_not_found', 'Session from session_id claim in JWT does not exist');
            throw authError(403, 'bad_jwt', 'invalid JWT: the token is malformed, forged or expired');
        }
        if (!caller.user) throw authError(401, 'no_authorization', 'This endpoint requires a signed-in user.');
        return caller;
    }
}

function checkPassword(password) {
    if (password.length < MIN_PASSWORD) {
        const err = authError(422, 'weak_password', `Password should be at least ${MIN_PASSWORD} characters.`);
        err.body.weak_password = { reasons: ['length'] };
        throw err;
    }
    if (password.length > MAX_PASSWORD) throw authError(422, 'validation_failed', `Password should be at most ${MAX_PASSWORD} characters.`);
}

module.exports = { Auth, publicUser };
