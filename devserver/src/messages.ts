// Messages of a chat: posting (idempotent per sender and client id), paging,
// hiding for oneself, deleting for everyone, a message's surroundings and its
// delivery details, and clearing a chat's history for oneself.

import { membersOf, noMessage, notAllowed, recordFor, requireMember } from "./chat_access.js";
import type { Db } from "./db.js";
import { authed, badRequest, bodyObject, HttpError, requireString, type AuthedContext, type Route } from "./http.js";
import { markedAt, raiseMark } from "./marks.js";
import { messageRecord, POSTED_KINDS, RELATION_KINDS, ROW_KINDS, type MessageRow } from "./message_record.js";
import { announceMessage, appendMessage, messageById } from "./message_store.js";
import { viewPage, visibleMessage } from "./message_views.js";
import { takeSendFault } from "./send_faults.js";
import { saveOwnSettings, unarchiveOnMessage } from "./chat_settings.js";
import { actsAsAdmin } from "./space_access.js";

export const DEFAULT_PAGE = 50;
export const MAX_PAGE = 200;
/** Largest list of ids (mentions, attachments, hidden messages) one call may carry. */
export const MAX_IDS = 500;
export const MAX_CLIENT_ID = 200;

const isRowKind = (kind: string) => (ROW_KINDS as readonly string[]).includes(kind);

/** A list of ids (at most MAX_IDS); absent or null reads as empty. */
export function stringList(value: unknown, field: string): string[] {
  if (value === undefined || value === null) return [];
  if (!Array.isArray(value) || value.length > MAX_IDS || !value.every((v) => typeof v === "string" && v.length <= MAX_CLIENT_ID)) {
    throw badRequest(`The field ${field} must be a list of ids.`, "bad_field");
  }
  return value as string[];
}

function forwardedList(value: unknown): Array<{ key: string; message_id: string }> {
  if (value === undefined || value === null) return [];
  const ok =
    Array.isArray(value) &&
    value.length <= MAX_IDS &&
    value.every((f) => f !== null && typeof f === "object" && typeof f.key === "string" && typeof f.message_id === "string");
  if (!ok) throw badRequest("The field forwarded must list a key and a message id for each file.", "bad_field");
  return (value as Array<{ key: string; message_id: string }>).map((f) => ({ key: f.key, message_id: f.message_id }));
}

function optionalId(body: Record<string, unknown>, field: string): string | null {
  const v = body[field];
  if (v === undefined || v === null) return null;
  if (typeof v !== "string" || v.length === 0 || v.length > MAX_CLIENT_ID) throw badRequest(`The field ${field} is not valid.`, "bad_field");
  return v;
}

/** A live message of the chat to relate to or reply under. */
function liveTarget(db: Db, chatId: string, id: string): MessageRow {
  const target = messageById(db, id);
  if (!target || target.chat_id !== chatId || target.deleted) throw noMessage();
  return target;
}

function deviceOf(db: Db, sessionId: string): string | null {
  const row = db.prepare("SELECT device_id FROM session_devices WHERE session_id = ?").get(sessionId) as { device_id: string } | undefined;
  return row?.device_id ?? null;
}

