'use strict';
// The functions under /functions/v1: "build-chain", "rack-plan" and "usage".

const crypto = require('node:crypto');
const { HttpError, readJson, sendJson } = require('./http');
const { buildChain, pluginKey } = require('./chain-rules');
const { paramKey, squash } = require('./rack-plan');
const { PlanTooLong } = require('./planner');
const { usageOf, quotaFor, overLimitText } = require('./chain-quota');
const controlMaps = require('./control-maps');

const MAX_QUESTION = 2000;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function fail(status, error) {
    return new HttpError(status, { error });
}

// Every body, whatever the function: lists and nesting bounded, so no list
// the service walks can be made arbitrarily long or deep. Walked without
// recursion, since the depth is what is being checked.
const BODY_DEPTH = 12;
const BODY_ITEMS = 4096;
function checkShape(body) {
    const pending = [[body, 1]];
    while (pending.length) {
        const [value, depth] = pending.pop();
        if (!value || typeof value !== 'object') continue;
        if (depth > BODY_DEPTH) throw fail(413, `The body may nest at most ${BODY_DEPTH} deep.`);
        const items = Array.isArray(value) ? value : Object.values(value);
        if (items.length > BODY_ITEMS) throw fail(413, `A list or object in the body may hold at most ${BODY_ITEMS} items.`);
        for (const item of items) if (item && typeof item === 'object') pending.push([item, depth + 1]);
    }
}

function saveChain(store, settings, user, question, chain, usage) {
    const row = {
        id: crypto.randomUUID(),
        created_at: new Date().toISOString(),
        question,
        title: chain.title,
        chain,
    };
    return store.saveChain(user, row, settings.maxChainsPerUser, quotaFor(usage));
}

function answerFor(row) {
    return { ok: true, id: row.id, created_at: row.created_at, question: row.question, title: row.title, chain: row.chain };
}

// The plan's monthly limit reached: a sentence, and nothing saved.
function overLimit(usage) {
    return { status: 429, body: { ok: false, reason: 'over-limit', error: overLimitText(usage), used: usage.used, limit: usage.plan.chainsPerMonth } };
}

// Progress as it would come from something writing the chain stage by stage:
// each stage is first named, then given whole with its settings.
function* progressLines(chain, whole) {
    yield { __progress: 'start' };
    const done = [];
    for (const stage of chain.chain) {
        const named = { step: stage.step, plugin: stage.plugin, effect: stage.effect };
        yield { __progress: 'progress', title: chain.title, stages: [...done, named] };
        const full = whole ? { ...stage, whole: stage } : stage;
        done.push(full);
        yield { __progress: 'progress', title: chain.title, stages: [...done] };
    }
}

async function streamChain(res, { store, settings, user, question, chain, whole, usage }) {
    res.writeHead(200, {
        'Content-Type': 'application/x-ndjson; charset=utf-8',
        'Cache-Control': 'no-store',
        'X-Content-Type-Options': 'nosniff',
    });
    res.socket?.setNoDelay(true);
    let open = true;
    res.on('close', () => { open = false; });
    const write = (obj) => { if (open) res.write(`${JSON.stringify(obj)}\n`); };

    for (const line of progressLines(chain, whole)) {
        write(line);
        // A reader that went away still gets its chain saved; the page looks for it.
        if (open) await sleep(settings.streamStepMs);
    }
    const row = await saveChain(store, settings, user, question, chain, usage);
    if (row) {
        write({ __progress: 'end', ok: true, stages: chain.chain.length });
        write({ __status: 200, ...answerFor(row) });
    } else {
        // Another request took the month's last chain meanwhile.
        const refused = overLimit(await usageOf(store, settings, user));
        write({ __progress: 'end', ok: false, stages: 0 });
        write({ __status: refused.status, ...refused.body });
    }
    if (open) res.end();
}

