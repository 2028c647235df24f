// Members' read and delivered marks. A mark only rises, never past the chat's
// newest seq; reading implies delivery. Every raise is kept with its time so
// a message's details can say when each member got and read it, and members
// hear of it as a `receipt`.

import type { App } from "./app.js";
import { membersOf, requireMember, toMembers } from "./chat_access.js";
import { endUnreadMarks } from "./chat_settings.js";
import type { Db } from "./db.js";
import { nowIso } from "./db.js";
import { authed, badRequest, bodyObject, type AuthedContext, type Route } from "./http.js";

/** The most marks one acknowledgement call may carry. */
export const MAX_ACKS = 500;

export type Mark = "read" | "delivered";

const isSeq = (value: unknown): value is number => Number.isSafeInteger(value) && (value as number) > 0;

/** Raises the caller's marks in a chat they are in; answers whether anything changed. */
export function raiseMark(app: App, chatId: string, userId: string, mark: Mark, seq: number): boolean {
  const db = app.db;
  const changed = db.transaction(() => {
    const row = db
      .prepare(
        `SELECT c.last_seq, m.read_seq, m.delivered_seq FROM chats c JOIN chat_members m ON m.chat_id = c.id
         WHERE c.id = ? AND m.user_id = ?`,
      )
      .get(chatId, userId) as { last_seq: number; read_seq: number; delivered_seq: number } | undefined;
    if (!row) return false;
    const target = Math.min(seq, row.last_seq);
    const raised: Mark[] = [];
    if (mark === "read" && target > row.read_seq) raised.push("read");
    if (target > row.delivered_seq) raised.push("delivered");
    if (raised.length === 0) return false;
    const at = nowIso();
    for (const m of raised) {
      db.prepare(`UPDATE chat_members SET ${m}_seq = ? WHERE chat_id = ? AND user_id = ?`).run(target, chatId, userId);
      db.prepare("INSERT INTO mark_history (chat_id, user_id, mark, seq, at) VALUES (?, ?, ?, ?, ?)").run(chatId, userId, m, target, at);
    }
    return true;
  })();
  if (changed) announceMarks(app, chatId, userId);
  return changed;
}

function announceMarks(app: App, chatId: string, userId: string) {
  const members = membersOf(app.db, chatId);
  const own = members.find((m) => m.user_id === userId);
  if (!own) return;
  const receipt = { chat_id: chatId, user_id: userId, read_seq: own.read_seq, delivered_seq: own.delivered_seq };
  toMembers(app, chatId, "receipt", receipt, members.map((m) => m.user_id));
}

/** When a member's mark first reached `seq`, or null while it has not. */
export function markedAt(db: Db, chatId: string, userId: string, mark: Mark, seq: number): string | null {
  const row = db
    .prepare("SELECT MIN(at) AS at FROM mark_history WHERE chat_id = ? AND user_id = ? AND mark = ? AND seq >= ?")
    .get(chatId, userId, mark, seq) as { at: string | null };
  return row.at;
}

function readAcks(body: unknown): Array<{ chat_id: string; seq: number }> {
  const acks = body !== null && typeof body === "object" ? (body as { acks?: unknown }).acks : undefined;
  if (!Array.isArray(acks)) throw badRequest("Send the delivered marks as a list.", "invalid_acks");
  if (acks.length > MAX_ACKS) throw badRequest(`Send at most ${MAX_ACKS} delivered marks at a time.`, "too_many_acks");
  return acks.map((ack: unknown) => {
    const a = ack !== null && typeof ack === "object" ? (ack as Record<string, unknown>) : {};
    if (typeof a.chat_id !== "string" || !isSeq(a.seq)) throw badRequest("A delivered mark needs a chat and a seq.", "invalid_acks");
    return { chat_id: a.chat_id, seq: a.seq };
  });
}

/** One chat's mark from `{seq}`; 403 for a chat the caller is not in. Reading also ends what the caller marked unread. */
function markOne(mark: Mark) {
  return (ctx: AuthedContext) => {
    const seq = bodyObject(ctx)["seq"];
    if (!isSeq(seq)) throw badRequest("A mark needs a seq.", "invalid_seq");
    const { chat } = requireMember(ctx.app.db, ctx.params["chat"]!, ctx.session.user.id);
    if (mark === "read") endUnreadMarks(ctx.app.db, chat.id, ctx.session.user.id);
    raiseMark(ctx.app, chat.id, ctx.session.user.id, mark, seq);
    return undefined;
  };
}

/** Marks every archived chat of the caller read; answers their ids. */
function markArchivedRead(ctx: AuthedContext) {
  const me = ctx.session.user.id;
  const rows = ctx.app.db
    .prepare(
      `SELECT c.id, c.last_seq FROM chats c JOIN chat_members m ON m.chat_id = c.id
       WHERE m.user_id = ? AND json_valid(m.settings) AND json_extract(m.settings, '$.archived') = 1`,
    )
    .all(me) as Array<{ id: string; last_seq: number }>;
  for (const row of rows) {
    endUnreadMarks(ctx.app.db, row.id, me);
    if (row.last_seq > 0) raiseMark(ctx.app, row.id, me, "read", row.last_seq);
  }
  return { chat_ids: rows.map((r) => r.id) };
}

export const markRoutes: Route[] = [
  // Marks for chats the caller is not in are ignored: a batch may name chats the caller just left.
  authed("POST", "/api/delivered", (ctx) => {
    for (const ack of readAcks(ctx.body)) raiseMark(ctx.app, ack.chat_id, ctx.session.user.id, "delivered", ack.seq);
    return undefined;
  }),
  authed("POST", "/api/chats/{chat}/delivered", markOne("delivered")),
  authed("POST", "/api/chats/{chat}/read", markOne("read")),
  authed("POST", "/api/archive/read", markArchivedRead),
];