function sendMessage(ctx: AuthedContext) {
  const fault = takeSendFault(ctx.app);
  if (fault) throw fault;
  const db = ctx.app.db;
  const me = ctx.session.user.id;
  const { chat, member } = requireMember(db, ctx.params["chat"]!, me);
  const body = bodyObject(ctx);
  const clientId = requireString(body, "client_id", { max: MAX_CLIENT_ID });
  // A repeated post (a retry after a lost answer) gets the message the first one stored.
  const earlier = db.prepare("SELECT * FROM messages WHERE sender_id = ? AND client_id = ?").get(me, clientId) as MessageRow | undefined;
  if (earlier) {
    if (earlier.chat_id !== chat.id) {
      throw new HttpError(409, "This client id was already used in another chat.", { code: "client_id_taken" });
    }
    return messageRecord(earlier);
  }
  const kind = body["kind"];
  if (typeof kind !== "string" || !POSTED_KINDS.has(kind)) throw badRequest("The kind of message is not valid.", "bad_kind");
  if (body["envelope"] === undefined || body["envelope"] === null) throw badRequest("The field envelope is missing.", "missing_field");
  const relatesTo = optionalId(body, "relates_to");
  if (RELATION_KINDS.has(kind) !== (relatesTo !== null)) {
    throw badRequest(relatesTo === null ? "This kind of message needs relates_to." : "Only relations carry relates_to.", "bad_field");
  }
  if (relatesTo !== null) liveTarget(db, chat.id, relatesTo);
  const threadRoot = optionalId(body, "thread_root");
  if (threadRoot !== null) {
    if (kind !== "message" && kind !== "notice") throw badRequest("Only messages and notices go into a thread.", "bad_field");
    const root = liveTarget(db, chat.id, threadRoot);
    if (root.thread_root !== null || !isRowKind(root.kind)) throw badRequest("A thread starts at a message of the chat.", "bad_field");
  }
  // Where only admins post, members still react, edit, vote and reply in threads.
  if (chat.only_admins_post && !actsAsAdmin(db, chat, member) && !RELATION_KINDS.has(kind) && threadRoot === null) {
    throw notAllowed("Only admins can send messages here.");
  }
  const silent = body["silent"];
  if (silent !== undefined && silent !== null && typeof silent !== "boolean") throw badRequest("The field silent must be true or false.", "bad_field");
  const row = appendMessage(db, {
    chatId: chat.id,
    senderId: me,
    senderDeviceId: deviceOf(db, ctx.session.id),
    clientId,
    kind,
    envelope: JSON.stringify(body["envelope"]),
    relatesTo,
    threadRoot,
    mentions: stringList(body["mentions"], "mentions"),
    attachments: stringList(body["attachments"], "attachments"),
    forwarded: forwardedList(body["forwarded"]),
    silent: silent === true,
  });
  if (kind === "message") unarchiveOnMessage(db, chat.id);
  announceMessage(ctx.app, row);
  return messageRecord(row);
}

/** A whole-number query value within bounds; absent gives undefined. */
function querySeq(ctx: AuthedContext, name: string, min: number, max = Number.MAX_SAFE_INTEGER): number | undefined {
  const text = ctx.query.get(name);
  if (text === null) return undefined;
  const n = /^\d{1,16}$/.test(text) ? Number(text) : NaN;
  if (!Number.isSafeInteger(n) || n < min || n > max) throw badRequest(`The query ${name} is not valid.`, "bad_query");
  return n;
}

function listMessages(ctx: AuthedContext) {
  const me = ctx.session.user.id;
  const { chat, member } = requireMember(ctx.app.db, ctx.params["chat"]!, me);
  const kind = ctx.query.get("kind") ?? undefined;
  const rows = viewPage(
    ctx.app.db,
    { chatId: chat.id, userId: me, clearedSeq: member.cleared_seq, thread: ctx.query.get("thread"), kind },
    { limit: querySeq(ctx, "limit", 1, MAX_PAGE) ?? DEFAULT_PAGE, before: querySeq(ctx, "before", 1), after: querySeq(ctx, "after", 0) },
  );
  return rows.map(messageRecord);
}

function hideMessages(ctx: AuthedContext) {
  const me = ctx.session.user.id;
  const { chat } = requireMember(ctx.app.db, ctx.params["chat"]!, me);
  const ids = stringList(bodyObject(ctx)["message_ids"], "message_ids");
  const db = ctx.app.db;
  const hidden = db.transaction(() =>
    ids.filter((id) => {
      const row = messageById(db, id);
      if (!row || row.chat_id !== chat.id) return false;
      return db.prepare("INSERT OR IGNORE INTO hidden_messages (user_id, message_id) VALUES (?, ?)").run(me, id).changes > 0;
    }),
  )();
  if (hidden.length > 0) ctx.app.realtime.toUser(me, "messages.hidden", { chat_id: chat.id, message_ids: hidden });
  return undefined;
}

/** Deletes for everyone: the sender may, and so may the admins of a group or channel. */
function deleteMessage(ctx: AuthedContext) {
  const me = ctx.session.user.id;
  const db = ctx.app.db;
  const { chat, member } = requireMember(db, ctx.params["chat"]!, me);
  const target = messageById(db, ctx.params["message"]!);
  if (!target || target.chat_id !== chat.id || target.deleted || !isRowKind(target.kind) || target.kind === "system") throw noMessage();
  if (target.sender_id !== me && !((chat.kind === "group" || chat.kind === "channel") && actsAsAdmin(db, chat, member))) {
    throw notAllowed("You can only delete your own messages.");
  }
  const row = db.transaction(() => {
    db.prepare("UPDATE messages SET deleted = 1, envelope = NULL WHERE id = ?").run(target.id);
    return appendMessage(db, { chatId: chat.id, senderId: me, kind: "delete", relatesTo: target.id });
  })();
  announceMessage(ctx.app, row);
  return undefined;
}

