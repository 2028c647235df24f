// Channels of a space: listing (admins may ask for every channel, private ones
// included), making, changing and deleting them, joining and leaving, and
// adding or removing members. A channel is a chat of kind "channel", so its
// messages go through the ordinary message endpoints, open to its members only.

import { addToChannel, channelName, channelsOf, dropFromChannel, insertChannel, MAX_CHANNEL_NAME, MAX_TOPIC, nonGuests } from "./channel_access.js";
import { channelEntry, guestIn } from "./channel_record.js";
import { announceChat, userIds } from "./chats.js";
import { memberOf, membersOf, recordFor, type ChatRow } from "./chat_access.js";
import { authed, badRequest, bodyObject, notFound, type AuthedContext, type Route } from "./http.js";
import { postSystem } from "./message_store.js";
import { announceSpace, channelSpaceIds, isSpaceAdmin, requireSpace, SPACE_ADMINS, spaceForbidden, spaceMember, type SpaceMemberRow } from "./space_access.js";

function nameOf(value: unknown): string {
  const name = typeof value === "string" ? channelName(value) : "";
  if (name.length === 0 || [...name].length > MAX_CHANNEL_NAME) {
    throw badRequest(`A channel needs a name of 1 to ${MAX_CHANNEL_NAME} letters, digits or dashes.`, "bad_field");
  }
  return name;
}

function topicOf(value: unknown): string {
  if (value === undefined || value === null) return "";
  if (typeof value !== "string" || [...value].length > MAX_TOPIC) throw badRequest(`A topic can be at most ${MAX_TOPIC} characters.`, "bad_field");
  return value.trim();
}

function flagOf(body: Record<string, unknown>, key: string): boolean | undefined {
  const value = body[key];
  if (value === undefined) return undefined;
  if (typeof value !== "boolean") throw badRequest(`The field ${key} must be true or false.`, "bad_field");
  return value;
}

const bothPrivateAndEveryone = () => badRequest("A private channel cannot be one that everyone joins.", "bad_field");

/** The channel in the path, which must live in the space in the path, and the caller's place in that space. */
export function channelIn(ctx: AuthedContext): { chat: ChatRow; spaceId: string; member: SpaceMemberRow; homeAdmin: boolean } {
  const db = ctx.app.db;
  const me = ctx.session.user.id;
  const { space, member } = requireSpace(db, ctx.params["space"]!, me);
  const chat = channelsOf(db, space.id).find((c) => c.id === ctx.params["channel"]);
  if (!chat) throw notFound();
  return { chat, spaceId: space.id, member, homeAdmin: chat.space_id !== null && isSpaceAdmin(db, chat.space_id, me) };
}

/** Rule for editing a channel and removing its members: its owner and admins, and the admins of its home space. */
function managesChannel(ctx: AuthedContext, chat: ChatRow, homeAdmin: boolean): boolean {
  const own = memberOf(ctx.app.db, chat.id, ctx.session.user.id);
  return homeAdmin || (own !== undefined && SPACE_ADMINS.has(own.role));
}

function listChannels(ctx: AuthedContext) {
  const db = ctx.app.db;
  const me = ctx.session.user.id;
  const { space, member } = requireSpace(db, ctx.params["space"]!, me);
  const everything = ctx.query.get("all") === "true" && SPACE_ADMINS.has(member.role);
  return channelsOf(db, space.id)
    .filter((c) => {
      const joined = memberOf(db, c.id, me) !== undefined;
      if (member.role === "guest") return joined;
      return joined || everything || c.private === 0;
    })
    .map((c) => channelEntry(db, c, me));
}

function createChannel(ctx: AuthedContext) {
  const me = ctx.session.user.id;
  const { space, member } = requireSpace(ctx.app.db, ctx.params["space"]!, me);
  if (member.role === "guest") throw spaceForbidden("Guests cannot make channels.");
  const body = bodyObject(ctx);
  const name = nameOf(body["name"]);
  const topic = topicOf(body["topic"]);
  const isPrivate = flagOf(body, "private") ?? false;
  const announcement = flagOf(body, "announcement") ?? false;
  const everyone = flagOf(body, "everyone") ?? false;
  if (isPrivate && everyone) throw bothPrivateAndEveryone();
  if ((announcement || everyone) && !SPACE_ADMINS.has(member.role)) {
    throw spaceForbidden("Only the space's admins can make announcement or everyone-joins channels.");
  }
  const id = insertChannel(ctx.app, { spaceId: space.id, name, topic, private: isPrivate, autoJoin: everyone, announcement }, me);
  announceSpace(ctx.app, space.id);
  return recordFor(ctx.app.db, id, me);
}

const SWITCHES: Record<string, "private" | "auto_join" | "only_admins_post"> = {
  private: "private",
  auto_join: "auto_join",
  everyone: "auto_join",
  announcement: "only_admins_post",
  only_admins_post: "only_admins_post",
};

