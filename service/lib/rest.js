'use strict';
// Table reads under /rest/v1, and deleting one's own saved chains. Rows of
// "analyses" belong to one account each: the store hands out only the
// caller's own, and an anonymous caller has none.

const { HttpError, sendJson } = require('./http');
const { TABLES } = require('./store');
const { runQuery, filterKeys, QueryError } = require('./query');

const OBJECT_TYPE = 'application/vnd.pgrst.object+json';

function visibleRows(store, table, user) {
    return table === 'analyses' ? store.chainsOf(user) : store.plugins();
}

// DELETE /rest/v1/analyses?id=eq.…: only the caller's own rows, and only with a filter.
const limitsOf = (settings) => ({ depth: settings.filterDepth, conditions: settings.filterConditions });

async function deleteRows(req, res, url, { store, auth, settings }, table) {
    if (table !== 'analyses') throw restError(405, 'PGRST117', `Only reads are offered on "${table}"; DELETE is not.`);
    const { user } = await auth.identify(req);
    if (!user) throw restError(401, '42501', 'Sign in to delete your chains.');
    // Only what really filters counts: "on_conflict" or "columns" alone would reach every chain.
    if (!filterKeys(url.searchParams).length) throw restError(400, '21000', 'Say which chains to delete: a delete needs a filter.');
    const whole = new URLSearchParams(url.searchParams);
    whole.delete('select');
    const { rows } = runQuery(await store.chainsOf(user), whole, TABLES[table], table, limitsOf(settings));
    await store.deleteChains(user, rows.map((r) => r.id));
    const wantsRows = /return=representation/.test(String(req.headers.prefer || ''));
    if (wantsRows) return sendJson(res, 200, runQuery(rows, new URLSearchParams({ select: url.searchParams.get('select') || '*' }), TABLES[table], table).rows);
    res.writeHead(204, { 'Cache-Control': 'no-store' });
    return res.end();
}

function decodePath(text) {
    try {
        return decodeURIComponent(text);
    } catch {
        throw restError(400, 'PGRST100', 'The address holds a malformed percent-escape.');
    }
}

function restError(status, code, message, details = null, hint = null) {
    return new HttpError(status, { code, message, details, hint });
}

async function handleRest(req, res, url, ctx) {
    const { store, auth, settings } = ctx;
    try {
        const table = decodePath(url.pathname.slice('/rest/v1/'.length));
        if (!Object.prototype.hasOwnProperty.call(TABLES, table)) {
            throw restError(404, 'PGRST205', `Could not find the table 'public.${table}' in the schema cache`);
        }
        if (req.method === 'DELETE') return await deleteRows(req, res, url, ctx, table);
        if (req.method !== 'GET' && req.method !== 'HEAD') {
            throw restError(405, 'PGRST117', `Only reads are offered on "${table}"; ${req.method} is not.`);
        }
        const { user } = await auth.identify(req);
        const { rows, total, offset } = runQuery(await visibleRows(store, table, user), url.searchParams, TABLES[table], table, limitsOf(settings));

        const prefer = String(req.headers.prefer || '');
        const counted = /count=(exact|planned|estimated)/.test(prefer);
        const range = rows.length ? `${offset}-${offset + rows.length - 1}` : '*';
        const headers = { 'Content-Range': `${range}/${counted ? total : '*'}` };

        let body = rows;
        const accept = String(req.headers.accept || '');
        if (accept.includes(OBJECT_TYPE)) {
            if (rows.length !== 1) {
                throw restError(406, 'PGRST116', 'JSON object requested, multiple (or no) rows returned', `The result contains ${rows.length} rows`);
            }
            body = rows[0];
            headers['Content-Type'] = `${OBJECT_TYPE}; charset=utf-8`;
        }
        if (req.method === 'HEAD') {
            res.writeHead(200, { 'Content-Type': 'application/json; charset=utf-8', 'Cache-Control': 'no-store', ...headers });
            return res.end();
        }
        return sendJson(res, 200, body, headers);
    } catch (err) {
        if (err instanceof QueryError) {
            return sendJson(res, err.status, { code: err.code, message: err.message, details: err.details, hint: err.hint });
        }
        if (err instanceof HttpError) return sendJson(res, err.status, err.body);
        throw err;
    }
}

module.exports = { handleRest };
