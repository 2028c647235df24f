// Reading chats for one caller: who may see a chat, its members, the chat
// record as that caller reads it (own marks, unread count, last message), and
// sending an event to every member.

import type { App } from "./app.js";
import type { Db } from "./db.js";
import { HttpError, notFound } from "./http.js";
import { messageRecord, ROW_KINDS_SQL, type MessageRow } from "./message_record.js";
import { STILL_SEEN } from "./message_views.js";
import { ownSettings } from "./chat_settings.js";
import { channelFields } from "./channel_record.js";

export interface ChatRow {
  id: string;
  kind: string;
  title: string | null;
  about: string;
  avatar_url: string | null;
  invite_code: string | null;
  disappear_after: number;
  assistant_allowed: number;
  only_admins_post: number;
  space_id: string | null;
  private: number;
  auto_join: number;
  share_code: string | null;
  last_seq: number;
  last_message_at: string | null;
  created_at: string;
}

export interface MemberRow {
  user_id: string;
  role: string;
  read_seq: number;
  delivered_seq: number;
  cleared_seq: number;
  settings: string;
  unread_from: number;
  display_name: string;
  handle: string | null;
  avatar_url: string | null;
}

/** Roles that may manage a group: its members, details and invite link. */
export const MANAGERS = new Set(["owner", "admin"]);

export const notMember = () => new HttpError(403, "You are not a member of this chat.", { code: "not_member" });
export const notAllowed = (detail: string) => new HttpError(403, detail, { code: "forbidden" });
export const noMessage = () => new HttpError(404, "That message is not in this chat.", { code: "no_message" });

export function chatRow(db: Db, chatId: string): ChatRow | undefined {
  return db.prepare("SELECT * FROM chats WHERE id = ?").get(chatId) as ChatRow | undefined;
}

const MEMBER_SELECT = `SELECT m.user_id, m.role, m.read_seq, m.delivered_seq, m.cleared_seq, m.settings, m.unread_from, u.display_name, u.handle, u.avatar_url
  FROM chat_members m JOIN users u ON u.id = m.user_id WHERE m.chat_id = ?`;

export function membersOf(db: Db, chatId: string): MemberRow[] {
  return db.prepare(`${MEMBER_SELECT} ORDER BY m.rowid`).all(chatId) as MemberRow[];
}

export function memberOf(db: Db, chatId: string, userId: string): MemberRow | undefined {
  return db.prepare(`${MEMBER_SELECT} AND m.user_id = ?`).get(chatId, userId) as MemberRow | undefined;
}

/** The chat and the caller's membership; 404 when there is no such chat, 403 when the caller is not in it. */
export function requireMember(db: Db, chatId: string, userId: string): { chat: ChatRow; member: MemberRow } {
  const chat = chatRow(db, chatId);
  if (!chat) throw notFound();
  const member = memberOf(db, chatId, userId);
  if (!member) throw notMember();
  return { chat, member };
}

/** Sends an event to every device of every member (or of the users given). */
export function toMembers(app: App, chatId: string, event: string, payload: unknown, userIds?: Iterable<string>) {
  const ids = userIds ?? membersOf(app.db, chatId).map((m) => m.user_id);
  for (const id of new Set(ids)) app.realtime.toUser(id, event, payload);
}

/** The newest message shown as a row of the main conversation that the caller still sees. */
function lastMessage(db: Db, chatId: string, userId: string, clearedSeq: number) {
  const row = db
    .prepare(
      `SELECT m.* FROM messages m WHERE m.chat_id = @chat AND m.seq > @cleared AND m.thread_root IS NULL
         AND m.kind IN (${ROW_KINDS_SQL}) AND ${STILL_SEEN} ORDER BY m.seq DESC LIMIT 1`,
    )
    .get({ chat: chatId, user: userId, cleared: clearedSeq }) as MessageRow | undefined;
  return row === undefined ? null : messageRecord(row);
}

/** Others' visible, non-silent messages past the caller's read mark, and whether one mentions the caller. */
function unreadOf(db: Db, chatId: string, userId: string, from: number): { unread: number; mentioned: boolean } {
  const row = db
    .prepare(
      `SELECT COUNT(*) AS n,
              COALESCE(SUM(EXISTS (SELECT 1 FROM json_each(m.mentions) j WHERE j.value = @user)), 0) AS mentions
       FROM messages m WHERE m.chat_id = @chat AND m.seq > @from AND m.kind = 'message' AND m.thread_root IS NULL
         AND m.deleted = 0 AND m.silent = 0 AND (m.sender_id IS NULL OR m.sender_id <> @user) AND ${STILL_SEEN}`,
    )
    .get({ chat: chatId, user: userId, from }) as { n: number; mentions: number };
  return { unread: row.n, mentioned: row.mentions > 0 };
}

/** The seq after which messages count as unread: the read mark, moved back to just before a message marked unread, never into cleared history. */
function unreadAfter(own: MemberRow | undefined): number {
  if (!own) return 0;
  const read = own.unread_from > 0 ? Math.min(own.read_seq, own.unread_from - 1) : own.read_seq;
  return Math.max(read, own.cleared_seq);
}

export function chatRecord(db: Db, chat: ChatRow, userId: string) {
  const members = membersOf(db, chat.id);
  const own = members.find((m) => m.user_id === userId);
  const readSeq = own?.read_seq ?? 0;
  const clearedSeq = own?.cleared_seq ?? 0;
  const role = own?.role ?? null;
  return {
    id: chat.id,
    kind: chat.kind,
    title: chat.title,
    about: chat.about,
    avatar_url: chat.avatar_url,
    role,
    last_seq: chat.last_seq,
    last_message: lastMessage(db, chat.id, userId, clearedSeq),
    last_message_at: chat.last_message_at,
    read_seq: readSeq,
    cleared_seq: clearedSeq,
    ...ownSettings(own?.settings ?? "{}"),
    ...unreadOf(db, chat.id, userId, unreadAfter(own)),
    disappear_after: chat.disappear_after > 0 ? chat.disappear_after : null,
    assistant_allowed: chat.assistant_allowed !== 0,
    only_admins_post: chat.only_admins_post !== 0,
    can_add: chat.kind === "group" && role !== null && MANAGERS.has(role),
    member_count: members.length,
    members: members.map((m) => ({
      user: { id: m.user_id, display_name: m.display_name, handle: m.handle, avatar_url: m.avatar_url },
      role: m.role,
      read_seq: m.read_seq,
      delivered_seq: m.delivered_seq,
    })),
    ...(chat.kind === "channel" ? channelFields(db, chat, userId, role) : {}),
  };
}

/** The chat record for a member, after any change. */
export function recordFor(db: Db, chatId: string, userId: string) {
  const chat = chatRow(db, chatId);
  if (!chat) throw notFound();
  return chatRecord(db, chat, userId);
}
