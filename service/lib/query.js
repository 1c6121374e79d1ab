'use strict';
// Reads of a table with the URL query language the client library writes:
// select=, column=op.value filters, or=(...)/and=(...), order=, limit=, offset=.
// Filters follow SQL's three-valued logic, so a NULL never matches eq/lt/ilike
// and "not" of such a comparison does not match either.

class QueryError extends Error {
    constructor(message, { status = 400, code = 'PGRST100', details = null, hint = null } = {}) {
        super(message);
        this.status = status;
        this.code = code;
        this.details = details;
        this.hint = hint;
    }
}

const RESERVED = new Set(['select', 'order', 'limit', 'offset', 'columns', 'on_conflict']);
// How deep and how many conditions a read may hold when not told otherwise.
const LIMITS = Object.freeze({ depth: 8, conditions: 100 });

// The query parameters that filter rows (everything but select, order, paging…).
function filterKeys(params) {
    return [...new Set(params.keys())].filter((k) => !RESERVED.has(k));
}
const OPERATORS = new Set(['eq', 'neq', 'gt', 'gte', 'lt', 'lte', 'like', 'ilike', 'is', 'in']);

// "chain->>title" → { column: "chain", path: ["title"], asText: true }
function parseField(text, columns, table) {
    const m = /^([A-Za-z_][A-Za-z0-9_]*)((?:->>?[^->]+)*)$/.exec(text);
    if (!m) throw new QueryError(`failed to parse field "${text}"`);
    const [, column, rest] = m;
    if (!Object.prototype.hasOwnProperty.call(columns, column)) {
        throw new QueryError(`column ${table}.${column} does not exist`, { code: '42703' });
    }
    const path = [];
    let asText = false;
    const re = /(->>?)([^->]+)/g;
    let step;
    while ((step = re.exec(rest))) {
        path.push(step[2]);
        asText = step[1] === '->>';
    }
    if (path.length && columns[column] !== 'jsonb') {
        throw new QueryError(`column ${table}.${column} is not JSON`, { code: '42883' });
    }
    return { column, path, asText, type: path.length ? (asText ? 'text' : 'jsonb') : columns[column], name: path.length ? path[path.length - 1] : column };
}

function readField(row, field) {
    let value = row[field.column];
    for (const key of field.path) {
        if (value === null || value === undefined || typeof value !== 'object') return null;
        // Own keys only: "__proto__" or "constructor" name nothing stored.
        if (!Object.prototype.hasOwnProperty.call(value, Array.isArray(value) ? Number(key) : key)) return null;
        value = Array.isArray(value) ? value[Number(key)] : value[key];
    }
    if (value === undefined) return null;
    if (field.asText && value !== null && typeof value !== 'string') {
        return typeof value === 'object' ? JSON.stringify(value) : String(value);
    }
    return value;
}

// Splits "a,b(c,d),\"e,f\"" at the commas that are outside brackets and quotes.
function splitTopLevel(text) {
    const items = [];
    let depth = 0;
    let quoted = false;
    let current = '';
    for (let i = 0; i < text.length; i++) {
        const c = text[i];
        if (quoted) {
            if (c === '\\' && i + 1 < text.length) { current += c + text[++i]; continue; }
            if (c === '"') quoted = false;
        } else if (c === '"') quoted = true;
        else if (c === '(') depth++;
        else if (c === ')') depth--;
        else if (c === ',' && depth === 0) { items.push(current); current = ''; continue; }
        if (depth < 0) throw new QueryError(`unbalanced brackets in "${text}"`);
        current += c;
    }
    if (quoted || depth !== 0) throw new QueryError(`unbalanced brackets or quotes in "${text}"`);
    items.push(current);
    return items;
}

function unquote(value) {
    const m = /^"((?:[^"\\]|\\.)*)"$/.exec(value);
    return m ? m[1].replace(/\\(.)/g, '$1') : value;
}

