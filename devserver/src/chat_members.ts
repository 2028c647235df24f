// Group membership: adding people (unless their privacy settings refuse it),
// removing them or leaving, roles, and invite links anyone with the code can
// join by (a new link replaces the old). Owners and admins manage every
// member but the owner. A group whose owner leaves passes ownership to an
// admin, else its longest-standing member, so it is never left without one.

import { randomBytes } from "node:crypto";
import { chatRow, memberOf, MANAGERS, membersOf, notAllowed, recordFor, requireMember, type ChatRow } from "./chat_access.js";
import { announceChat, byGroupPrivacy, userIds } from "./chats.js";
import { dropFromChannel } from "./channel_access.js";
import type { Db } from "./db.js";
import { authed, badRequest, bodyObject, notFound, type AuthedContext, type Route } from "./http.js";
import { postSystem } from "./message_store.js";

const ROLES = new Set(["admin", "member"]);

/** The chat, which must be a group the caller manages. */
function managedGroup(ctx: AuthedContext): ChatRow {
  const { chat, member } = requireMember(ctx.app.db, ctx.params["chat"]!, ctx.session.user.id);
  if (chat.kind !== "group") throw badRequest("Only groups have members to manage.", "bad_chat");
  if (!MANAGERS.has(member.role)) throw notAllowed("Only the group's owner and admins can do that.");
  return chat;
}

// A newcomer's history starts when they join: what was said before stays
// with those who were there (their list starts past it, as after clearing).
function join(db: Db, chatId: string, userId: string) {
  db.prepare(
    `INSERT OR IGNORE INTO chat_members (chat_id, user_id, role, cleared_seq)
     VALUES (?, ?, 'member', (SELECT last_seq FROM chats WHERE id = ?))`,
  ).run(chatId, userId, chatId);
}

function addMembers(ctx: AuthedContext) {
  const chat = managedGroup(ctx);
  const db = ctx.app.db;
  const wanted = userIds(bodyObject(ctx)["user_ids"], "user_ids").filter((id) => !memberOf(db, chat.id, id));
  const { allowed, skipped } = byGroupPrivacy(db, wanted);
  for (const id of allowed) {
    join(db, chat.id, id);
    postSystem(ctx.app, chat.id, ctx.session.user.id, { event: "member_added", target: id });
  }
  if (allowed.length > 0) announceChat(ctx.app, chat.id, true);
  return { skipped };
}

function removeMember(ctx: AuthedContext) {
  const me = ctx.session.user.id;
  const target = ctx.params["user"]!;
  const db = ctx.app.db;
  const { chat, member } = requireMember(db, ctx.params["chat"]!, me);
  const removed = memberOf(db, chat.id, target);
  if (!removed) throw notFound();
  // Leaving a channel this way is leaving it through its space.
  if (chat.kind === "channel" && target === me) {
    dropFromChannel(ctx.app, chat.id, me, me);
    return undefined;
  }
  if (target !== me) {
    if (chat.kind !== "group") throw badRequest("Only groups have members to manage.", "bad_chat");
    if (!MANAGERS.has(member.role) || removed.role === "owner") throw notAllowed("You cannot remove this member.");
  }
  db.transaction(() => {
    db.prepare("DELETE FROM chat_members WHERE chat_id = ? AND user_id = ?").run(chat.id, target);
    if (removed.role === "owner") {
      db.prepare(
        `UPDATE chat_members SET role = 'owner' WHERE rowid = (SELECT rowid FROM chat_members WHERE chat_id = ?
           ORDER BY role = 'admin' DESC, rowid LIMIT 1)`,
      ).run(chat.id);
    }
  })();
  if (membersOf(db, chat.id).length > 0) {
    postSystem(ctx.app, chat.id, me, target === me ? { event: "member_left" } : { event: "member_removed", target });
  }
  announceChat(ctx.app, chat.id, true, [target]);
  return undefined;
}

function setRole(ctx: AuthedContext) {
  const me = ctx.session.user.id;
  const target = ctx.params["user"]!;
  const db = ctx.app.db;
  const { chat, member } = requireMember(db, ctx.params["chat"]!, me);
  const role = bodyObject(ctx)["role"];
  if (typeof role !== "string" || !ROLES.has(role)) throw badRequest("The role must be admin or member.", "bad_field");
  if (chat.kind !== "group") throw badRequest("Only groups have roles.", "bad_chat");
  if (!MANAGERS.has(member.role)) throw notAllowed("Only the group's owner and admins can change roles.");
  const subject = memberOf(db, chat.id, target);
  if (!subject) throw notFound();
  if (subject.role === "owner") throw badRequest("The owner's role cannot be changed.", "bad_field");
  if (subject.role === role) return undefined;
  db.prepare("UPDATE chat_members SET role = ? WHERE chat_id = ? AND user_id = ?").run(role, chat.id, target);
  postSystem(ctx.app, chat.id, me, { event: "role_changed", target, role });
  announceChat(ctx.app, chat.id, false);
  return undefined;
}

function chatByCode(ctx: AuthedContext): ChatRow {
  const row = ctx.app.db.prepare("SELECT id FROM chats WHERE invite_code = ?").get(ctx.params["code"]) as { id: string } | undefined;
  const chat = row && chatRow(ctx.app.db, row.id);
  if (!chat) throw notFound();
  return chat;
}

export const memberRoutes: Route[] = [
  authed("POST", "/api/chats/{chat}/members", addMembers),
  authed("DELETE", "/api/chats/{chat}/members/{user}", removeMember),
  authed("PATCH", "/api/chats/{chat}/members/{user}", setRole),
  authed("POST", "/api/chats/{chat}/invite", (ctx) => {
    // A new link turns off the old one.
    const chat = managedGroup(ctx);
    const code = randomBytes(12).toString("base64url");
    ctx.app.db.prepare("UPDATE chats SET invite_code = ? WHERE id = ?").run(code, chat.id);
    return { code };
  }),
  authed("DELETE", "/api/chats/{chat}/invite", (ctx) => {
    ctx.app.db.prepare("UPDATE chats SET invite_code = NULL WHERE id = ?").run(managedGroup(ctx).id);
    return undefined;
  }),
  authed("GET", "/api/invites/{code}", (ctx) => {
    const chat = chatByCode(ctx);
    return { chat_id: chat.id, title: chat.title, member_count: membersOf(ctx.app.db, chat.id).length, about: chat.about };
  }),
  authed("POST", "/api/invites/{code}/join", (ctx) => {
    const chat = chatByCode(ctx);
    const me = ctx.session.user.id;
    if (!memberOf(ctx.app.db, chat.id, me)) {
      join(ctx.app.db, chat.id, me);
      postSystem(ctx.app, chat.id, me, { event: "member_joined" });
      announceChat(ctx.app, chat.id, true);
    }
    return recordFor(ctx.app.db, chat.id, me);
  }),
];
