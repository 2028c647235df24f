// Pinned messages of a chat, for everyone in it, each for a chosen time
// ("24h", "7d", "30d") or until unpinned. Pinning is recorded as a system
// message; members hear `pins.updated`. Both changes answer the new list.

import { noMessage, requireMember, toMembers } from "./chat_access.js";
import type { Db } from "./db.js";
import { nowIso } from "./db.js";
import { authed, badRequest, bodyObject, type AuthedContext, type Route } from "./http.js";
import { messageRecord, type MessageRow } from "./message_record.js";
import { postSystem } from "./message_store.js";
import { visibleMessage } from "./message_views.js";

const DURATIONS: Record<string, number> = { "24h": 86_400_000, "7d": 7 * 86_400_000, "30d": 30 * 86_400_000 };

function pinList(db: Db, chatId: string) {
  const rows = db
    .prepare(
      `SELECT m.*, p.pinned_by, p.pinned_at FROM pins p JOIN messages m ON m.id = p.message_id
       WHERE p.chat_id = ? AND m.deleted = 0 AND (p.expires_at IS NULL OR p.expires_at > ?) ORDER BY p.pinned_at DESC`,
    )
    .all(chatId, nowIso()) as Array<MessageRow & { pinned_by: string; pinned_at: string }>;
  return rows.map((r) => ({ message: messageRecord(r), pinned_by: r.pinned_by, pinned_at: r.pinned_at }));
}

function pin(ctx: AuthedContext) {
  const me = ctx.session.user.id;
  const db = ctx.app.db;
  const { chat, member } = requireMember(db, ctx.params["chat"]!, me);
  const target = visibleMessage(db, chat.id, me, member.cleared_seq, ctx.params["message"]!);
  if (!target || target.deleted) throw noMessage();
  const duration = ctx.body === undefined ? undefined : bodyObject(ctx)["duration"];
  if (duration !== undefined && duration !== null && (typeof duration !== "string" || !(duration in DURATIONS))) {
    throw badRequest("A pin lasts 24h, 7d or 30d.", "bad_field");
  }
  const now = new Date();
  const expires = typeof duration === "string" ? new Date(now.getTime() + DURATIONS[duration]!).toISOString() : null;
  db.prepare("INSERT OR REPLACE INTO pins (chat_id, message_id, pinned_by, pinned_at, expires_at) VALUES (?, ?, ?, ?, ?)").run(
    chat.id,
    target.id,
    me,
    now.toISOString(),
    expires,
  );
  postSystem(ctx.app, chat.id, me, { event: "pinned" });
  toMembers(ctx.app, chat.id, "pins.updated", { chat_id: chat.id });
  return pinList(db, chat.id);
}

function unpin(ctx: AuthedContext) {
  const { chat } = requireMember(ctx.app.db, ctx.params["chat"]!, ctx.session.user.id);
  const removed = ctx.app.db.prepare("DELETE FROM pins WHERE chat_id = ? AND message_id = ?").run(chat.id, ctx.params["message"]);
  if (removed.changes > 0) toMembers(ctx.app, chat.id, "pins.updated", { chat_id: chat.id });
  return pinList(ctx.app.db, chat.id);
}

export const pinRoutes: Route[] = [
  authed("GET", "/api/chats/{chat}/pins", (ctx) => pinList(ctx.app.db, requireMember(ctx.app.db, ctx.params["chat"]!, ctx.session.user.id).chat.id)),
  authed("PUT", "/api/chats/{chat}/pins/{message}", pin),
  authed("DELETE", "/api/chats/{chat}/pins/{message}", unpin),
];
