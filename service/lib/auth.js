'use strict';
// Accounts and sessions: sign-in, refresh, the user record, sign-out, sign-up,
// and turning a request's bearer token into the caller.

const crypto = require('node:crypto');
const { HttpError, readJson, sendJson } = require('./http');
const { verifyPassword, burnEqualTime } = require('./passwords');
const { signAccessToken, verifyAccessToken, newRefreshToken, hashRefreshToken, sameText } = require('./tokens');

const API_VERSION = '2024-01-01';
const VERSION_HEADER = { 'X-Supabase-Api-Version': API_VERSION };
const MIN_PASSWORD = 6;

// The client library reads an error's "code" (with the version header) and "msg".
function authError(status, code, msg) {
    return new HttpError(status, { code, error_code: code, msg, message: msg });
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
    constructor(store, settings) {
        this.store = store;
        this.settings = settings;
    }

    // Who is calling: { user, session } for a valid signed-in token, { user: null } for
    // the public key, and an error for anything else so a stale token is noticed.
    identify(req) {
        const header = req.headers.authorization || '';
        const m = /^Bearer\s+(\S+)$/i.exec(header);
        if (!m || sameText(m[1], this.settings.anonKey)) return { user: null, session: null };
        const claims = verifyAccessToken(m[1], this.store.signingKey);
        const session = claims && this.store.data.sessions.find((s) => s.id === claims.session_id);
        const user = session && session.userId === claims.sub ? this.store.findUser(claims.sub) : null;
        if (!user) {
            const text = claims ? 'This sign-in has ended; sign in again.' : 'The sign-in token is invalid or has expired.';
            const err = new HttpError(401, { code: 'PGRST301', message: text, msg: text });
            err.sessionGone = Boolean(claims);
            throw err;
        }
        return { user, session };
    }

    issueSession(user, session, origin) {
        const now = Math.floor(Date.now() / 1000);
        const expiresIn = this.settings.accessTokenSeconds;
        const refreshToken = newRefreshToken();
        session.refreshHash = hashRefreshToken(refreshToken);
        session.refreshedAt = new Date().toISOString();
        const claims = {
            aud: 'authenticated',
            iss: `${origin}/auth/v1`,
            sub: user.id,
            email: user.email,
            role: 'authenticated',
            session_id: session.id,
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

    startSession(user, origin) {
        const session = { id: crypto.randomUUID(), userId: user.id, createdAt: new Date().toISOString() };
        this.store.data.sessions.push(session);
        user.lastSignInAt = session.createdAt;
        const answer = this.issueSession(user, session, origin);
        this.store.save();
        return answer;
    }

    async signInWithPassword(body, origin) {
        const email = typeof body.email === 'string' ? body.email : '';
        const password = typeof body.password === 'string' ? body.password : '';
        if (!email || !password) throw authError(400, 'validation_failed', 'An e-mail address and a password are needed.');
        const user = this.store.findUserByEmail(email);
        const ok = user ? await verifyPassword(password, user.passwordHash) : await burnEqualTime(password);
        if (!ok) throw authError(400, 'invalid_credentials', 'Invalid login credentials');
        return this.startSession(user, origin);
    }

    refresh(body, origin) {
        const token = typeof body.refresh_token === 'string' ? body.refresh_token : '';
        const hash = hashRefreshToken(token);
        const session = token && this.store.data.sessions.find((s) => s.refreshHash && sameText(s.refreshHash, hash));
        const user = session && this.store.findUser(session.userId);
        if (!user) throw authError(400, 'refresh_token_not_found', 'Invalid Refresh Token: Refresh Token Not Found');
        // Each refresh token works once; the answer carries the next one.
        const answer = this.issueSession(user, session, origin);
        this.store.save();
        return answer;
    }

    async signUp(body, origin) {
        const email = typeof body.email === 'string' ? body.email.trim() : '';
        const password = typeof body.password === 'string' ? body.password : '';
        if (!/^[^\s@]+@[^\s@]+$/.test(email)) throw authError(400, 'validation_failed', 'Unable to validate email address: invalid format');
        if (password.length < MIN_PASSWORD) {
            const err = authError(422, 'weak_password', `Password should be at least ${MIN_PASSWORD} characters.`);
            err.body.weak_password = { reasons: ['length'] };
            throw err;
        }
        if (this.store.findUserByEmail(email)) throw authError(422, 'user_already_exists', 'User already registered');
        const user = await this.store.addUser(email, password);
        if (!user) throw authError(422, 'user_already_exists', 'User already registered');
        return this.startSession(user, origin);
    }

    signOut(caller, scope) {
        if (!['global', 'local', 'others'].includes(scope)) throw authError(400, 'validation_failed', 'Unknown sign-out scope.');
        const keep = (s) => {
            if (s.userId !== caller.user.id) return true;
            if (scope === 'local') return s.id !== caller.session.id;
            if (scope === 'others') return s.id === caller.session.id;
            return false;
        };
        this.store.data.sessions = this.store.data.sessions.filter(keep);
        this.store.save();
    }

    // Routes under /auth/v1.
    async handle(req, res, url, origin) {
        const route = `${req.method} ${url.pathname.slice('/auth/v1'.length)}`;
        const send = (status, body) => sendJson(res, status, body, VERSION_HEADER);
        try {
            switch (route) {
            case 'POST /token': {
                const body = await readJson(req, this.settings.bodyLimitBytes);
                const grant = url.searchParams.get('grant_type');
                if (grant === 'password') return send(200, await this.signInWithPassword(body, origin));
                if (grant === 'refresh_token') return send(200, this.refresh(body, origin));
                throw authError(400, 'unsupported_grant_type', `The grant type "${grant}" is not offered here.`);
            }
            case 'POST /signup':
                return send(200, await this.signUp(await readJson(req, this.settings.bodyLimitBytes), origin));
            case 'GET /user': {
                const caller = this.identifyForAuth(req);
                return send(200, publicUser(caller.user));
            }
            case 'POST /logout': {
                const caller = this.identifyForAuth(req);
                this.signOut(caller, url.searchParams.get('scope') || 'global');
                res.writeHead(204, { ...VERSION_HEADER, 'Cache-Control': 'no-store' });
                return res.end();
            }
            default:
                throw authError(404, 'not_found', `${req.method} ${url.pathname} is not offered by this service.`);
            }
        } catch (err) {
            if (err instanceof HttpError) return sendJson(res, err.status, err.body, VERSION_HEADER);
            throw err;
        }
    }

    identifyForAuth(req) {
        let caller;
        try {
            caller = this.identify(req);
        } catch (err) {
            // On "session_not_found" the client library drops its stored session.
            if (err.sessionGone) throw authError(403, 'session_not_found', 'Session from session_id claim in JWT does not exist');
            throw authError(403, 'bad_jwt', 'invalid JWT: the token is malformed, forged or expired');
        }
        if (!caller.user) throw authError(401, 'no_authorization', 'This endpoint requires a signed-in user.');
        return caller;
    }
}

module.exports = { Auth, publicUser };