/** The message in the path, as long as the caller can see it. */
function visibleTarget(ctx: AuthedContext) {
  const me = ctx.session.user.id;
  const { chat, member } = requireMember(ctx.app.db, ctx.params["chat"]!, me);
  const target = visibleMessage(ctx.app.db, chat.id, me, member.cleared_seq, ctx.params["message"]!);
  if (!target) throw noMessage();
  return { me, chat, member, target };
}

function messageContext(ctx: AuthedContext) {
  const db = ctx.app.db;
  const { me, chat, member, target } = visibleTarget(ctx);
  const limit = querySeq(ctx, "limit", 1, MAX_PAGE) ?? DEFAULT_PAGE;
  const view = { chatId: chat.id, userId: me, clearedSeq: member.cleared_seq, thread: target.thread_root };
  const wantBefore = Math.floor((limit - 1) / 2);
  const wantAfter = limit - 1 - wantBefore;
  // One more than wanted on each side tells whether the view goes on.
  const before = viewPage(db, view, { limit: wantBefore + 1, before: target.seq });
  const after = viewPage(db, view, { limit: wantAfter + 1, after: target.seq });
  return {
    messages: [...before.slice(before.length > wantBefore ? 1 : 0), target, ...after.slice(0, wantAfter)].map(messageRecord),
    has_before: before.length > wantBefore,
    has_after: after.length > wantAfter,
    ...(target.thread_root === null ? {} : { thread_root: target.thread_root }),
    chat_kind: chat.kind,
    space_id: chat.space_id,
  };
}

function messageInfo(ctx: AuthedContext) {
  const db = ctx.app.db;
  const { chat, target } = visibleTarget(ctx);
  const recipients = membersOf(db, chat.id)
    .filter((m) => m.user_id !== target.sender_id)
    .map((m) => {
      const deliveredAt = m.delivered_seq >= target.seq ? markedAt(db, chat.id, m.user_id, "delivered", target.seq) : null;
      const readAt = m.read_seq >= target.seq ? markedAt(db, chat.id, m.user_id, "read", target.seq) : null;
      return {
        user_id: m.user_id,
        delivered: m.delivered_seq >= target.seq,
        delivered_at: deliveredAt,
        read: m.read_seq >= target.seq,
        read_at: readAt,
      };
    });
  return { sent_at: target.created_at, recipients };
}

/** Clears the history up to now for the caller only; what was cleared counts as read. */
function clearChat(ctx: AuthedContext) {
  const me = ctx.session.user.id;
  const db = ctx.app.db;
  const { chat } = requireMember(db, ctx.params["chat"]!, me);
  const flag = ctx.body === undefined ? false : bodyObject(ctx)["delete"];
  if (flag !== undefined && typeof flag !== "boolean") throw badRequest("The field delete must be true or false.", "bad_field");
  db.prepare("UPDATE chat_members SET cleared_seq = MAX(cleared_seq, ?) WHERE chat_id = ? AND user_id = ?").run(chat.last_seq, chat.id, me);
  if (chat.last_seq > 0) raiseMark(ctx.app, chat.id, me, "read", chat.last_seq);
  return recordFor(db, chat.id, me);
}

/** Makes a message and everything after it unread for the caller; the read mark others see stays. */
function markUnreadFrom(ctx: AuthedContext) {
  const me = ctx.session.user.id;
  const db = ctx.app.db;
  const { chat, member } = requireMember(db, ctx.params["chat"]!, me);
  const id = bodyObject(ctx)["message_id"];
  const target = typeof id === "string" ? visibleMessage(db, chat.id, me, member.cleared_seq, id) : undefined;
  if (!target) throw noMessage();
  db.prepare("UPDATE chat_members SET unread_from = ? WHERE chat_id = ? AND user_id = ?").run(target.seq, chat.id, me);
  saveOwnSettings(db, chat.id, me, { marked_unread: true });
  return recordFor(db, chat.id, me);
}

export const messageRoutes: Route[] = [
  authed("GET", "/api/chats/{chat}/messages", listMessages),
  authed("POST", "/api/chats/{chat}/messages", sendMessage),
  authed("POST", "/api/chats/{chat}/messages/hide", hideMessages),
  authed("DELETE", "/api/chats/{chat}/messages/{message}", deleteMessage),
  authed("GET", "/api/chats/{chat}/messages/{message}/context", messageContext),
  authed("GET", "/api/chats/{chat}/messages/{message}/info", messageInfo),
  authed("POST", "/api/chats/{chat}/clear", clearChat),
  authed("POST", "/api/chats/{chat}/unread-from", markUnreadFrom),
];
