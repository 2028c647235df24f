// The signed-in user's own settings: profile, privacy, status, quiet hours,
// signed-in devices, phone number and PIN, and deleting the account.

import { hashPassword } from "./auth.js";
import type { Db } from "./db.js";
import { authed, badRequest, bodyObject, HttpError, notFound, optionalString, requireString, type AuthedContext, type Route } from "./http.js";
import { checkPin, dropAllSessions, normalisePhone, sendPhoneCode, usePhoneCode } from "./sign_in_steps.js";
import { userById, userRecord, type UserRow } from "./users.js";

const AUDIENCES = new Set(["everyone", "contacts", "nobody"]);
const AUDIENCE_KEYS = [
  "last_seen_visibility",
  "photo_visibility",
  "about_visibility",
  "groups_add",
  "findable_by_phone",
  "phone_visibility",
] as const;
const SWITCH_KEYS = ["read_receipts", "silence_unknown_callers"] as const;
const PRIVACY_DEFAULTS: Record<string, string | boolean> = {
  ...Object.fromEntries(AUDIENCE_KEYS.map((k) => [k, "everyone"])),
  read_receipts: true,
  silence_unknown_callers: false,
};

const characters = (text: string) => [...text].length;

function fresh(ctx: AuthedContext): UserRow {
  const user = userById(ctx.app.db, ctx.session.user.id);
  if (!user) throw notFound();
  return user;
}

const meRecord = (ctx: AuthedContext) => userRecord(fresh(ctx));

/**
 * The user's record after a change: their devices hear `me.updated`, and when
 * others see what changed (name, about, username, status), everyone who shares
 * a chat with them hears `user.updated`.
 */
function changedRecord(ctx: AuthedContext, seen: "by-others" | "by-self") {
  const userId = ctx.session.user.id;
  ctx.app.realtime.toUser(userId, "me.updated");
  if (seen === "by-others") {
    const others = ctx.app.db
      .prepare(
        `SELECT DISTINCT y.user_id FROM chat_members x JOIN chat_members y ON y.chat_id = x.chat_id
         WHERE x.user_id = ? AND y.user_id <> ?`,
      )
      .all(userId, userId) as Array<{ user_id: string }>;
    for (const { user_id } of others) ctx.app.realtime.toUser(user_id, "user.updated", { user_id: userId });
  }
  return meRecord(ctx);
}

/** Another user's record as the caller sees it: what their privacy settings show to someone who is not a contact. */
function seenRecord(ctx: AuthedContext) {
  const user = userById(ctx.app.db, ctx.params["user"]!);
  if (!user) throw notFound();
  return seenUser(user, ctx.session.user.id);
}

/** A user's record as `viewerId` sees it. */
export function seenUser(user: UserRow, viewerId: string) {
  const self = user.id === viewerId;
  const privacy = privacyOf(user);
  const shown = (key: string) => self || privacy[key] === "everyone";
  return {
    id: user.id,
    display_name: user.display_name,
    handle: user.handle,
    about: shown("about_visibility") ? user.about : "",
    avatar_url: shown("photo_visibility") ? user.avatar_url : null,
    status_emoji: user.status_emoji,
    status_text: user.status_text,
    status_until: user.status_until,
    is_contact: false,
    is_blocked: false,
  };
}

export function privacyOf(user: UserRow): Record<string, string | boolean> {
  let stored: unknown;
  try {
    stored = JSON.parse(user.privacy);
  } catch {
    stored = {};
  }
  return { ...PRIVACY_DEFAULTS, ...(stored as Record<string, string | boolean>) };
}

function updatePrivacy(ctx: AuthedContext) {
  const body = bodyObject(ctx);
  const settings = privacyOf(fresh(ctx));
  for (const [key, value] of Object.entries(body)) {
    const audience = (AUDIENCE_KEYS as readonly string[]).includes(key);
    const flag = (SWITCH_KEYS as readonly string[]).includes(key);
    if (!audience && !flag) throw badRequest(`There is no privacy setting ${key.slice(0, 64)}.`, "bad_field");
    if (audience ? !AUDIENCES.has(value as string) : typeof value !== "boolean") {
      throw badRequest(`The value of ${key} is not allowed.`, "bad_field");
    }
    settings[key] = value as string | boolean;
  }
  ctx.app.db.prepare("UPDATE users SET privacy = ? WHERE id = ?").run(JSON.stringify(settings), ctx.session.user.id);
  return settings;
}