async function handleBuildChain(req, res, ctx, body, user) {
    const { store, settings } = ctx;
    const question = typeof body.question === 'string' ? body.question.trim() : '';
    const streamed = body.stream === true || body.progress === true;
    // A streamed request reads lines; an answer given before any progress is its only line.
    const answer = (status, payload) => sendJson(res, status, streamed ? { __status: status, ...payload } : payload);
    let error = null;
    if (!user) error = [401, 'Sign in to build a chain.'];
    else if (!question) error = [400, 'Ask a question first: describe the sound you want.'];
    else if (question.length > MAX_QUESTION) error = [400, `The question is too long (at most ${MAX_QUESTION} characters).`];
    if (error) {
        const [status, text] = error;
        if (!streamed) throw fail(status, text);
        return answer(status, { error: text });
    }
    const usage = await usageOf(store, settings, user);
    if (usage.left === 0) {
        const refused = overLimit(usage);
        return answer(refused.status, refused.body);
    }
    const [catalog, controlLists] = await Promise.all([store.plugins(), store.controlLists(user)]);
    const chain = buildChain(body, { catalog, controlLists });
    // Nothing understood, or nothing left to build: said so, and nothing saved or counted.
    if (chain.understood === false) return answer(200, { ok: false, reason: chain.reason, error: chain.message, examples: chain.examples });
    if (streamed) return streamChain(res, { store, settings, user, question, chain, whole: body.whole === true, usage });
    const row = await saveChain(store, settings, user, question, chain, usage);
    if (!row) {
        const refused = overLimit(await usageOf(store, settings, user));
        return answer(refused.status, refused.body);
    }
    return answer(200, answerFor(row));
}

// The account's plan and what it has used this month.
async function handleUsage(req, res, ctx, body, user) {
    if (!user) throw fail(401, 'Sign in to see your plan.');
    const usage = await usageOf(ctx.store, ctx.settings, user);
    return sendJson(res, 200, { ok: true, ...usage });
}

async function catalogRows(store) {
    return (await store.plugins()).filter((p) => p.supported)
        .map((p) => ({ id: p.id, name: p.name, manufacturer: p.manufacturer, scan_names: [...p.scan_names], effect: p.effect || null }));
}

// The controls the page reports for a plug-in, kept for later planning. The
// owner role keeps the shared lists; any other account keeps lists of its own.
// One call stores a bounded amount, so a few calls cannot bloat the data.
async function rememberControls(store, settings, user, plugins) {
    if (plugins !== undefined && !Array.isArray(plugins)) throw fail(400, '"plugins" must be a list.');
    const given = plugins || [];
    if (given.length > settings.catalogPluginsPerCall) {
        throw fail(413, `Send at most ${settings.catalogPluginsPerCall} plug-ins in one call.`);
    }
    const entries = [];
    let bytes = 0;
    for (const p of given) {
        if (!p || typeof p.name !== 'string' || !p.name.trim()) continue;
        const name = p.name.trim().slice(0, 200);
        const manufacturer = typeof p.manufacturer === 'string' ? p.manufacturer.trim().slice(0, 200) : '';
        const params = Array.isArray(p.params) ? p.params : [];
        // Bytes as stored, not characters: text outside ASCII takes up to three times as many.
        bytes += Buffer.byteLength(JSON.stringify(params), 'utf8');
        if (bytes > settings.catalogBytesPerCall) {
            throw fail(413, `The control lists of one call may hold at most ${Math.round(settings.catalogBytesPerCall / 1024)} kB.`);
        }
        entries.push({ key: pluginKey({ name, manufacturer }), name, manufacturer, params });
    }
    if (!entries.length) return { saved: 0, scope: null };
    const scope = await store.saveControls(user, entries, { keep: settings.controlListsPerAccount, bytes: settings.controlBytesPerAccount });
    return { saved: entries.length, scope };
}

// ---------------------------------------------------------------- teaching and planning

const TEXT_MAX = 200;
const MAX_NAMES = 64;

function textIn(value, what, { optional = false } = {}) {
    if (optional && (value === undefined || value === null)) return '';
    if (typeof value !== 'string' || !value.trim()) throw fail(400, `${what} must be a text.`);
    if (value.length > TEXT_MAX) throw fail(400, `${what} may have at most ${TEXT_MAX} characters.`);
    return value.trim();
}

function pluginIn(value) {
    if (!value || typeof value !== 'object') throw fail(400, '"plugin" must be {name, manufacturer}.');
    const name = textIn(value.name, 'The plug-in\'s name');
    const manufacturer = textIn(value.manufacturer, 'The plug-in\'s manufacturer', { optional: true });
    return pluginKey({ name, manufacturer });
}

function paramIn(value) {
    if (!value || typeof value !== 'object') throw fail(400, '"param" must be {identifier, displayName}.');
    const identifier = textIn(value.identifier, 'The control\'s identifier', { optional: true });
    const displayName = textIn(value.displayName, 'The control\'s name', { optional: true });
    if (!identifier && !displayName) throw fail(400, 'The control needs an identifier or a name.');
    return { identifier, displayName };
}

// Names the producer gave to a control's positions: {text the plug-in shows: name}.
function namesIn(value) {
    if (!value || typeof value !== 'object' || Array.isArray(value)) throw fail(400, '"names" must map what the plug-in shows to your names.');
    const entries = Object.entries(value).filter(([, v]) => typeof v === 'string' && v.trim());
    if (entries.length > MAX_NAMES) throw fail(400, `Name at most ${MAX_NAMES} positions of a control.`);
    const names = {};
    for (const [shown, name] of entries) names[textIn(shown, 'A position')] = textIn(name, 'A name');
    return names;
}

