// Sharing a channel into other spaces: the home space's admins open a share
// link, an admin of another space accepts it once into that space (the link is
// then used up), and either side can stop the sharing; people who reached the
// channel only through the space it left are taken out of it.

import { addToChannel, pruneChannel } from "./channel_access.js";
import { channelIn } from "./channels.js";
import { recordFor, type ChatRow } from "./chat_access.js";
import { authed, badRequest, bodyObject, HttpError, notFound, type AuthedContext, type Route } from "./http.js";
import { announceSpace, channelSpaceIds, isSpaceAdmin, requireSpaceAdmin, spaceForbidden, spaceRow, type SpaceRow } from "./space_access.js";
import { newCode } from "./spaces.js";

const noShare = () => new HttpError(404, "This link does not work. Ask for a new one.", { code: "no_share" });

function sharedChannel(ctx: AuthedContext): ChatRow {
  const chat = ctx.app.db.prepare("SELECT * FROM chats WHERE share_code = ? AND kind = 'channel'").get(ctx.params["code"]) as ChatRow | undefined;
  if (!chat) throw noShare();
  return chat;
}

/** The channel in the path, as its home space's admins manage it. */
function homeChannel(ctx: AuthedContext): ChatRow {
  const { chat, spaceId, homeAdmin } = channelIn(ctx);
  if (chat.space_id !== spaceId || !homeAdmin) throw spaceForbidden("Only the admins of the channel's own space can share it.");
  return chat;
}

function setShareCode(ctx: AuthedContext, code: string | null) {
  const chat = homeChannel(ctx);
  ctx.app.db.prepare("UPDATE chats SET share_code = ? WHERE id = ?").run(code, chat.id);
  announceSpace(ctx.app, chat.space_id!);
  return code === null ? undefined : { code };
}

function previewShare(ctx: AuthedContext) {
  const db = ctx.app.db;
  const chat = sharedChannel(ctx);
  const home = spaceRow(db, chat.space_id!)!;
  const inAlready = new Set(channelSpaceIds(db, chat));
  const mine = db
    .prepare("SELECT s.* FROM spaces s JOIN space_members m ON m.space_id = s.id WHERE m.user_id = ? AND m.role IN ('owner', 'admin') ORDER BY m.rowid")
    .all(ctx.session.user.id) as SpaceRow[];
  return {
    name: chat.title,
    private: chat.private !== 0,
    topic: chat.about,
    space: { id: home.id, name: home.name },
    space_avatar_url: home.avatar_url,
    spaces: mine.filter((s) => !inAlready.has(s.id)).map((s) => ({ id: s.id, name: s.name })),
  };
}

function acceptShare(ctx: AuthedContext) {
  const me = ctx.session.user.id;
  const db = ctx.app.db;
  const spaceId = bodyObject(ctx)["space_id"];
  if (typeof spaceId !== "string") throw badRequest("The field space_id is missing.", "missing_field");
  const chat = sharedChannel(ctx);
  const { space } = requireSpaceAdmin(db, spaceId, me);
  if (channelSpaceIds(db, chat).includes(space.id)) throw badRequest("The channel is already in this space.", "already_shared");
  db.transaction(() => {
    db.prepare("INSERT INTO channel_shares (chat_id, space_id, shared_at) VALUES (?, ?, ?)").run(chat.id, space.id, new Date().toISOString());
    db.prepare("UPDATE chats SET share_code = NULL WHERE id = ?").run(chat.id);
  })();
  addToChannel(ctx.app, chat.id, [me], me);
  announceSpace(ctx.app, chat.space_id!);
  announceSpace(ctx.app, space.id);
  return recordFor(db, chat.id, me);
}

/** Ends the sharing into `other`: the home space's admins for any receiving space, a receiving space's admins for their own. */
function stopSharing(ctx: AuthedContext) {
  const me = ctx.session.user.id;
  const db = ctx.app.db;
  const { chat, spaceId, homeAdmin } = channelIn(ctx);
  const other = ctx.params["other"]!;
  if (other === chat.space_id || !channelSpaceIds(db, chat).includes(other)) throw notFound();
  const allowed = spaceId === chat.space_id ? homeAdmin : spaceId === other && isSpaceAdmin(db, other, me);
  if (!allowed) throw spaceForbidden("Only the admins of either space can stop sharing this channel.");
  db.prepare("DELETE FROM channel_shares WHERE chat_id = ? AND space_id = ?").run(chat.id, other);
  pruneChannel(ctx.app, chat.id, me);
  announceSpace(ctx.app, chat.space_id!);
  announceSpace(ctx.app, other);
  return undefined;
}

export const shareRoutes: Route[] = [
  authed("POST", "/api/spaces/{space}/channels/{channel}/share", (ctx) => setShareCode(ctx, newCode()), { body: "none" }),
  authed("DELETE", "/api/spaces/{space}/channels/{channel}/share", (ctx) => setShareCode(ctx, null)),
  authed("GET", "/api/spaces/shares/{code}", previewShare),
  authed("POST", "/api/spaces/shares/{code}", acceptShare),
  authed("DELETE", "/api/spaces/{space}/channels/{channel}/shares/{other}", stopSharing),
];
