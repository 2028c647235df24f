// Guests: people in a space only for some of its channels. Admins make guest
// links naming those channels (each link joins as a guest in exactly them) or
// add people as guests directly, unless their privacy settings refuse it.

import type { App } from "./app.js";
import { addToChannel } from "./channel_access.js";
import { chatRow, type ChatRow } from "./chat_access.js";
import { byGroupPrivacy, userIds } from "./chats.js";
import type { Db } from "./db.js";
import { nowIso } from "./db.js";
import { authed, badRequest, bodyObject, notFound, type AuthedContext, type Route } from "./http.js";
import { announceSpace, requireSpaceAdmin, spaceMember } from "./space_access.js";
import { enterSpace, newCode } from "./spaces.js";

const MAX_GUEST_CHANNELS = 50;

export interface GuestInvite {
  code: string;
  space_id: string;
  /** The channels the link still names: deleted ones drop out. */
  channels: ChatRow[];
}

const liveChannels = (db: Db, spaceId: string, ids: string[]) =>
  ids.map((id) => chatRow(db, id)).filter((c): c is ChatRow => c !== undefined && c.kind === "channel" && c.space_id === spaceId);

function inviteOf(db: Db, row: { code: string; space_id: string; channel_ids: string }): GuestInvite {
  return { code: row.code, space_id: row.space_id, channels: liveChannels(db, row.space_id, JSON.parse(row.channel_ids) as string[]) };
}

export function guestInviteFor(db: Db, code: string): GuestInvite | undefined {
  const row = db.prepare("SELECT * FROM guest_invites WHERE code = ?").get(code) as { code: string; space_id: string; channel_ids: string } | undefined;
  return row && inviteOf(db, row);
}

/** Someone joining through a guest link: a guest of the space (unless already in it) and in the link's channels. */
export function joinAsGuest(app: App, invite: GuestInvite, userId: string, actor = userId) {
  const fresh = !spaceMember(app.db, invite.space_id, userId);
  if (fresh) enterSpace(app, invite.space_id, userId, "guest");
  for (const c of invite.channels) addToChannel(app, c.id, [userId], actor);
  if (fresh) announceSpace(app, invite.space_id);
}

/** The space's own channels a body names; a guest needs at least one. */
function guestChannels(ctx: AuthedContext, spaceId: string): ChatRow[] {
  const ids = bodyObject(ctx)["channel_ids"];
  if (!Array.isArray(ids) || ids.length === 0 || ids.length > MAX_GUEST_CHANNELS || !ids.every((id) => typeof id === "string")) {
    throw badRequest("Choose at least one channel for guests.", "bad_field");
  }
  const channels = liveChannels(ctx.app.db, spaceId, [...new Set(ids as string[])]);
  if (channels.length !== new Set(ids).size) throw badRequest("Guests can only be invited to this space's own channels.", "bad_field");
  return channels;
}

function addGuests(ctx: AuthedContext) {
  const me = ctx.session.user.id;
  const { space } = requireSpaceAdmin(ctx.app.db, ctx.params["space"]!, me);
  const wanted = userIds(bodyObject(ctx)["user_ids"], "user_ids").filter((id) => id !== me);
  const channels = guestChannels(ctx, space.id);
  const { allowed, skipped } = byGroupPrivacy(ctx.app.db, wanted);
  for (const id of allowed) joinAsGuest(ctx.app, { code: "", space_id: space.id, channels }, id, me);
  return { added: allowed, skipped };
}

export const guestRoutes: Route[] = [
  authed("GET", "/api/spaces/{space}/guest-invites", (ctx) => {
    const db = ctx.app.db;
    const { space } = requireSpaceAdmin(db, ctx.params["space"]!, ctx.session.user.id);
    const rows = db.prepare("SELECT * FROM guest_invites WHERE space_id = ? ORDER BY rowid").all(space.id) as Array<{ code: string; space_id: string; channel_ids: string }>;
    return rows.map((row) => inviteOf(db, row)).map((i) => ({ code: i.code, channels: i.channels.map((c) => ({ id: c.id, name: c.title })) }));
  }),
  authed("POST", "/api/spaces/{space}/guest-invites", (ctx) => {
    const { space } = requireSpaceAdmin(ctx.app.db, ctx.params["space"]!, ctx.session.user.id);
    const channels = guestChannels(ctx, space.id);
    const code = newCode();
    ctx.app.db
      .prepare("INSERT INTO guest_invites (code, space_id, channel_ids, created_at) VALUES (?, ?, ?, ?)")
      .run(code, space.id, JSON.stringify(channels.map((c) => c.id)), nowIso());
    return { code };
  }),
  authed("DELETE", "/api/spaces/{space}/guest-invites/{code}", (ctx) => {
    const { space } = requireSpaceAdmin(ctx.app.db, ctx.params["space"]!, ctx.session.user.id);
    const gone = ctx.app.db.prepare("DELETE FROM guest_invites WHERE code = ? AND space_id = ?").run(ctx.params["code"], space.id);
    if (gone.changes === 0) throw notFound();
    return undefined;
  }),
  authed("POST", "/api/spaces/{space}/guests", addGuests),
];
