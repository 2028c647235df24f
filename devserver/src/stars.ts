// Stars: each user's own bookmarks on messages, listed per chat (newest
// first) or across all chats in pages. The user's devices hear
// `stars.updated`.

import { noMessage, requireMember } from "./chat_access.js";
import { authed, badRequest, type AuthedContext, type Route } from "./http.js";
import { messageRecord, type MessageRow } from "./message_record.js";
import { visibleMessage } from "./message_views.js";

export const STAR_PAGE = 50;

function setStar(ctx: AuthedContext, starred: boolean) {
  const me = ctx.session.user.id;
  const db = ctx.app.db;
  const { chat, member } = requireMember(db, ctx.params["chat"]!, me);
  const id = ctx.params["message"]!;
  if (starred) {
    if (!visibleMessage(db, chat.id, me, member.cleared_seq, id)) throw noMessage();
    db.prepare("INSERT OR IGNORE INTO stars (user_id, message_id, chat_id) VALUES (?, ?, ?)").run(me, id, chat.id);
  } else {
    db.prepare("DELETE FROM stars WHERE user_id = ? AND message_id = ? AND chat_id = ?").run(me, id, chat.id);
  }
  ctx.app.realtime.toUser(me, "stars.updated", { chat_id: chat.id, message_id: id, starred });
  return undefined;
}

/** Every starred message of the caller, newest star first; `next` is the cursor for the following page. */
function starredPage(ctx: AuthedContext) {
  const text = ctx.query.get("before");
  const before = text === null ? Number.MAX_SAFE_INTEGER : /^\d{1,15}$/.test(text) ? Number(text) : NaN;
  if (!Number.isSafeInteger(before)) throw badRequest("The cursor is not valid.", "bad_query");
  const rows = ctx.app.db
    .prepare(
      `SELECT s.id AS star_id, m.* FROM stars s JOIN messages m ON m.id = s.message_id
         JOIN chat_members cm ON cm.chat_id = s.chat_id AND cm.user_id = s.user_id
       WHERE s.user_id = ? AND s.id < ? ORDER BY s.id DESC LIMIT ?`,
    )
    .all(ctx.session.user.id, before, STAR_PAGE + 1) as Array<MessageRow & { star_id: number }>;
  const page = rows.slice(0, STAR_PAGE);
  return { items: page.map(messageRecord), next: rows.length > STAR_PAGE ? String(page[page.length - 1]!.star_id) : null };
}

export const starRoutes: Route[] = [
  authed("PUT", "/api/chats/{chat}/stars/{message}", (ctx) => setStar(ctx, true)),
  authed("DELETE", "/api/chats/{chat}/stars/{message}", (ctx) => setStar(ctx, false)),
  authed("GET", "/api/chats/{chat}/stars", (ctx) => {
    const { chat } = requireMember(ctx.app.db, ctx.params["chat"]!, ctx.session.user.id);
    const rows = ctx.app.db
      .prepare("SELECT message_id FROM stars WHERE user_id = ? AND chat_id = ? ORDER BY id DESC")
      .all(ctx.session.user.id, chat.id) as Array<{ message_id: string }>;
    return rows.map((r) => r.message_id);
  }),
  authed("GET", "/api/stars", starredPage),
];