// "not.ilike.*x*" → { negate: true, op: "ilike", value: "*x*" }
function parseCondition(text) {
    let rest = text;
    let negate = false;
    if (rest.startsWith('not.')) { negate = true; rest = rest.slice(4); }
    const dot = rest.indexOf('.');
    const op = dot < 0 ? rest : rest.slice(0, dot);
    if (!OPERATORS.has(op)) throw new QueryError(`unknown operator "${op}" in "${text}"`);
    const raw = dot < 0 ? '' : rest.slice(dot + 1);
    let value;
    if (op === 'in') {
        const m = /^\((.*)\)$/s.exec(raw);
        if (!m) throw new QueryError(`"in" needs a list in brackets: "${text}"`);
        value = m[1] === '' ? [] : splitTopLevel(m[1]).map(unquote);
    } else if (op === 'is') {
        value = raw.toLowerCase();
        if (!['null', 'true', 'false', 'unknown'].includes(value)) throw new QueryError(`"is" takes null, true, false or unknown, not "${raw}"`);
    } else {
        value = unquote(raw);
    }
    // Compiled once per request, not once per row.
    const like = op === 'like' || op === 'ilike' ? compileLike(value, op === 'ilike') : null;
    return { negate, op, value, like, inSet: null };
}

// LIKE without regular expressions: a pattern is split at its "any run"
// wildcards into pieces that must appear in order, each taken at its leftmost
// place. That greedy choice is never wrong for such patterns, so no step is
// retried and a match costs at most text length × pattern length, whatever the
// pattern. Code points, not UTF-16 units, so "_" is one character.
const MAX_PATTERN = 1000;

function compileLike(pattern, caseless) {
    const chars = Array.from(caseless ? pattern.toLowerCase() : pattern);
    if (chars.length > MAX_PATTERN) throw new QueryError(`a like pattern may be at most ${MAX_PATTERN} characters long`);
    const pieces = [[]];
    for (const c of chars) {
        if (c === '*' || c === '%') pieces.push([]);
        else pieces[pieces.length - 1].push(c);
    }
    return { pieces, caseless };
}

function pieceAt(text, at, piece) {
    if (at < 0 || at + piece.length > text.length) return false;
    for (let i = 0; i < piece.length; i++) if (piece[i] !== '_' && piece[i] !== text[at + i]) return false;
    return true;
}

// "a*b*c": "a" starts the text, "c" ends it, and "b" lies between them.
function likeMatches(compiled, value) {
    const text = Array.from(compiled.caseless ? value.toLowerCase() : value);
    const { pieces } = compiled;
    const first = pieces[0];
    if (pieces.length === 1) return text.length === first.length && pieceAt(text, 0, first);
    const last = pieces[pieces.length - 1];
    const end = text.length - last.length;
    if (end < first.length || !pieceAt(text, 0, first) || !pieceAt(text, end, last)) return false;
    let at = first.length;
    for (let p = 1; p < pieces.length - 1; p++) {
        const piece = pieces[p];
        let i = at;
        while (i + piece.length <= end && !pieceAt(text, i, piece)) i++;
        if (i + piece.length > end) return false;
        at = i + piece.length;
    }
    return true;
}

// Brings a stored value and a query's text to one comparable form per type.
function comparable(value, type) {
    if (value === null || value === undefined) return null;
    switch (type) {
    case 'timestamptz': {
        const t = Date.parse(value);
        if (Number.isNaN(t)) throw new QueryError(`invalid input syntax for type timestamp: "${value}"`, { code: '22007' });
        return t;
    }
    case 'boolean':
        if (typeof value === 'boolean') return value;
        if (/^(true|t|yes|on|1)$/i.test(value)) return true;
        if (/^(false|f|no|off|0)$/i.test(value)) return false;
        throw new QueryError(`invalid input syntax for type boolean: "${value}"`, { code: '22P02' });
    case 'number': {
        const n = Number(value);
        if (Number.isNaN(n)) throw new QueryError(`invalid input syntax for type number: "${value}"`, { code: '22P02' });
        return n;
    }
    case 'jsonb':
        if (typeof value === 'string') {
            try { return JSON.stringify(JSON.parse(value)); } catch { return JSON.stringify(value); }
        }
        return JSON.stringify(value);
    default:
        return String(value);
    }
}

