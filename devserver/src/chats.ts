// Chats: the caller's list, one chat, making direct chats and groups,
// changing chat-wide settings and the caller's own settings for a chat. Every change is recorded as a system message
// and members hear `chat.updated` (with `members` when membership changed).

import { randomUUID } from "node:crypto";
import type { App } from "./app.js";
import { chatRecord, membersOf, MANAGERS, notAllowed, recordFor, requireMember, toMembers, type ChatRow } from "./chat_access.js";
import type { Db } from "./db.js";
import { nowIso } from "./db.js";
import { authed, badRequest, bodyObject, HttpError, type AuthedContext, type Route } from "./http.js";
import { postSystem } from "./message_store.js";
import { userById } from "./users.js";
import { privacyOf } from "./account.js";
import { ownSettingsChange, saveOwnSettings } from "./chat_settings.js";

export const MAX_TITLE = 200;
export const MAX_ABOUT = 1000;
/** The most users one call may add to a group. */
export const MAX_ADD = 200;

export interface NewChat {
  kind: string;
  title: string | null;
  memberIds: string[];
  lastSeq: number;
}

/** Stores a chat; its first member owns it, except that direct chats have no owner. */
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
    chat.memberIds.forEach((userId, i) => add.run(id, userId, i === 0 && chat.kind !== "direct" ? "owner" : "member"));
  })();
  return id;
}

/** The direct chat of two users, if they have one. */
export function directChatOf(db: Db, a: string, b: string): string | undefined {
  const row = db
    .prepare(
      `SELECT c.id FROM chats c
         JOIN chat_members x ON x.chat_id = c.id AND x.user_id = ?
         JOIN chat_members y ON y.chat_id = c.id AND y.user_id = ?
       WHERE c.kind = 'direct' ORDER BY c.created_at LIMIT 1`,
    )
    .get(a, b) as { id: string } | undefined;
  return row?.id;
}

/** Tells members (and anyone who just left) that the chat changed; `members` is set when membership did. */
export function announceChat(app: App, chatId: string, membershipChanged: boolean, alsoTell: string[] = []) {
  const ids = membersOf(app.db, chatId).map((m) => m.user_id);
  const payload = membershipChanged ? { chat_id: chatId, members: ids } : { chat_id: chatId };
  toMembers(app, chatId, "chat.updated", payload, [...ids, ...alsoTell]);
}

/** A list of existing user ids from the body; unknown ids are refused. */
export function userIds(value: unknown, field: string): string[] {
  if (!Array.isArray(value) || value.length > MAX_ADD || !value.every((id) => typeof id === "string")) {
    throw badRequest(`The field ${field} must be a list of at most ${MAX_ADD} user ids.`, "bad_field");
  }
  return [...new Set(value as string[])];
}

export const noSuchUser = () => new HttpError(404, "There is no such user.", { code: "no_user" });

/** Splits users into those the caller may put into a group and those whose privacy settings refuse it. */
export function byGroupPrivacy(db: Db, ids: string[]): { allowed: string[]; skipped: string[] } {
  const allowed: string[] = [];
  const skipped: string[] = [];
  for (const id of ids) {
    const user = userById(db, id);
    if (!user) throw noSuchUser();
    (privacyOf(user)["groups_add"] === "everyone" ? allowed : skipped).push(id);
  }
  return { allowed, skipped };
}

function title(value: unknown): string {
  if (typeof value !== "string" || value.trim().length === 0) throw badRequest("A group needs a title.", "missing_field");
  if ([...value].length > MAX_TITLE) throw badRequest("The title is too long.", "bad_field");
  return value.trim();
}

function createChat(ctx: AuthedContext) {
  const body = bodyObject(ctx);
  const me = ctx.session.user.id;
  const db = ctx.app.db;
  if (body["kind"] === "direct") {
    const other = body["user_id"];
    if (typeof other !== "string") throw badRequest("The field user_id is missing.", "missing_field");
    if (other === me) throw badRequest("A direct chat needs another user.", "bad_field");
    if (!userById(db, other)) throw noSuchUser();
    const existing = directChatOf(db, me, other);
    if (existing) return recordFor(db, existing, me);
    const id = insertChat(db, { kind: "direct", title: null, memberIds: [me, other], lastSeq: 0 });
    announceChat(ctx.app, id, true);
    return recordFor(db, id, me);
  }
  if (body["kind"] === "group") {
    const name = title(body["title"]);
    const { allowed } = byGroupPrivacy(db, userIds(body["member_ids"] ?? [], "member_ids").filter((id) => id !== me));
    const id = insertChat(db, { kind: "group", title: name, memberIds: [me, ...allowed], lastSeq: 0 });
    postSystem(ctx.app, id, me, { event: "created", title: name });
    announceChat(ctx.app, id, true);
    return recordFor(db, id, me);
  }
  throw badRequest("The kind must be direct or group.", "bad_field");
}

const LIFETIMES = new Set([0, 86_400, 604_800, 7_776_000]);

type ChatSettings = Pick<ChatRow, "title" | "about" | "disappear_after" | "assistant_allowed" | "only_admins_post">;

