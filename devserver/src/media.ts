// Attachment uploads and downloads: the service hands out signed storage
// addresses for single uploads, the parts of multipart uploads and ranged
// downloads, and keeps a record of each object (who uploaded it, for which
// chat). It never reads the bytes: attachments are encrypted before upload.

import type { App } from "./app.js";
import { memberOf, requireMember } from "./chat_access.js";
import type { Db } from "./db.js";
import { authed, badRequest, bodyObject, HttpError, optionalString, requireString, type AuthedContext, type Route } from "./http.js";
import { KEY_PATTERN, newKey, noUpload } from "./object_store.js";

/** Largest stored object: a 2 GiB file in the chunked format. */
export const MAX_OBJECT_SIZE = 2_147_483_648;
/** Smallest and largest part: 8 sealed chunks of the smallest and of the largest chunk size. */
export const MIN_PART_SIZE = 8 * (1024 + 16);
export const MAX_PART_SIZE = 8 * (16_777_216 + 16);
/** Part addresses asked for at once. */
export const MAX_PART_URLS = 1000;
/** An unfinished multipart upload is dropped this long after it started. */
export const MULTIPART_LIFETIME_MS = 7 * 24 * 3600 * 1000;

export const MEDIA_MIGRATION = `
  CREATE TABLE media_objects (
    key          TEXT PRIMARY KEY,
    owner_id     TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    chat_id      TEXT,
    size         INTEGER NOT NULL,
    part_size    INTEGER,
    purpose      TEXT,
    created_at   TEXT NOT NULL,
    completed_at TEXT
  );
`;

interface MediaRow {
  key: string;
  owner_id: string;
  chat_id: string | null;
  size: number;
  /** null for a single upload. */
  part_size: number | null;
  created_at: string;
  completed_at: string | null;
}

interface Multipart extends MediaRow {
  part_size: number;
  parts: number;
}

const noMedia = () => new HttpError(404, "There is no such file.", { code: "no_media" });
const alreadyComplete = () => new HttpError(409, "This upload is already complete.", { code: "upload_complete" });

const partCount = (size: number, partSize: number) => Math.max(1, Math.ceil(size / partSize));

/** Bytes of part `part` (from 1): every part but the last is `part_size` long. */
const partLength = (m: Multipart, part: number) => (part < m.parts ? m.part_size : m.size - (m.parts - 1) * m.part_size);

function wholeNumber(b: Record<string, unknown>, field: string): number {
  const v = b[field];
  if (!Number.isSafeInteger(v) || (v as number) < 0) throw badRequest(`The field ${field} must be a whole number.`, "bad_field");
  return v as number;
}

/** The fields both kinds of upload start with; the chat, when given, must be one the caller is in. */
function newObject(ctx: AuthedContext, partSize: number | null): MediaRow {
  const b = bodyObject(ctx);
  const chatId = optionalString(b, "chat_id", 200) ?? null;
  const size = wholeNumber(b, "size");
  const purpose = optionalString(b, "purpose", 64) ?? null;
  if (chatId !== null) requireMember(ctx.app.db, chatId, ctx.session.user.id);
  if (size > MAX_OBJECT_SIZE) throw new HttpError(413, "Files can be up to 2 GB.", { code: "too_large" });
  const row: MediaRow = {
    key: newKey(),
    owner_id: ctx.session.user.id,
    chat_id: chatId,
    size,
    part_size: partSize,
    created_at: new Date(ctx.app.storage.now()).toISOString(),
    completed_at: null,
  };
  ctx.app.db
    .prepare("INSERT INTO media_objects (key, owner_id, chat_id, size, part_size, purpose, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)")
    .run(row.key, row.owner_id, row.chat_id, row.size, row.part_size, purpose, row.created_at);
  return row;
}

function mediaRow(db: Db, key: string | null): MediaRow | undefined {
  if (key === null || !KEY_PATTERN.test(key)) return undefined;
  return db.prepare("SELECT * FROM media_objects WHERE key = ?").get(key) as MediaRow | undefined;
}

/** The caller's own multipart upload; an unknown, foreign, aborted or expired one answers 404. */
async function ownMultipart(app: App, key: unknown, userId: string): Promise<Multipart> {
  const row = mediaRow(app.db, typeof key === "string" ? key : null);
  if (!row || row.owner_id !== userId || row.part_size === null) throw noUpload();
  const m: Multipart = { ...row, part_size: row.part_size, parts: partCount(row.size, row.part_size) };
  if (m.completed_at !== null) return m;
  const expired = Date.parse(m.created_at) + MULTIPART_LIFETIME_MS <= app.storage.now();
  if (expired || !(await app.storage.store.hasUpload(m.key))) {
    await dropMultipart(app, m.key);
    throw new HttpError(404, "This upload has expired.", { code: "upload_expired" });
  }
  return m;
}