function compare(a, b) {
    return a < b ? -1 : a > b ? 1 : 0;
}

// true, false or null (unknown), as SQL would answer.
function test(row, field, cond) {
    const stored = readField(row, field);
    let result;
    if (cond.op === 'is') {
        if (cond.value === 'null') result = stored === null;
        else if (cond.value === 'unknown') result = stored === null;
        else result = stored === (cond.value === 'true');
        return cond.negate ? !result : result;
    }
    if (stored === null) return null;
    const left = comparable(stored, field.type);
    switch (cond.op) {
    case 'eq': result = left === comparable(cond.value, field.type); break;
    case 'neq': result = left !== comparable(cond.value, field.type); break;
    case 'gt': result = compare(left, comparable(cond.value, field.type)) > 0; break;
    case 'gte': result = compare(left, comparable(cond.value, field.type)) >= 0; break;
    case 'lt': result = compare(left, comparable(cond.value, field.type)) < 0; break;
    case 'lte': result = compare(left, comparable(cond.value, field.type)) <= 0; break;
    case 'like':
    case 'ilike': result = likeMatches(cond.like, String(left)); break;
    case 'in':
        cond.inSet ??= new Set(cond.value.map((v) => comparable(v, field.type)));
        result = cond.inSet.has(left);
        break;
    default: throw new QueryError(`unknown operator "${cond.op}"`);
    }
    return cond.negate ? !result : result;
}

const not3 = (v) => (v === null ? null : !v);
function and3(values) {
    if (values.includes(false)) return false;
    return values.includes(null) ? null : true;
}
function or3(values) {
    if (values.includes(true)) return true;
    return values.includes(null) ? null : false;
}

// A filter is a function row → true/false/null. Nesting and the number of
// conditions are bounded: each level reads its text again.
function parseLogic(kind, negate, inner, ctx, depth) {
    if (depth > ctx.limits.depth) throw new QueryError(`filters may nest at most ${ctx.limits.depth} deep`);
    const parts = splitTopLevel(inner).map((item) => parseLogicItem(item, ctx, depth));
    const join = kind === 'or' ? or3 : and3;
    return (row) => {
        const v = join(parts.map((f) => f(row)));
        return negate ? not3(v) : v;
    };
}

function parseLogicItem(item, ctx, depth) {
    const group = /^(not\.)?(and|or)\((.*)\)$/s.exec(item);
    if (group) return parseLogic(group[2], Boolean(group[1]), group[3], ctx, depth + 1);
    countCondition(ctx);
    const dot = item.indexOf('.');
    if (dot <= 0) throw new QueryError(`failed to parse logic tree item "${item}"`);
    const field = parseField(item.slice(0, dot), ctx.columns, ctx.table);
    const cond = parseCondition(item.slice(dot + 1));
    return (row) => test(row, field, cond);
}

function parseSelect(text, columns, table) {
    if (text === undefined || text === '' || text === '*') return null;
    return splitTopLevel(text).map((item) => {
        if (item === '*') return { star: true };
        if (item.includes('(')) throw new QueryError(`embedded resources are not offered here: "${item}"`, { code: 'PGRST200' });
        const m = /^(?:([A-Za-z_][A-Za-z0-9_]*):)?(.+)$/.exec(item);
        const field = parseField(m[2], columns, table);
        const name = m[1] || field.name;
        // An answer key that is not a plain name ("__proto__", a JSON key with
        // odd characters) would not come back as the key it was asked for.
        if (!/^[A-Za-z][A-Za-z0-9_]*$/.test(name) || name in Object.prototype) {
            throw new QueryError(`"${name}" cannot name a column of the answer`, { code: '42703', hint: 'Use an alias made of letters, digits and underscores.' });
        }
        return { field, name };
    });
}

