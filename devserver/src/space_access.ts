// Reading spaces for one caller: who is in a space and with which role, the
// space record as that caller reads it, the rights every space endpoint
// checks, and telling a space's members that it changed.

import type { App } from "./app.js";
import type { ChatRow, MemberRow } from "./chat_access.js";
import type { Db } from "./db.js";
import { HttpError, notFound } from "./http.js";

export interface SpaceRow {
  id: string;
  name: string;
  about: string;
  avatar_url: string | null;
  invite_code: string | null;
  apps: string;
  created_at: string;
}

export interface SpaceMemberRow {
  space_id: string;
  user_id: string;
  role: string;
  joined_at: string;
  muted_until: string | null;
  mentions_only: number;
}

/** Roles that manage a space: its members, links, channels and workflows. */
export const SPACE_ADMINS = new Set(["owner", "admin"]);

export const spaceForbidden = (detail: string) => new HttpError(403, detail, { code: "forbidden" });
export const notInSpace = () => spaceForbidden("You are not a member of this space.");
export const onlyAdmins = () => spaceForbidden("Only the space's owner and admins can do that.");

export function spaceRow(db: Db, spaceId: string): SpaceRow | undefined {
  return db.prepare("SELECT * FROM spaces WHERE id = ?").get(spaceId) as SpaceRow | undefined;
}

export function spaceMember(db: Db, spaceId: string, userId: string): SpaceMemberRow | undefined {
  return db.prepare("SELECT * FROM space_members WHERE space_id = ? AND user_id = ?").get(spaceId, userId) as SpaceMemberRow | undefined;
}

/** Members in the order they joined: the first is the longest-serving. */
export function spaceMembers(db: Db, spaceId: string): SpaceMemberRow[] {
  return db.prepare("SELECT * FROM space_members WHERE space_id = ? ORDER BY rowid").all(spaceId) as SpaceMemberRow[];
}

export const isSpaceAdmin = (db: Db, spaceId: string, userId: string) => SPACE_ADMINS.has(spaceMember(db, spaceId, userId)?.role ?? "");

/** The space and the caller's membership; 404 when there is no such space, 403 when the caller is not in it. */
export function requireSpace(db: Db, spaceId: string, userId: string): { space: SpaceRow; member: SpaceMemberRow } {
  const space = spaceRow(db, spaceId);
  if (!space) throw notFound();
  const member = spaceMember(db, spaceId, userId);
  if (!member) throw notInSpace();
  return { space, member };
}

export function requireSpaceAdmin(db: Db, spaceId: string, userId: string): { space: SpaceRow; member: SpaceMemberRow } {
  const found = requireSpace(db, spaceId, userId);
  if (!SPACE_ADMINS.has(found.member.role)) throw onlyAdmins();
  return found;
}

function appsOf(text: string): Record<string, boolean> {
  try {
    const stored = JSON.parse(text) as unknown;
    return stored !== null && typeof stored === "object" && !Array.isArray(stored) ? (stored as Record<string, boolean>) : {};
  } catch {
    return {};
  }
}

/** What anyone shown the space sees: the start of its record and of an invite's preview. */
export function spaceCard(db: Db, space: SpaceRow) {
  const count = db.prepare("SELECT COUNT(*) AS n FROM space_members WHERE space_id = ?").get(space.id) as { n: number };
  return { id: space.id, name: space.name, about: space.about, avatar_url: space.avatar_url, member_count: count.n };
}

export function spaceRecord(db: Db, space: SpaceRow, member: SpaceMemberRow) {
  return {
    ...spaceCard(db, space),
    role: member.role,
    // The open link is for those who may invite.
    invite_code: SPACE_ADMINS.has(member.role) ? space.invite_code : null,
    apps: appsOf(space.apps),
    muted_until: member.muted_until,
    mentions_only: member.mentions_only !== 0,
  };
}

/** Tells every member of a space (and anyone else named, such as someone who just left) that it changed. */
export function announceSpace(app: App, spaceId: string, payload: Record<string, unknown> = {}, alsoTell: string[] = []) {
  const ids = spaceMembers(app.db, spaceId).map((m) => m.user_id);
  for (const id of new Set([...ids, ...alsoTell])) app.realtime.toUser(id, "space.updated", payload);
}

/** The spaces a channel lives in: its home first, then those it is shared into, in the order they were added. */
export function channelSpaceIds(db: Db, chat: Pick<ChatRow, "id" | "space_id">): string[] {
  const shared = db.prepare("SELECT space_id FROM channel_shares WHERE chat_id = ? ORDER BY rowid").all(chat.id) as Array<{ space_id: string }>;
  return [...(chat.space_id === null ? [] : [chat.space_id]), ...shared.map((s) => s.space_id)];
}

/** The caller's roles in the spaces a channel lives in, keyed by space id. */
export function rolesAround(db: Db, chat: Pick<ChatRow, "id" | "space_id">, userId: string): Map<string, string> {
  const roles = new Map<string, string>();
  for (const id of channelSpaceIds(db, chat)) {
    const member = spaceMember(db, id, userId);
    if (member) roles.set(id, member.role);
  }
  return roles;
}

/**
 * Whether a member acts as an admin of the chat (posts where only admins post,
 * deletes others' messages): a group's or channel's owner and admins, and the
 * admins of the channel's home space.
 */
export function actsAsAdmin(db: Db, chat: ChatRow, member: MemberRow): boolean {
  if (SPACE_ADMINS.has(member.role)) return true;
  return chat.kind === "channel" && chat.space_id !== null && isSpaceAdmin(db, chat.space_id, member.user_id);
}
