// Spaces: making one (with its #general that everyone who joins is in),
// changing, deleting and leaving it, its members and their roles, the open
// invite link, the caller's notification setting for it, marking it read and
// its photo. The service decides every right: admins (owner and admins) manage
// the space, and an admin acts on another admin only as the owner.

import { randomBytes, randomUUID } from "node:crypto";
import type { App } from "./app.js";
import { addToChannel, channelsOf, insertChannel, pruneChannel } from "./channel_access.js";
import { memberOf } from "./chat_access.js";
import { endUnreadMarks } from "./chat_settings.js";
import { nowIso } from "./db.js";
import { authed, badRequest, bodyObject, HttpError, notFound, type AuthedContext, type Route } from "./http.js";
import { raiseMark } from "./marks.js";
import {
  announceSpace,
  onlyAdmins,
  requireSpace,
  requireSpaceAdmin,
  SPACE_ADMINS,
  spaceCard,
  spaceForbidden,
  spaceMember,
  spaceMembers,
  spaceRecord,
  spaceRow,
  type SpaceRow,
} from "./space_access.js";
import { guestInviteFor, joinAsGuest } from "./guests.js";
import { checkWorkflowOwners } from "./workflow_hooks.js";

export const MAX_SPACE_NAME = 80;
export const MAX_SPACE_ABOUT = 280;
const MAX_APPS = 32;
const MAX_PHOTO = 512 * 1024;

export const newCode = () => randomBytes(12).toString("base64url");

function spaceName(value: unknown): string {
  const name = typeof value === "string" ? value.trim() : "";
  if (name.length === 0 || [...name].length > MAX_SPACE_NAME) {
    throw badRequest(`A space's name must be 1 to ${MAX_SPACE_NAME} characters.`, "bad_field");
  }
  return name;
}

function spaceAbout(value: unknown): string {
  if (typeof value !== "string" || [...value].length > MAX_SPACE_ABOUT) {
    throw badRequest(`A space's about text can be at most ${MAX_SPACE_ABOUT} characters.`, "bad_field");
  }
  return value.trim();
}

/** The switched-off apps after a change: true switches an app back on (absent means on). */
function appsChange(current: string, value: unknown): string {
  if (value === null || typeof value !== "object" || Array.isArray(value)) throw badRequest("The field apps must map each app to true or false.", "bad_field");
  const apps = JSON.parse(current) as Record<string, boolean>;
  for (const [product, on] of Object.entries(value)) {
    if (typeof on !== "boolean" || product.length === 0 || product.length > 40) throw badRequest("The field apps must map each app to true or false.", "bad_field");
    if (on) delete apps[product];
    else apps[product] = false;
  }
  if (Object.keys(apps).length > MAX_APPS) throw badRequest("Too many apps are switched off.", "bad_field");
  return JSON.stringify(apps);
}

/** Puts someone into a space; members (not guests) join its everyone-joins channels. */
export function enterSpace(app: App, spaceId: string, userId: string, role: string) {
  app.db.prepare("INSERT INTO space_members (space_id, user_id, role, joined_at) VALUES (?, ?, ?, ?)").run(spaceId, userId, role, nowIso());
  if (role !== "guest") joinEveryoneChannels(app, spaceId, userId);
}

export function joinEveryoneChannels(app: App, spaceId: string, userId: string) {
  const rows = app.db.prepare("SELECT id FROM chats WHERE kind = 'channel' AND space_id = ? AND auto_join = 1").all(spaceId) as Array<{ id: string }>;
  for (const { id } of rows) addToChannel(app, id, [userId], userId);
}

function createSpace(ctx: AuthedContext) {
  const me = ctx.session.user.id;
  const body = bodyObject(ctx);
  const name = spaceName(body["name"]);
  const about = body["about"] === undefined ? "" : spaceAbout(body["about"]);
  const id = randomUUID();
  const db = ctx.app.db;
  db.prepare("INSERT INTO spaces (id, name, about, created_at) VALUES (?, ?, ?, ?)").run(id, name, about, nowIso());
  db.prepare("INSERT INTO space_members (space_id, user_id, role, joined_at) VALUES (?, ?, 'owner', ?)").run(id, me, nowIso());
  insertChannel(ctx.app, { spaceId: id, name: "general", topic: "", private: false, autoJoin: true, announcement: false }, me);
  announceSpace(ctx.app, id);
  return spaceRecord(db, spaceRow(db, id)!, spaceMember(db, id, me)!);
}