// A chain's control name as taught: letters and digits only, so spellings meet.
function controlIn(value) {
    const subject = squash(textIn(value, '"control"'));
    if (!subject) throw fail(400, '"control" must name a control with letters or digits.');
    return subject;
}

async function teach(ctx, user, plugin, kind, subject, value) {
    const kept = await ctx.store.teach(user, plugin, kind, subject, value, { keep: ctx.settings.teachingsPerAccount, bytes: ctx.settings.teachingBytesPerAccount });
    return { ok: true, kept };
}

// What planning needs of what was taught for a plug-in.
async function taughtFor(store, user, plugin) {
    return store.teachingsOf(user, pluginKey(plugin));
}

// A control as the rack reads it: its texts and its list of value texts bounded.
function rackControlIn(p, limits) {
    if (!p || typeof p !== 'object') return p;
    for (const field of ['identifier', 'displayName', 'label', 'unit']) {
        if (typeof p[field] === 'string' && p[field].length > TEXT_MAX) throw fail(413, `A control's ${field} may have at most ${TEXT_MAX} characters.`);
    }
    if (Array.isArray(p.valueStrings)) {
        if (p.valueStrings.length > limits.planValueStrings) throw fail(413, `A control may list at most ${limits.planValueStrings} value texts.`);
        if (p.valueStrings.some((v) => typeof v === 'string' && v.length > TEXT_MAX)) throw fail(413, `A value text may have at most ${TEXT_MAX} characters.`);
    }
    return p;
}

function slotsIn(value, limits) {
    if (!Array.isArray(value)) throw fail(400, '"slots" must be a list of the rack\'s ready slots.');
    if (value.length > limits.planSlots) throw fail(400, `Send at most ${limits.planSlots} slots.`);
    return value.filter((s) => s && typeof s === 'object' && Number.isInteger(s.key) && typeof s.name === 'string')
        .map((s) => {
            const params = Array.isArray(s.params) ? s.params : [];
            if (params.length > limits.planControlsPerSlot) throw fail(413, `A slot may carry at most ${limits.planControlsPerSlot} controls.`);
            return { key: s.key, name: s.name.slice(0, TEXT_MAX), manufacturer: typeof s.manufacturer === 'string' ? s.manufacturer.slice(0, TEXT_MAX) : '',
                params: params.map((p) => rackControlIn(p, limits)) };
        });
}

// A chain to plan: its stages and their settings bounded, since each setting is matched against every control of its slot.
function chainIn(chain, limits) {
    const stages = chain.chain;
    if (stages.length > limits.planStages) throw fail(413, `A chain may have at most ${limits.planStages} stages to plan.`);
    let settings = 0;
    for (const stage of stages) {
        if (!stage || typeof stage !== 'object') continue;
        if (typeof stage.plugin === 'string' && stage.plugin.length > TEXT_MAX) throw fail(413, `A stage's plug-in name may have at most ${TEXT_MAX} characters.`);
        for (const setting of Array.isArray(stage.settings) ? stage.settings : []) {
            settings++;
            for (const field of ['control', 'text', 'unit']) {
                if (setting && typeof setting[field] === 'string' && setting[field].length > TEXT_MAX) throw fail(413, `A setting's ${field} may have at most ${TEXT_MAX} characters.`);
            }
        }
    }
    if (settings > limits.planSettings) throw fail(413, `A chain may have at most ${limits.planSettings} settings to plan.`);
    return chain;
}

async function plan(ctx, body, user) {
    let chain = null;
    if (body.analysisId !== undefined && body.analysisId !== null) {
        const row = await ctx.store.chainOf(user, textIn(body.analysisId, '"analysisId"'));
        if (!row || !row.chain) throw fail(404, 'That chain is not among your saved chains, so there is nothing to plan.');
        chain = row.chain;
    } else if (body.chain && typeof body.chain === 'object' && Array.isArray(body.chain.chain)) {
        chain = body.chain;
    } else {
        throw fail(400, 'Say which saved chain to plan ("analysisId").');
    }
    const slots = slotsIn(body.slots, ctx.settings);
    chainIn(chain, ctx.settings);
    const taught = {};
    for (const slot of slots) {
        const t = await taughtFor(ctx.store, user, slot);
        // A plug-in planned for the first time gets the service's own map of it.
        if (!t.draft.map) await teach(ctx, user, pluginKey(slot), 'draft', 'map', controlMaps.draftOf(slot.params));
        taught[slot.key] = controlMaps.forSlot(slot.params, t);
    }
    try {
        return await ctx.planner.plan(chain, slots, taught);
    } catch (err) {
        if (err instanceof PlanTooLong) throw fail(503, 'Planning this rack took too long; send fewer slots or controls.');
        throw err;
    }
}

