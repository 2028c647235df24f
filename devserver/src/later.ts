// Things that happen later: scheduled messages, posted at their time as if
// the sender posted them then, and reminders, marked notified at theirs. A
// timer per running server checks what is due; anything due while the
// server was stopped goes out at the first check after it starts.

import { randomUUID } from "node:crypto";
import type { App } from "./app.js";
import { memberOf, noMessage, requireMember } from "./chat_access.js";
import type { Db } from "./db.js";
import { nowIso } from "./db.js";
import { authed, badRequest, bodyObject, HttpError, notFound, requireString, type AuthedContext, type Route } from "./http.js";
import { messageRecord } from "./message_record.js";
import { announceMessage, appendMessage, messageById } from "./message_store.js";
import { visibleMessage } from "./message_views.js";
import { stringList } from "./messages.js";

/** How often due items are looked for. */
export const CHECK_INTERVAL_MS = 1000;
const MAX_AHEAD_MS = 400 * 86_400_000;

interface ScheduledRow {
  id: string;
  chat_id: string;
  user_id: string;
  client_id: string;
  envelope: string;
  send_at: string;
  thread_root: string | null;
  mentions: string;
}

interface ReminderRow {
  id: string;
  chat_id: string;
  user_id: string;
  message_id: string;
  remind_at: string;
  notified: number;
  done: number;
}

/** An ISO instant no more than about a year ahead, normalised to the form the tables compare as text. */
function instant(value: unknown, field: string): string {
  const ms = typeof value === "string" && value.length <= 40 ? Date.parse(value) : NaN;
  if (Number.isNaN(ms) || ms > Date.now() + MAX_AHEAD_MS) throw badRequest(`The field ${field} must be a time within a year.`, "bad_field");
  return new Date(ms).toISOString();
}

const scheduledRecord = (r: ScheduledRow) => ({ id: r.id, chat_id: r.chat_id, client_id: r.client_id, send_at: r.send_at, thread_root: r.thread_root });

function ownScheduled(ctx: AuthedContext): ScheduledRow {
  const row = ctx.app.db.prepare("SELECT * FROM scheduled WHERE id = ? AND user_id = ?").get(ctx.params["id"], ctx.session.user.id) as ScheduledRow | undefined;
  if (!row) throw notFound();
  return row;
}

/** Posts a scheduled message now, unless its sender left the chat; either way it leaves the schedule. */
function postScheduled(app: App, row: ScheduledRow) {
  const db = app.db;
  db.prepare("DELETE FROM scheduled WHERE id = ?").run(row.id);
  const root = row.thread_root === null ? undefined : messageById(db, row.thread_root);
  const already = db.prepare("SELECT 1 FROM messages WHERE sender_id = ? AND client_id = ?").get(row.user_id, row.client_id);
  if (memberOf(db, row.chat_id, row.user_id) && !already) {
    const stored = appendMessage(db, {
      chatId: row.chat_id,
      senderId: row.user_id,
      clientId: row.client_id,
      kind: "message",
      envelope: row.envelope,
      // A thread whose root was deleted meanwhile gets the message in the main conversation.
      threadRoot: root && !root.deleted ? root.id : null,
      mentions: JSON.parse(row.mentions) as string[],
    });
    announceMessage(app, stored);
  }
  app.realtime.toUser(row.user_id, "scheduled.updated", { sent: row.client_id });
}

function schedule(ctx: AuthedContext) {
  const me = ctx.session.user.id;
  const db = ctx.app.db;
  const { chat } = requireMember(db, ctx.params["chat"]!, me);
  const body = bodyObject(ctx);
  const clientId = requireString(body, "client_id", { max: 200 });
  if (body["envelope"] === undefined || body["envelope"] === null) throw badRequest("The field envelope is missing.", "missing_field");
  const sendAt = instant(body["send_at"], "send_at");
  const threadRoot = body["thread_root"] ?? null;
  if (threadRoot !== null) {
    const root = typeof threadRoot === "string" ? messageById(db, threadRoot) : undefined;
    if (!root || root.chat_id !== chat.id || root.thread_root !== null) throw noMessage();
  }
  const mentions = stringList(body["mentions"], "mentions");
  const taken = db.prepare("SELECT 1 FROM scheduled WHERE user_id = ? AND client_id = ? UNION SELECT 1 FROM messages WHERE sender_id = ? AND client_id = ?");
  if (taken.get(me, clientId, me, clientId)) throw new HttpError(409, "This client id was already used.", { code: "client_id_taken" });
  const row: ScheduledRow = {
    id: randomUUID(),
    chat_id: chat.id,
    user_id: me,
    client_id: clientId,
    envelope: JSON.stringify(body["envelope"]),
    send_at: sendAt,
    thread_root: threadRoot as string | null,
    mentions: JSON.stringify(mentions),
  };
  db.prepare(
    `INSERT INTO scheduled (id, chat_id, user_id, client_id, envelope, send_at, thread_root, mentions)
     VALUES (@id, @chat_id, @user_id, @client_id, @envelope, @send_at, @thread_root, @mentions)`,
  ).run(row);
  ctx.app.realtime.toUser(me, "scheduled.updated", {});
  return scheduledRecord(row);
}

function reminderRecord(db: Db, r: ReminderRow) {
  const message = messageById(db, r.message_id);
  return { id: r.id, chat_id: r.chat_id, message: message ? messageRecord(message) : null, remind_at: r.remind_at, notified: r.notified !== 0, done: r.done !== 0 };
}