function updateSpace(ctx: AuthedContext) {
  const me = ctx.session.user.id;
  const db = ctx.app.db;
  const { space } = requireSpaceAdmin(db, ctx.params["space"]!, me);
  const next: SpaceRow = { ...space };
  for (const [key, value] of Object.entries(bodyObject(ctx))) {
    if (key === "name") next.name = spaceName(value);
    else if (key === "about") next.about = spaceAbout(value);
    else if (key === "apps") next.apps = appsChange(next.apps, value);
    else throw badRequest(`The field ${key.slice(0, 64)} cannot be changed.`, "bad_field");
  }
  db.prepare("UPDATE spaces SET name = ?, about = ?, apps = ? WHERE id = ?").run(next.name, next.about, next.apps, space.id);
  announceSpace(ctx.app, space.id);
  return spaceRecord(db, next, spaceMember(db, space.id, me)!);
}

function deleteSpace(app: App, spaceId: string) {
  const db = app.db;
  const members = spaceMembers(db, spaceId).map((m) => m.user_id);
  const own = db.prepare("SELECT id FROM chats WHERE space_id = ?").all(spaceId) as Array<{ id: string }>;
  const inOwn = own.flatMap(({ id }) => (db.prepare("SELECT user_id FROM chat_members WHERE chat_id = ?").all(id) as Array<{ user_id: string }>).map((m) => m.user_id));
  const sharedIn = channelsOf(db, spaceId).filter((c) => c.space_id !== spaceId);
  // The space's own channels go with it (the schema cascades to their messages).
  db.prepare("DELETE FROM spaces WHERE id = ?").run(spaceId);
  for (const chat of sharedIn) pruneChannel(app, chat.id, members[0] ?? "");
  for (const id of new Set([...members, ...inOwn])) app.realtime.toUser(id, "space.updated", { deleted: true });
}

/**
 * Takes someone out of a space and out of the channels they reach only
 * through it. An owner who goes passes the space to its longest-serving admin,
 * else its longest-serving member; a space nobody but guests is left in ends.
 */
export function removeFromSpace(app: App, spaceId: string, userId: string, actor: string) {
  const db = app.db;
  const gone = spaceMember(db, spaceId, userId);
  if (!gone) return;
  db.prepare("DELETE FROM space_members WHERE space_id = ? AND user_id = ?").run(spaceId, userId);
  if (gone.role === "owner") {
    const heir = spaceMembers(db, spaceId)
      .filter((m) => m.role !== "guest")
      .sort((x, y) => Number(y.role === "admin") - Number(x.role === "admin"))[0];
    if (!heir) {
      deleteSpace(app, spaceId);
      app.realtime.toUser(userId, "space.updated", { deleted: true });
      return;
    }
    db.prepare("UPDATE space_members SET role = 'owner' WHERE space_id = ? AND user_id = ?").run(spaceId, heir.user_id);
  }
  for (const chat of channelsOf(db, spaceId)) pruneChannel(app, chat.id, actor);
  checkWorkflowOwners(app, spaceId);
  app.realtime.toUser(userId, "space.updated", { deleted: true });
  announceSpace(app, spaceId);
}

/** Rule for acting on another member: admins act on members; only the owner acts on admins; nobody on the owner. */
function mayManage(actorRole: string, targetRole: string): boolean {
  if (!SPACE_ADMINS.has(actorRole) || targetRole === "owner") return false;
  return targetRole !== "admin" || actorRole === "owner";
}

function managedMember(ctx: AuthedContext) {
  const me = ctx.session.user.id;
  const db = ctx.app.db;
  const { space, member } = requireSpace(db, ctx.params["space"]!, me);
  const target = spaceMember(db, space.id, ctx.params["user"]!);
  if (!target) throw notFound();
  if (target.user_id === me) throw spaceForbidden("You cannot change your own membership here.");
  if (!SPACE_ADMINS.has(member.role)) throw onlyAdmins();
  if (target.role === "owner") throw spaceForbidden("Nobody can change the owner's role or remove the owner.");
  if (!mayManage(member.role, target.role)) throw spaceForbidden("Only the owner can change another admin's role or remove an admin.");
  return { space, target };
}