function parseOrder(text, columns, table) {
    if (!text) return [];
    return splitTopLevel(text).map((item) => {
        const [fieldText, ...mods] = item.split('.');
        const field = parseField(fieldText, columns, table);
        let descending = false;
        let nullsFirst = null;
        for (const mod of mods) {
            if (mod === 'asc') descending = false;
            else if (mod === 'desc') descending = true;
            else if (mod === 'nullsfirst') nullsFirst = true;
            else if (mod === 'nullslast') nullsFirst = false;
            else throw new QueryError(`failed to parse order "${item}"`);
        }
        // PostgreSQL puts NULLs last going up and first going down.
        return { field, descending, nullsFirst: nullsFirst === null ? descending : nullsFirst };
    });
}

function parseCount(text, name) {
    if (text === undefined) return null;
    if (!/^\d+$/.test(text)) throw new QueryError(`${name} must be a whole number, not "${text}"`);
    return Number(text);
}

function countCondition(ctx) {
    if (++ctx.conditions > ctx.limits.conditions) throw new QueryError(`a read may hold at most ${ctx.limits.conditions} conditions`);
}

// params: URLSearchParams of the request; limits: { depth, conditions }. Answers { rows, total }.
function runQuery(rows, params, columns, table, limits = LIMITS) {
    const ctx = { columns, table, limits, conditions: 0 };
    const filters = [];
    for (const [key, value] of params) {
        if (RESERVED.has(key)) continue;
        const logic = /^(not\.)?(and|or)$/.exec(key);
        if (logic) {
            const m = /^\((.*)\)$/s.exec(value);
            if (!m) throw new QueryError(`"${key}" needs its conditions in brackets`);
            filters.push(parseLogic(logic[2], Boolean(logic[1]), m[1], ctx, 1));
            continue;
        }
        countCondition(ctx);
        const field = parseField(key, columns, table);
        const cond = parseCondition(value);
        filters.push((row) => test(row, field, cond));
    }
    const select = parseSelect(params.get('select') ?? undefined, columns, table);
    const order = parseOrder(params.get('order'), columns, table);
    const limit = parseCount(params.get('limit') ?? undefined, 'limit');
    const offset = parseCount(params.get('offset') ?? undefined, 'offset') || 0;

    let found = rows.filter((row) => filters.every((f) => f(row) === true));
    if (order.length) {
        const keyed = found.map((row, index) => ({ row, index, keys: order.map((o) => comparable(readField(row, o.field), o.field.type)) }));
        keyed.sort((a, b) => {
            for (let i = 0; i < order.length; i++) {
                const { descending, nullsFirst } = order[i];
                const x = a.keys[i];
                const y = b.keys[i];
                if (x === null || y === null) {
                    if (x === y) continue;
                    return (x === null) === nullsFirst ? -1 : 1;
                }
                const c = compare(x, y);
                if (c) return descending ? -c : c;
            }
            return a.index - b.index;
        });
        found = keyed.map((k) => k.row);
    }
    const total = found.length;
    found = found.slice(offset, limit === null ? undefined : offset + limit);
    const shaped = found.map((row) => shapeRow(row, select, columns));
    return { rows: shaped, total, offset };
}

function shapeRow(row, select, columns) {
    const out = {};
    const all = () => { for (const c of Object.keys(columns)) out[c] = row[c] === undefined ? null : clone(row[c]); };
    if (!select) { all(); return out; }
    for (const item of select) {
        if (item.star) all();
        else out[item.name] = clone(readField(row, item.field));
    }
    return out;
}

const clone = (v) => (v && typeof v === 'object' ? structuredClone(v) : v);

module.exports = { runQuery, filterKeys, QueryError, splitTopLevel, compileLike, likeMatches };
