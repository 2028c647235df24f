// Chats as far as the realtime connection needs them: the caller's chat list
// with every member's read and delivered marks, and the delivered marks a
// device acknowledges (one chat, or many at once after a burst of messages).

import { randomUUID } from "node:crypto";
import type { App } from "./app.js";
import type { Db } from "./db.js";
import { nowIso } from "./db.js";
import { authed, badRequest, notFound, type Route } from "./http.js";

/** The most marks one acknowledgement call may carry. */
export const MAX_ACKS = 500;

interface ChatRow {
  id: string;
  kind: string;
  title: string | null;
  last_seq: number;
  last_message_at: string | null;
}

interface MemberRow {
  user_id: string;
  role: string;
  read_seq: number;
  delivered_seq: number;
  display_name: string;
  handle: string | null;
  avatar_url: string | null;
}

export interface NewChat {
  kind: string;
  title: string | null;
  memberIds: string[];
  lastSeq: number;
}

export function insertChat(db: Db, chat: NewChat): string {
  const id = randomUUID();
  db.transaction(() => {
    db.prepare("INSERT INTO chats (id, kind, title, last_seq, last_message_at, created_at) VALUES (?, ?, ?, ?, ?, ?)").run(
      id,
      chat.kind,
      chat.title,
      chat.lastSeq,
      chat.lastSeq > 0 ? nowIso() : null,
      nowIso(),
    );
    const add = db.prepare("INSERT INTO chat_members (chat_id, user_id, role) VALUES (?, ?, ?)");
    chat.memberIds.forEach((userId, i) => add.run(id, userId, i === 0 ? "owner" : "member"));
  })();
  return id;
}

function membersOf(db: Db, chatId: string): MemberRow[] {
  return db
    .prepare(
      `SELECT m.user_id, m.role, m.read_seq, m.delivered_seq, u.display_name, u.handle, u.avatar_url
       FROM chat_members m JOIN users u ON u.id = m.user_id WHERE m.chat_id = ? ORDER BY m.rowid`,
    )
    .all(chatId) as MemberRow[];
}

function chatRecord(db: Db, chat: ChatRow, userId: string) {
  const members = membersOf(db, chat.id);
  const own = members.find((m) => m.user_id === userId);
  return {
    id: chat.id,
    kind: chat.kind,
    title: chat.title,
    last_seq: chat.last_seq,
    last_message_at: chat.last_message_at,
    read_seq: own?.read_seq ?? 0,
    unread: Math.max(0, chat.last_seq - (own?.read_seq ?? 0)),
    member_count: members.length,
    members: members.map((m) => ({
      user: { id: m.user_id, display_name: m.display_name, handle: m.handle, avatar_url: m.avatar_url },
      role: m.role,
      read_seq: m.read_seq,
      delivered_seq: m.delivered_seq,
    })),
  };
}

/**
 * Raises the caller's delivered mark in a chat they belong to (never past the
 * chat's newest message, never lowered) and tells the members. Marks for
 * other chats are ignored.
 */
function markDelivered(app: App, userId: string, chatId: string, seq: number) {
  const chat = app.db.prepare("SELECT c.* FROM chats c JOIN chat_members m ON m.chat_id = c.id WHERE c.id = ? AND m.user_id = ?").get(
    chatId,
    userId,
  ) as ChatRow | undefined;
  if (!chat) return;
  const mark = Math.min(seq, chat.last_seq);
  const changed = app.db
    .prepare("UPDATE chat_members SET delivered_seq = ? WHERE chat_id = ? AND user_id = ? AND delivered_seq < ?")
    .run(mark, chatId, userId, mark).changes;
  if (changed === 0) return;
  const members = membersOf(app.db, chatId);
  const own = members.find((m) => m.user_id === userId)!;
  const receipt = { chat_id: chatId, user_id: userId, read_seq: own.read_seq, delivered_seq: own.delivered_seq };
  for (const member of members) app.realtime.toUser(member.user_id, "receipt", receipt);
}

const isSeq = (value: unknown): value is number => Number.isSafeInteger(value) && (value as number) > 0;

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

export const chatRoutes: Route[] = [
  authed("GET", "/api/chats", (ctx) => {
    const rows = ctx.app.db
      .prepare(
        `SELECT c.* FROM chats c JOIN chat_members m ON m.chat_id = c.id
         WHERE m.user_id = ? ORDER BY COALESCE(c.last_message_at, c.created_at) DESC`,
      )
      .all(ctx.session.user.id) as ChatRow[];
    return rows.map((row) => chatRecord(ctx.app.db, row, ctx.session.user.id));
  }),
  authed("POST", "/api/delivered", (ctx) => {
    const acks = readAcks(ctx.body);
    ctx.app.db.transaction(() => {
      for (const ack of acks) markDelivered(ctx.app, ctx.session.user.id, ack.chat_id, ack.seq);
    })();
    return undefined;
  }),
  authed("POST", "/api/chats/{chat}/delivered", (ctx) => {
    const seq = (ctx.body as { seq?: unknown } | null | undefined)?.seq;
    if (!isSeq(seq)) throw badRequest("A delivered mark needs a seq.", "invalid_acks");
    const member = ctx.app.db
      .prepare("SELECT 1 FROM chat_members WHERE chat_id = ? AND user_id = ?")
      .get(ctx.params["chat"], ctx.session.user.id);
    if (!member) throw notFound();
    markDelivered(ctx.app, ctx.session.user.id, ctx.params["chat"]!, seq);
    return undefined;
  }),
];

/** Passes a typing flag on to the chat's other members; flags for chats the sender is not in go nowhere. */
export function relayTyping(app: App, userId: string, payload: unknown) {
  const p = payload !== null && typeof payload === "object" ? (payload as Record<string, unknown>) : {};
  if (typeof p.chat_id !== "string" || typeof p.active !== "boolean") return;
  const members = membersOf(app.db, p.chat_id);
  if (!members.some((m) => m.user_id === userId)) return;
  for (const member of members) {
    if (member.user_id !== userId) app.realtime.toUser(member.user_id, "typing", { chat_id: p.chat_id, user_id: userId, active: p.active });
  }
}