function setRole(ctx: AuthedContext) {
  const role = bodyObject(ctx)["role"];
  if (role !== "admin" && role !== "member") throw badRequest("The role must be admin or member.", "bad_field");
  const { space, target } = managedMember(ctx);
  if (target.role === role) return undefined;
  ctx.app.db.prepare("UPDATE space_members SET role = ? WHERE space_id = ? AND user_id = ?").run(role, space.id, target.user_id);
  // A guest made a member joins the channels everyone is in.
  if (target.role === "guest") joinEveryoneChannels(ctx.app, space.id, target.user_id);
  checkWorkflowOwners(ctx.app, space.id);
  announceSpace(ctx.app, space.id);
  return undefined;
}

function spaceByInvite(ctx: AuthedContext): SpaceRow | undefined {
  const row = ctx.app.db.prepare("SELECT * FROM spaces WHERE invite_code = ?").get(ctx.params["code"]) as SpaceRow | undefined;
  return row;
}

const noInvite = () => new HttpError(404, "This invite does not work. Ask for a new link.", { code: "no_invite" });

function previewInvite(ctx: AuthedContext) {
  const db = ctx.app.db;
  const me = ctx.session.user.id;
  const open = spaceByInvite(ctx);
  const guest = open ? undefined : guestInviteFor(db, ctx.params["code"]!);
  const space = open ?? (guest && spaceRow(db, guest.space_id));
  if (!space) throw noInvite();
  return {
    ...spaceCard(db, space),
    member: spaceMember(db, space.id, me) !== undefined,
    guest: guest !== undefined,
    channels: guest ? guest.channels.map((c) => ({ id: c.id, name: c.title })) : [],
  };
}

function joinSpace(ctx: AuthedContext) {
  const db = ctx.app.db;
  const me = ctx.session.user.id;
  const open = spaceByInvite(ctx);
  if (!open) {
    const guest = guestInviteFor(db, ctx.params["code"]!);
    if (!guest) throw noInvite();
    joinAsGuest(ctx.app, guest, me);
    return spaceRecord(db, spaceRow(db, guest.space_id)!, spaceMember(db, guest.space_id, me)!);
  }
  const already = spaceMember(db, open.id, me);
  if (!already) enterSpace(ctx.app, open.id, me, "member");
  else if (already.role === "guest") {
    db.prepare("UPDATE space_members SET role = 'member' WHERE space_id = ? AND user_id = ?").run(open.id, me);
    joinEveryoneChannels(ctx.app, open.id, me);
  }
  if (already?.role !== "member") announceSpace(ctx.app, open.id);
  return spaceRecord(db, open, spaceMember(db, open.id, me)!);
}

function notifications(ctx: AuthedContext) {
  const me = ctx.session.user.id;
  const { space, member } = requireSpace(ctx.app.db, ctx.params["space"]!, me);
  const next = { muted_until: member.muted_until, mentions_only: member.mentions_only !== 0 };
  for (const [key, value] of Object.entries(bodyObject(ctx))) {
    if (key === "mentions_only") {
      if (typeof value !== "boolean") throw badRequest("The field mentions_only must be true or false.", "bad_field");
      next.mentions_only = value;
    } else if (key === "muted_until") {
      const ms = typeof value === "string" && value.length <= 40 ? Date.parse(value) : NaN;
      if (value !== null && Number.isNaN(ms)) throw badRequest("The field muted_until must be an instant or null.", "bad_field");
      next.muted_until = value === null ? null : new Date(ms).toISOString();
    } else {
      throw badRequest(`There is no notification setting ${key.slice(0, 64)}.`, "bad_field");
    }
  }
  ctx.app.db
    .prepare("UPDATE space_members SET muted_until = ?, mentions_only = ? WHERE space_id = ? AND user_id = ?")
    .run(next.muted_until, next.mentions_only ? 1 : 0, space.id, me);
  ctx.app.realtime.toUser(me, "space.updated", { notifications: true });
  return next;
}

function markRead(ctx: AuthedContext) {
  const me = ctx.session.user.id;
  const db = ctx.app.db;
  const { space } = requireSpace(db, ctx.params["space"]!, me);
  const chatIds = channelsOf(db, space.id)
    .filter((c) => memberOf(db, c.id, me))
    .map((c) => {
      if (c.last_seq > 0) raiseMark(ctx.app, c.id, me, "read", c.last_seq);
      endUnreadMarks(db, c.id, me);
      return c.id;
    });
  return { chat_ids: chatIds };
}

function setPhoto(ctx: AuthedContext, photo: string | null) {
  const { space } = requireSpaceAdmin(ctx.app.db, ctx.params["space"]!, ctx.session.user.id);
  ctx.app.db.prepare("UPDATE spaces SET avatar_url = ? WHERE id = ?").run(photo, space.id);
  announceSpace(ctx.app, space.id);
  return undefined;
}