async function dropMultipart(app: App, key: string) {
  await app.storage.store.dropUpload(key);
  app.db.prepare("DELETE FROM media_objects WHERE key = ? AND completed_at IS NULL").run(key);
}

/** Completions under way, so that a repeated request joins the running one instead of joining the parts twice. */
const completing = new Map<string, Promise<void>>();

async function complete(app: App, m: Multipart) {
  const parts = await app.storage.store.listParts(m.key);
  const stored = new Set(parts.map((p) => p.part));
  for (let part = 1; part <= m.parts; part++) {
    if (!stored.has(part)) throw new HttpError(409, "Some parts of this upload have not arrived.", { code: "parts_missing" });
  }
  await app.storage.store.completeUpload(m.key, m.parts);
  app.db.prepare("UPDATE media_objects SET completed_at = ? WHERE key = ?").run(new Date(app.storage.now()).toISOString(), m.key);
}

export const mediaRoutes: Route[] = [
  authed("POST", "/api/media/uploads", (ctx) => {
    const row = newObject(ctx, null);
    return { key: row.key, url: ctx.app.storage.signedUrl({ method: "PUT", key: row.key, length: row.size }) };
  }),

  // `v` = 2 asks for an address that serves byte ranges; every address here does.
  authed("GET", "/api/media/url", async (ctx) => {
    const v = ctx.query.get("v");
    if (v !== null && v !== "1" && v !== "2") throw badRequest("v must be 1 or 2.", "bad_field");
    const row = mediaRow(ctx.app.db, ctx.query.get("key"));
    const userId = ctx.session.user.id;
    const mayRead = row && (row.owner_id === userId || row.chat_id === null || memberOf(ctx.app.db, row.chat_id, userId));
    if (!mayRead || (await ctx.app.storage.store.objectSize(row.key)) === undefined) throw noMedia();
    return { url: ctx.app.storage.signedUrl({ method: "GET", key: row.key }) };
  }),

  authed("POST", "/api/media/multipart", async (ctx) => {
    const partSize = wholeNumber(bodyObject(ctx), "part_size");
    if (partSize < MIN_PART_SIZE || partSize > MAX_PART_SIZE) {
      throw badRequest(`part_size must be ${MIN_PART_SIZE} to ${MAX_PART_SIZE} bytes.`, "bad_field");
    }
    const row = newObject(ctx, partSize);
    await ctx.app.storage.store.startUpload(row.key);
    return { key: row.key, parts: partCount(row.size, partSize), part_size: partSize };
  }),

  authed("POST", "/api/media/multipart/urls", async (ctx) => {
    const b = bodyObject(ctx);
    const parts = b["parts"];
    if (!Array.isArray(parts) || parts.length === 0 || parts.length > MAX_PART_URLS) {
      throw badRequest(`parts must list 1 to ${MAX_PART_URLS} part numbers.`, "bad_field");
    }
    const m = await ownMultipart(ctx.app, requireString(b, "key", { max: 64 }), ctx.session.user.id);
    if (m.completed_at !== null) throw alreadyComplete();
    if (!parts.every((p) => Number.isSafeInteger(p) && p >= 1 && p <= m.parts)) {
      throw badRequest(`Part numbers run from 1 to ${m.parts}.`, "bad_field");
    }
    const urls: Record<string, string> = {};
    for (const part of parts as number[]) {
      urls[String(part)] = ctx.app.storage.signedUrl({ method: "PUT", key: m.key, part, length: partLength(m, part) });
    }
    return { urls };
  }),

  authed("GET", "/api/media/multipart/parts", async (ctx) => {
    const m = await ownMultipart(ctx.app, ctx.query.get("key"), ctx.session.user.id);
    if (m.completed_at !== null) throw alreadyComplete();
    return { parts: (await ctx.app.storage.store.listParts(m.key)).filter((p) => p.part <= m.parts) };
  }),

  // A repeated completion answers the same as the first, so a lost answer can be asked for again.
  authed("POST", "/api/media/multipart/complete", async (ctx) => {
    const b = bodyObject(ctx);
    if (b["whole"] !== undefined && typeof b["whole"] !== "boolean") throw badRequest("whole must be true or false.", "bad_field");
    const m = await ownMultipart(ctx.app, requireString(b, "key", { max: 64 }), ctx.session.user.id);
    if (m.completed_at === null) {
      let running = completing.get(m.key);
      if (!running) {
        running = complete(ctx.app, m).finally(() => completing.delete(m.key));
        completing.set(m.key, running);
      }
      await running;
    }
    return { key: m.key, size: m.size };
  }),

  authed("DELETE", "/api/media/multipart", async (ctx) => {
    const m = await ownMultipart(ctx.app, ctx.query.get("key"), ctx.session.user.id);
    if (m.completed_at !== null) throw alreadyComplete();
    await dropMultipart(ctx.app, m.key);
    return undefined;
  }),
];
