// Saved chains for the browser tests, handed to the service as data of its
// older one-file format: an owner account with a known password and as many
// chains, as old and as odd, as a test needs.
import crypto from "node:crypto";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const { hashPassword } = require("../../service/lib/passwords.js");
const { CATALOG } = require("../../service/lib/seed.js");

export const OWNER_EMAIL = "demo@tarvel.local";

/** A stage of a saved chain. */
export const stage = (step, plugin, effect, purpose, extra = {}) => ({ step, plugin, effect, purpose, settings: [], ...extra });

/**
 * The service's data with one owner account and its chains. chains: [{title,
 * question, summary, stages, minutesAgo}]; each gets an id and a time.
 */
export async function seedData({ password, chains, plugins = CATALOG }) {
  const owner = { id: crypto.randomUUID(), email: OWNER_EMAIL, passwordHash: await hashPassword(password), owner: true, createdAt: "2025-01-01T00:00:00.000Z" };
  const now = Date.now();
  const analyses = chains.map((c, i) => ({
    id: c.id || crypto.randomUUID(),
    user_id: owner.id,
    created_at: new Date(now - (c.minutesAgo ?? i + 1) * 60000).toISOString(),
    question: c.question ?? `Question ${i + 1}`,
    title: c.title ?? null,
    chain: { title: c.chainTitle ?? c.title ?? "", summary: c.summary ?? "", chain: c.stages ?? [] },
  }));
  return { data: { format: 1, signingKey: crypto.randomBytes(32).toString("base64"), users: [owner], analyses, plugins: plugins.map((p) => ({ ...p })) }, analyses };
}