function updateProfile(ctx: AuthedContext) {
  const body = bodyObject(ctx);
  const changes: Record<string, string> = {};
  const name = optionalString(body, "display_name", 1000);
  if (name !== undefined) {
    const trimmed = name.trim();
    if (trimmed.length === 0 || characters(trimmed) > 80) throw new HttpError(422, "Enter a name of up to 80 characters.", { code: "bad_name" });
    changes.display_name = trimmed;
  }
  const about = optionalString(body, "about", 1000);
  if (about !== undefined) {
    if (characters(about.trim()) > 140) throw new HttpError(422, "Keep the about text to 140 characters.", { code: "bad_about" });
    changes.about = about.trim();
  }
  const handle = optionalString(body, "handle", 1000);
  if (handle !== undefined) {
    const lower = handle.trim().toLowerCase();
    const taken = ctx.app.db.prepare("SELECT id FROM users WHERE handle = ? AND id <> ?").get(lower, ctx.session.user.id);
    if (!/^[a-z0-9_]{3,32}$/.test(lower) || taken) {
      throw new HttpError(422, "Use 3 to 32 lowercase letters, numbers or underscores for your username.", { code: "bad_handle" });
    }
    changes.handle = lower;
  }
  for (const [column, value] of Object.entries(changes)) {
    // Column names come from the fixed list above, never from the request.
    ctx.app.db.prepare(`UPDATE users SET ${column} = ? WHERE id = ?`).run(value, ctx.session.user.id);
  }
  return changedRecord(ctx, "by-others");
}

function setStatus(ctx: AuthedContext) {
  const body = bodyObject(ctx);
  const emoji = (optionalString(body, "emoji", 100) ?? "").trim();
  const text = (optionalString(body, "text", 1000) ?? "").trim();
  const until = optionalString(body, "until", 64);
  if (emoji.length === 0 && text.length === 0) throw badRequest("Write a status or pick an emoji.", "empty_status");
  if (characters(emoji) > 8 || characters(text) > 100) throw badRequest("That status is too long.", "bad_field");
  if (until !== undefined && Number.isNaN(Date.parse(until))) throw badRequest("The field until is not a time.", "bad_field");
  ctx.app.db
    .prepare("UPDATE users SET status_emoji = ?, status_text = ?, status_until = ? WHERE id = ?")
    .run(emoji || null, text || null, until === undefined ? null : new Date(until).toISOString(), ctx.session.user.id);
  return changedRecord(ctx, "by-others");
}

function setQuietHours(ctx: AuthedContext) {
  const body = bodyObject(ctx);
  const minutes = (v: unknown) => Number.isInteger(v) && (v as number) >= 0 && (v as number) < 1440;
  const days = body.days;
  if (!minutes(body.start) || !minutes(body.end) || !Number.isInteger(days) || (days as number) < 1 || (days as number) > 127) {
    throw badRequest("Those quiet hours are not valid.", "bad_field");
  }
  const record = {
    start: body.start,
    end: body.end,
    tz: optionalString(body, "tz", 64) ?? "UTC",
    days,
    mentions: body.mentions === true,
  };
  ctx.app.db.prepare("UPDATE users SET quiet_hours = ? WHERE id = ?").run(JSON.stringify(record), ctx.session.user.id);
  return changedRecord(ctx, "by-self");
}

function phoneSettings(user: UserRow) {
  return { phone: user.phone, pin_enabled: user.pin_hash !== null, recovery_email_set: user.recovery_email !== null };
}

function clearSetting(db: Db, userId: string, column: "status" | "quiet_hours" | "phone" | "pin") {
  const sql = {
    status: "UPDATE users SET status_emoji = NULL, status_text = NULL, status_until = NULL WHERE id = ?",
    quiet_hours: "UPDATE users SET quiet_hours = NULL WHERE id = ?",
    phone: "UPDATE users SET phone = NULL WHERE id = ?",
    pin: "UPDATE users SET pin_hash = NULL, recovery_email = NULL WHERE id = ?",
  }[column];
  db.prepare(sql).run(userId);
}

const numberTaken = () => new HttpError(409, "This number belongs to another Velna account.", { code: "phone_taken" });