function updateChannel(ctx: AuthedContext) {
  const me = ctx.session.user.id;
  const { chat, homeAdmin } = channelIn(ctx);
  const body = bodyObject(ctx);
  const next = { ...chat };
  for (const [key, value] of Object.entries(body)) {
    if (key === "name" || key === "topic") {
      if (!managesChannel(ctx, chat, homeAdmin)) throw spaceForbidden("Only the channel's admins and the space's admins can change it.");
      if (key === "name") next.title = nameOf(value);
      else next.about = topicOf(value);
    } else if (key in SWITCHES) {
      if (!homeAdmin) throw spaceForbidden("Only the space's admins can change this switch.");
      next[SWITCHES[key]!] = flagOf(body, key) ? 1 : 0;
    } else {
      throw badRequest(`The field ${key.slice(0, 64)} cannot be changed.`, "bad_field");
    }
  }
  if (next.private && next.auto_join) throw bothPrivateAndEveryone();
  const db = ctx.app.db;
  db.prepare("UPDATE chats SET title = ?, about = ?, private = ?, auto_join = ?, only_admins_post = ? WHERE id = ?").run(
    next.title,
    next.about,
    next.private,
    next.auto_join,
    next.only_admins_post,
    chat.id,
  );
  if (next.title !== chat.title) postSystem(ctx.app, chat.id, me, { event: "renamed", title: next.title });
  const added = next.auto_join && !chat.auto_join ? addToChannel(ctx.app, chat.id, nonGuests(db, chat.space_id!), me) : [];
  if (added.length === 0) announceChat(ctx.app, chat.id, false);
  for (const id of channelSpaceIds(db, chat)) announceSpace(ctx.app, id);
  return undefined;
}

function deleteChannel(ctx: AuthedContext) {
  const { chat, homeAdmin } = channelIn(ctx);
  if (!homeAdmin) throw spaceForbidden("Only the space's admins can delete its channels.");
  const db = ctx.app.db;
  const own = db.prepare("SELECT COUNT(*) AS n FROM chats WHERE kind = 'channel' AND space_id = ?").get(chat.space_id) as { n: number };
  if (own.n <= 1) throw badRequest("A space keeps at least one channel of its own.", "last_channel");
  const members = membersOf(db, chat.id).map((m) => m.user_id);
  const spaces = channelSpaceIds(db, chat);
  db.prepare("DELETE FROM chats WHERE id = ?").run(chat.id);
  for (const id of members) ctx.app.realtime.toUser(id, "chat.updated", { chat_id: chat.id, members: [] });
  for (const id of spaces) announceSpace(ctx.app, id);
  return undefined;
}

function joinChannel(ctx: AuthedContext) {
  const me = ctx.session.user.id;
  const { chat, member } = channelIn(ctx);
  if (!memberOf(ctx.app.db, chat.id, me)) {
    if (member.role === "guest") throw spaceForbidden("Guests are only in the channels they were invited to.");
    if (chat.private) throw spaceForbidden("A private channel is joined by invitation only.");
    addToChannel(ctx.app, chat.id, [me], me);
  }
  return recordFor(ctx.app.db, chat.id, me);
}

function addMembers(ctx: AuthedContext) {
  const me = ctx.session.user.id;
  const db = ctx.app.db;
  const { chat, homeAdmin } = channelIn(ctx);
  const inChannel = memberOf(db, chat.id, me) !== undefined;
  if (!homeAdmin && (!inChannel || guestIn(db, chat, me))) throw spaceForbidden("You cannot add people to this channel.");
  const spaces = channelSpaceIds(db, chat);
  const wanted = userIds(bodyObject(ctx)["user_ids"], "user_ids");
  for (const id of wanted) {
    const roles = spaces.map((s) => spaceMember(db, s, id)?.role).filter((r) => r !== undefined);
    if (roles.length === 0) throw badRequest("Only people in the space can be added to its channels.", "not_in_space");
    if (roles.every((r) => r === "guest") && !homeAdmin) throw spaceForbidden("Only the space's admins can add guests to channels.");
  }
  addToChannel(ctx.app, chat.id, wanted, me);
  return undefined;
}

function removeMember(ctx: AuthedContext) {
  const me = ctx.session.user.id;
  const db = ctx.app.db;
  const { chat, homeAdmin } = channelIn(ctx);
  const target = memberOf(db, chat.id, ctx.params["user"]!);
  if (!target) throw notFound();
  if (target.user_id !== me) {
    if (target.role === "owner") throw spaceForbidden("Nobody can remove the channel's owner.");
    if (!managesChannel(ctx, chat, homeAdmin)) throw spaceForbidden("Only the channel's admins and the space's admins can remove people.");
  }
  dropFromChannel(ctx.app, chat.id, target.user_id, me);
  return undefined;
}

export const channelRoutes: Route[] = [
  authed("GET", "/api/spaces/{space}/channels", listChannels),
  authed("POST", "/api/spaces/{space}/channels", createChannel),
  authed("PATCH", "/api/spaces/{space}/channels/{channel}", updateChannel),
  authed("DELETE", "/api/spaces/{space}/channels/{channel}", deleteChannel),
  authed("POST", "/api/spaces/{space}/channels/{channel}/join", joinChannel, { body: "none" }),
  authed(
    "POST",
    "/api/spaces/{space}/channels/{channel}/leave",
    (ctx) => {
      const me = ctx.session.user.id;
      const { chat } = channelIn(ctx);
      if (!memberOf(ctx.app.db, chat.id, me)) throw notFound();
      dropFromChannel(ctx.app, chat.id, me, me);
      return undefined;
    },
    { body: "none" },
  ),
  authed("POST", "/api/spaces/{space}/channels/{channel}/members", addMembers),
  authed("DELETE", "/api/spaces/{space}/channels/{channel}/members/{user}", removeMember),
];