function flag(key: string, value: unknown): number {
  if (typeof value !== "boolean") throw badRequest(`The field ${key} must be true or false.`, "bad_field");
  return value ? 1 : 0;
}

/** Reads the chat-wide settings a body changes; a group's title and posting rule exist only in groups. */
function settingsChange(chat: ChatRow, body: Record<string, unknown>): Partial<ChatSettings> {
  const change: Partial<ChatSettings> = {};
  const groupOnly = (key: string) => {
    if (chat.kind !== "group") throw badRequest(`Only a group has the setting ${key}.`, "bad_chat");
  };
  for (const [key, value] of Object.entries(body)) {
    if (key === "title") {
      groupOnly(key);
      change.title = title(value);
    } else if (key === "about") {
      if (typeof value !== "string" || [...value].length > MAX_ABOUT) throw badRequest("The about text is not valid.", "bad_field");
      change.about = value;
    } else if (key === "disappear_after") {
      if (typeof value !== "number" || !LIFETIMES.has(value)) throw badRequest("Messages can disappear after 0, 86400, 604800 or 7776000 seconds.", "bad_field");
      change.disappear_after = value;
    } else if (key === "assistant_allowed") {
      change.assistant_allowed = flag(key, value);
    } else if (key === "only_admins_post") {
      groupOnly(key);
      change.only_admins_post = flag(key, value);
    } else {
      throw badRequest(`The field ${key.slice(0, 64)} cannot be changed.`, "bad_field");
    }
  }
  return change;
}

/** Changes chat-wide settings: in a group only its owner and admins may; in a direct chat either person. */
function updateChat(ctx: AuthedContext) {
  const me = ctx.session.user.id;
  const { chat, member } = requireMember(ctx.app.db, ctx.params["chat"]!, me);
  if (chat.kind !== "group" && chat.kind !== "direct") throw badRequest("This chat's settings cannot be changed here.", "bad_chat");
  if (chat.kind === "group" && !MANAGERS.has(member.role)) throw notAllowed("Only the group's owner and admins can change it.");
  const change = settingsChange(chat, bodyObject(ctx));
  const next: ChatSettings = { ...chat, ...change };
  ctx.app.db
    .prepare("UPDATE chats SET title = @title, about = @about, disappear_after = @disappear_after, assistant_allowed = @assistant_allowed, only_admins_post = @only_admins_post WHERE id = @id")
    .run({ id: chat.id, title: next.title, about: next.about, disappear_after: next.disappear_after, assistant_allowed: next.assistant_allowed, only_admins_post: next.only_admins_post });
  // What members see in the conversation: the changes the system texts describe.
  if (next.title !== chat.title) postSystem(ctx.app, chat.id, me, { event: "renamed", title: next.title });
  if (next.disappear_after !== chat.disappear_after) postSystem(ctx.app, chat.id, me, { event: "disappearing", seconds: String(next.disappear_after) });
  if (next.assistant_allowed !== chat.assistant_allowed) postSystem(ctx.app, chat.id, me, { event: "assistant", allowed: next.assistant_allowed ? "on" : "off" });
  announceChat(ctx.app, chat.id, false);
  return undefined;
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
  authed("GET", "/api/chats/{chat}", (ctx) => chatRecord(ctx.app.db, requireMember(ctx.app.db, ctx.params["chat"]!, ctx.session.user.id).chat, ctx.session.user.id)),
  authed("POST", "/api/chats", createChat),
  // The user's notes to self: one chat of their own, made on first use.
  authed("POST", "/api/chats/self", (ctx) => {
    const me = ctx.session.user.id;
    const db = ctx.app.db;
    const row = db
      .prepare("SELECT c.id FROM chats c JOIN chat_members m ON m.chat_id = c.id WHERE c.kind = 'self' AND m.user_id = ? LIMIT 1")
      .get(me) as { id: string } | undefined;
    const id = row?.id ?? insertChat(db, { kind: "self", title: null, memberIds: [me], lastSeq: 0 });
    return recordFor(db, id, me);
  }),
  authed("PATCH", "/api/chats/{chat}", updateChat),
  authed("PATCH", "/api/chats/{chat}/me", (ctx) => {
    const me = ctx.session.user.id;
    const { chat } = requireMember(ctx.app.db, ctx.params["chat"]!, me);
    saveOwnSettings(ctx.app.db, chat.id, me, ownSettingsChange(bodyObject(ctx)));
    return recordFor(ctx.app.db, chat.id, me);
  }),
];

/** Passes a typing flag on to the chat's other members; flags for chats the sender is not in go nowhere. */
export function relayTyping(app: App, userId: string, payload: unknown) {
  const p = payload !== null && typeof payload === "object" ? (payload as Record<string, unknown>) : {};
  if (typeof p.chat_id !== "string" || typeof p.active !== "boolean") return;
  const members = membersOf(app.db, p.chat_id);
  if (!members.some((m) => m.user_id === userId)) return;
  const others = members.map((m) => m.user_id).filter((id) => id !== userId);
  toMembers(app, p.chat_id, "typing", { chat_id: p.chat_id, user_id: userId, active: p.active }, others);
}