export const spaceRoutes: Route[] = [
  authed("GET", "/api/spaces", (ctx) => {
    const db = ctx.app.db;
    const rows = db
      .prepare("SELECT s.* FROM spaces s JOIN space_members m ON m.space_id = s.id WHERE m.user_id = ? ORDER BY m.rowid")
      .all(ctx.session.user.id) as SpaceRow[];
    return rows.map((s) => spaceRecord(db, s, spaceMember(db, s.id, ctx.session.user.id)!));
  }),
  authed("POST", "/api/spaces", createSpace),
  authed("GET", "/api/spaces/{space}", (ctx) => {
    const { space, member } = requireSpace(ctx.app.db, ctx.params["space"]!, ctx.session.user.id);
    return spaceRecord(ctx.app.db, space, member);
  }),
  authed("PATCH", "/api/spaces/{space}", updateSpace),
  authed("DELETE", "/api/spaces/{space}", (ctx) => {
    const { space, member } = requireSpace(ctx.app.db, ctx.params["space"]!, ctx.session.user.id);
    if (member.role !== "owner") throw spaceForbidden("Only the space's owner can delete it.");
    deleteSpace(ctx.app, space.id);
    return undefined;
  }),
  authed("POST", "/api/spaces/{space}/leave", (ctx) => {
    const me = ctx.session.user.id;
    const { space } = requireSpace(ctx.app.db, ctx.params["space"]!, me);
    removeFromSpace(ctx.app, space.id, me, me);
    return undefined;
  }),
  authed("GET", "/api/spaces/{space}/members", (ctx) => {
    const db = ctx.app.db;
    const { space } = requireSpace(db, ctx.params["space"]!, ctx.session.user.id);
    const rows = db
      .prepare(
        `SELECT m.role, u.id, u.display_name, u.handle, u.avatar_url FROM space_members m JOIN users u ON u.id = m.user_id
         WHERE m.space_id = ? ORDER BY m.rowid`,
      )
      .all(space.id) as Array<{ role: string; id: string; display_name: string; handle: string | null; avatar_url: string | null }>;
    return rows.map((r) => ({ user: { id: r.id, display_name: r.display_name, handle: r.handle, avatar_url: r.avatar_url }, role: r.role }));
  }),
  authed("PATCH", "/api/spaces/{space}/members/{user}", setRole),
  authed("DELETE", "/api/spaces/{space}/members/{user}", (ctx) => {
    const { space, target } = managedMember(ctx);
    removeFromSpace(ctx.app, space.id, target.user_id, ctx.session.user.id);
    return undefined;
  }),
  authed("POST", "/api/spaces/{space}/invite", (ctx) => {
    // A new link turns off the old one.
    const { space } = requireSpaceAdmin(ctx.app.db, ctx.params["space"]!, ctx.session.user.id);
    const code = newCode();
    ctx.app.db.prepare("UPDATE spaces SET invite_code = ? WHERE id = ?").run(code, space.id);
    announceSpace(ctx.app, space.id);
    return { code };
  }),
  authed("DELETE", "/api/spaces/{space}/invite", (ctx) => {
    const { space } = requireSpaceAdmin(ctx.app.db, ctx.params["space"]!, ctx.session.user.id);
    ctx.app.db.prepare("UPDATE spaces SET invite_code = NULL WHERE id = ?").run(space.id);
    announceSpace(ctx.app, space.id);
    return undefined;
  }),
  authed("GET", "/api/spaces/join/{code}", previewInvite),
  authed("POST", "/api/spaces/join/{code}", joinSpace),
  authed("GET", "/api/spaces/{space}/notifications", (ctx) => {
    const { member } = requireSpace(ctx.app.db, ctx.params["space"]!, ctx.session.user.id);
    return { muted_until: member.muted_until, mentions_only: member.mentions_only !== 0 };
  }),
  authed("PATCH", "/api/spaces/{space}/notifications", notifications),
  authed("POST", "/api/spaces/{space}/read", markRead, { body: "none" }),
  authed("PUT", "/api/spaces/{space}/photo", (ctx) => {
    const photo = bodyObject(ctx)["photo"];
    if (typeof photo !== "string" || photo.length === 0 || photo.length > MAX_PHOTO) throw badRequest("The field photo must be a picture's address.", "bad_field");
    return setPhoto(ctx, photo);
  }),
  authed("DELETE", "/api/spaces/{space}/photo", (ctx) => setPhoto(ctx, null)),
];