function ownReminder(ctx: AuthedContext): ReminderRow {
  const row = ctx.app.db.prepare("SELECT * FROM reminders WHERE id = ? AND user_id = ?").get(ctx.params["id"], ctx.session.user.id) as ReminderRow | undefined;
  if (!row) throw notFound();
  return row;
}

function updateReminder(ctx: AuthedContext) {
  const row = ownReminder(ctx);
  const next = { ...row };
  for (const [key, value] of Object.entries(bodyObject(ctx))) {
    if (key === "remind_at") {
      next.remind_at = instant(value, key);
      next.notified = 0;
    } else if (key === "done") {
      if (typeof value !== "boolean") throw badRequest("The field done must be true or false.", "bad_field");
      next.done = value ? 1 : 0;
    } else {
      throw badRequest(`The field ${key.slice(0, 64)} cannot be changed.`, "bad_field");
    }
  }
  ctx.app.db.prepare("UPDATE reminders SET remind_at = ?, notified = ?, done = ? WHERE id = ?").run(next.remind_at, next.notified, next.done, row.id);
  ctx.app.realtime.toUser(row.user_id, "reminders.updated");
  return undefined;
}

export const laterRoutes: Route[] = [
  authed("POST", "/api/chats/{chat}/scheduled", schedule),
  authed("GET", "/api/scheduled", (ctx) => {
    const chat = ctx.query.get("chat_id");
    const rows = ctx.app.db
      .prepare(`SELECT * FROM scheduled WHERE user_id = ? ${chat === null ? "" : "AND chat_id = ?"} ORDER BY send_at, id`)
      .all(...(chat === null ? [ctx.session.user.id] : [ctx.session.user.id, chat])) as ScheduledRow[];
    return rows.map(scheduledRecord);
  }),
  authed("PATCH", "/api/scheduled/{id}", (ctx) => {
    const row = ownScheduled(ctx);
    ctx.app.db.prepare("UPDATE scheduled SET send_at = ? WHERE id = ?").run(instant(bodyObject(ctx)["send_at"], "send_at"), row.id);
    ctx.app.realtime.toUser(row.user_id, "scheduled.updated", {});
    return undefined;
  }),
  authed("DELETE", "/api/scheduled/{id}", (ctx) => {
    const row = ownScheduled(ctx);
    ctx.app.db.prepare("DELETE FROM scheduled WHERE id = ?").run(row.id);
    ctx.app.realtime.toUser(row.user_id, "scheduled.updated", {});
    return undefined;
  }),
  authed("POST", "/api/scheduled/{id}/send", (ctx) => {
    postScheduled(ctx.app, ownScheduled(ctx));
    return undefined;
  }),
  authed("POST", "/api/chats/{chat}/reminders", (ctx) => {
    const me = ctx.session.user.id;
    const db = ctx.app.db;
    const { chat, member } = requireMember(db, ctx.params["chat"]!, me);
    const body = bodyObject(ctx);
    const messageId = body["message_id"];
    if (typeof messageId !== "string" || !visibleMessage(db, chat.id, me, member.cleared_seq, messageId)) throw noMessage();
    db.prepare("INSERT INTO reminders (id, chat_id, user_id, message_id, remind_at) VALUES (?, ?, ?, ?, ?)").run(
      randomUUID(),
      chat.id,
      me,
      messageId,
      instant(body["remind_at"], "remind_at"),
    );
    ctx.app.realtime.toUser(me, "reminders.updated");
    return undefined;
  }),
  authed("GET", "/api/reminders", (ctx) => {
    const done = ctx.query.get("done") === "true" ? 1 : 0;
    const rows = ctx.app.db
      .prepare("SELECT * FROM reminders WHERE user_id = ? AND done = ? ORDER BY remind_at, id")
      .all(ctx.session.user.id, done) as ReminderRow[];
    return rows.map((r) => reminderRecord(ctx.app.db, r));
  }),
  authed("PATCH", "/api/reminders/{id}", updateReminder),
  authed("DELETE", "/api/reminders/{id}", (ctx) => {
    const row = ownReminder(ctx);
    ctx.app.db.prepare("DELETE FROM reminders WHERE id = ?").run(row.id);
    ctx.app.realtime.toUser(row.user_id, "reminders.updated");
    return undefined;
  }),
];

/** Posts due scheduled messages and notifies due reminders. */
export function runDue(app: App) {
  const now = nowIso();
  const due = app.db.prepare("SELECT * FROM scheduled WHERE send_at <= ? ORDER BY send_at, id").all(now) as ScheduledRow[];
  for (const row of due) postScheduled(app, row);
  const reminded = app.db
    .prepare("UPDATE reminders SET notified = 1 WHERE notified = 0 AND done = 0 AND remind_at <= ? RETURNING user_id")
    .all(now) as Array<{ user_id: string }>;
  for (const user of new Set(reminded.map((r) => r.user_id))) app.realtime.toUser(user, "reminders.updated");
}

/** Starts the check for due items; the returned function stops it. */
export function startLaterTimer(app: App): () => void {
  const timer = setInterval(() => {
    try {
      runDue(app);
    } catch (err) {
      console.error("devserver: posting due items failed:", err instanceof Error ? err.message : String(err));
    }
  }, CHECK_INTERVAL_MS);
  timer.unref();
  return () => clearInterval(timer);
}