const RACK_PLAN = {
    plan,
    mapinfo: async (ctx, body, user) => {
        const plugin = body.plugin && typeof body.plugin === 'object' ? body.plugin : {};
        pluginIn(plugin);
        return controlMaps.mapInfo(await taughtFor(ctx.store, user, plugin), user);
    },
    alias: (ctx, body, user) => teach(ctx, user, pluginIn(body.plugin), 'alias', controlIn(body.control), paramIn(body.param)),
    unalias: (ctx, body, user) => teach(ctx, user, pluginIn(body.plugin), 'alias', controlIn(body.control), null),
    names: (ctx, body, user) => {
        const param = paramIn(body.param);
        // The check names every position in order; the settings table maps shown texts to names.
        const names = Array.isArray(body.names) ? controlMaps.namingOf(param, body.names) : namesIn(body.names);
        return teach(ctx, user, pluginIn(body.plugin), 'names', paramKey(param), names);
    },
    unnames: (ctx, body, user) => teach(ctx, user, pluginIn(body.plugin), 'names', paramKey(paramIn(body.param)), null),
    spot: (ctx, body, user) => {
        const wanted = textIn(body.wanted, '"wanted"');
        const normalised = Number(body.normalised);
        if (typeof body.normalised !== 'number' || !Number.isFinite(normalised) || normalised < 0 || normalised > 1) {
            throw fail(400, '"normalised" must be a position from 0 to 1.');
        }
        const param = paramIn(body.param);
        return teach(ctx, user, pluginIn(body.plugin), 'spot', `${paramKey(param)}|${squash(wanted)}`, { wanted, normalised });
    },

    calibrate: async (ctx, body, user) => {
        const param = paramIn(body.param);
        const { kept } = await teach(ctx, user, pluginIn(body.plugin), 'curve', paramKey(param), controlMaps.calibrationOf(param, body.unit, body.points));
        return { ok: true, shared: kept === 'shared' };
    },
    redraft: async (ctx, body, user) => {
        if (!user.owner) throw fail(403, 'Only an owner can draft a plugin\'s map.');
        if (!Array.isArray(body.params)) throw fail(400, '"params" must be the plugin\'s control list.');
        const draft = controlMaps.draftOf(body.params);
        await teach(ctx, user, pluginIn(body.plugin), 'draft', 'map', draft);
        return { ok: true, ...draft };
    },

    whoami: (ctx, body, user) => ({ id: user.id, email: user.email, owner: Boolean(user.owner) }),
    catalog: async (ctx, body, user) => {
        const { saved, scope } = await rememberControls(ctx.store, ctx.settings, user, body.plugins);
        return { ok: true, saved, kept: scope, catalog: await catalogRows(ctx.store) };
    },
};

async function handleRackPlan(req, res, ctx, body, user) {
    if (!user) throw fail(401, 'Sign in first.');
    const action = typeof body.action === 'string' ? body.action : '';
    const run = Object.prototype.hasOwnProperty.call(RACK_PLAN, action) ? RACK_PLAN[action] : null;
    if (!run) throw fail(400, 'Unknown action');
    return sendJson(res, 200, await run(ctx, body, user));
}

const FUNCTIONS = { 'build-chain': handleBuildChain, 'rack-plan': handleRackPlan, usage: handleUsage };

async function handleFunctions(req, res, url, ctx) {
    const name = url.pathname.slice('/functions/v1/'.length);
    try {
        const fn = Object.prototype.hasOwnProperty.call(FUNCTIONS, name) ? FUNCTIONS[name] : null;
        if (!fn) throw fail(404, `Function not found: ${name}`);
        if (req.method !== 'POST') throw fail(405, 'Functions are called with POST.');
        const { user } = await ctx.auth.identify(req);
        const body = await readJson(req, ctx.settings.bodyLimitBytes);
        if (!body || typeof body !== 'object' || Array.isArray(body)) throw fail(400, 'The body must be a JSON object.');
        checkShape(body);
        return await fn(req, res, ctx, body, user);
    } catch (err) {
        if (!(err instanceof HttpError)) throw err;
        const body = err.body.error ? err.body : { error: err.message };
        return sendJson(res, err.status, body);
    }
}

module.exports = { handleFunctions, progressLines };