export const accountRoutes: Route[] = [
  authed("GET", "/api/users/{user}", seenRecord),
  // Finding someone by the exact address (or handle) they signed up with; no partial matches, so addresses cannot be harvested.
  authed("GET", "/api/users/search", (ctx) => {
    const q = (ctx.query.get("q") ?? "").trim();
    if (q.length === 0 || q.length > 320) return [];
    const rows = ctx.app.db.prepare("SELECT * FROM users WHERE email = ? OR handle = ? ORDER BY created_at LIMIT 20").all(q, q) as UserRow[];
    return rows.map((user) => seenUser(user, ctx.session.user.id));
  }),
  authed("PATCH", "/api/me", updateProfile),
  authed("DELETE", "/api/me", (ctx) => {
    if (bodyObject(ctx).confirm !== "DELETE") throw badRequest("Type DELETE to confirm.", "confirm_required");
    const userId = ctx.session.user.id;
    dropAllSessions(ctx.app, userId);
    ctx.app.db.prepare("DELETE FROM users WHERE id = ?").run(userId);
  }),

  authed("GET", "/api/me/privacy", (ctx) => privacyOf(fresh(ctx))),
  authed("PATCH", "/api/me/privacy", updatePrivacy),

  authed("GET", "/api/me/sessions", (ctx) => {
    const rows = ctx.app.db
      .prepare("SELECT id, kind, user_agent, last_used_at FROM sessions WHERE user_id = ? ORDER BY last_used_at DESC")
      .all(ctx.session.user.id) as Array<{ id: string; kind: string; user_agent: string | null; last_used_at: string }>;
    return rows.map((row) => ({ ...row, current: row.id === ctx.session.id }));
  }),
  authed("DELETE", "/api/me/sessions/{session}", (ctx) => {
    const gone = ctx.app.db.prepare("DELETE FROM sessions WHERE id = ? AND user_id = ?").run(ctx.params.session, ctx.session.user.id);
    if (gone.changes === 0) throw notFound();
    ctx.app.realtime.dropSession(ctx.params.session!);
  }),

  authed("PUT", "/api/me/status", setStatus),
  authed("DELETE", "/api/me/status", (ctx) => {
    clearSetting(ctx.app.db, ctx.session.user.id, "status");
    return changedRecord(ctx, "by-others");
  }),
  authed("PUT", "/api/me/quiet-hours", setQuietHours),
  authed("DELETE", "/api/me/quiet-hours", (ctx) => {
    clearSetting(ctx.app.db, ctx.session.user.id, "quiet_hours");
    return changedRecord(ctx, "by-self");
  }),

  authed("GET", "/api/account/phone", (ctx) => phoneSettings(fresh(ctx))),
  authed("POST", "/api/account/phone/start", (ctx) => {
    const phone = normalisePhone(requireString(bodyObject(ctx), "phone", { max: 64 }));
    const owner = ctx.app.db.prepare("SELECT id FROM users WHERE phone = ?").get(phone) as { id: string } | undefined;
    if (owner && owner.id !== ctx.session.user.id) throw numberTaken();
    return sendPhoneCode(ctx.app, "phone_change", phone, ctx.session.user.id);
  }),
  authed("POST", "/api/account/phone/verify", (ctx) => {
    const body = bodyObject(ctx);
    const startToken = requireString(body, "start_token", { max: 256 });
    const code = requireString(body, "code", { max: 32 });
    const entry = usePhoneCode(ctx.app.db, "phone_change", startToken, code);
    if (entry.userId !== ctx.session.user.id) throw badRequest("That code has expired. Ask for a new one.", "expired");
    const phone = String(entry.data.phone);
    const owner = ctx.app.db.prepare("SELECT id FROM users WHERE phone = ?").get(phone) as { id: string } | undefined;
    if (owner && owner.id !== ctx.session.user.id) throw numberTaken();
    ctx.app.db.prepare("UPDATE users SET phone = ? WHERE id = ?").run(phone, ctx.session.user.id);
    return meRecord(ctx);
  }),
  authed("DELETE", "/api/account/phone", (ctx) => {
    clearSetting(ctx.app.db, ctx.session.user.id, "phone");
    return meRecord(ctx);
  }),
  authed("PUT", "/api/account/phone/pin", async (ctx) => {
    const body = bodyObject(ctx);
    const pin = requireString(body, "pin", { max: 32 });
    checkPin(pin);
    const recovery = optionalString(body, "recovery_email", 320)?.trim() || null;
    const pinHash = await hashPassword(pin);
    ctx.app.db.prepare("UPDATE users SET pin_hash = ?, recovery_email = ? WHERE id = ?").run(pinHash, recovery, ctx.session.user.id);
    return phoneSettings(fresh(ctx));
  }),
  authed("DELETE", "/api/account/phone/pin", (ctx) => {
    clearSetting(ctx.app.db, ctx.session.user.id, "pin");
    return phoneSettings(fresh(ctx));
  }),
];
