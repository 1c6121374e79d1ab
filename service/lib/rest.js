'use strict';
// Table reads under /rest/v1. Rows of "analyses" belong to one account each:
// a caller sees only their own, and an anonymous caller sees none.

const { HttpError, sendJson } = require('./http');
const { TABLES } = require('./store');
const { runQuery, QueryError } = require('./query');

const OBJECT_TYPE = 'application/vnd.pgrst.object+json';

function visibleRows(store, table, user) {
    const rows = store.table(table);
    if (table === 'analyses') return user ? rows.filter((r) => r.user_id === user.id) : [];
    return rows;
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

function handleRest(req, res, url, { store, auth }) {
    try {
        const table = decodePath(url.pathname.slice('/rest/v1/'.length));
        if (!Object.prototype.hasOwnProperty.call(TABLES, table)) {
            throw restError(404, 'PGRST205', `Could not find the table 'public.${table}' in the schema cache`);
        }
        if (req.method !== 'GET' && req.method !== 'HEAD') {
            throw restError(405, 'PGRST117', `Only reads are offered on "${table}"; ${req.method} is not.`);
        }
        const { user } = auth.identify(req);
        const { rows, total, offset } = runQuery(visibleRows(store, table, user), url.searchParams, TABLES[table], table);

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
