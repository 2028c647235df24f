// Channel membership: making a channel, joining, leaving or being removed,
// and dropping everyone who is no longer in any space the channel lives in.

import type { App } from "./app.js";
import { announceChat, insertChat } from "./chats.js";
import { chatRow, memberOf, membersOf, type ChatRow } from "./chat_access.js";
import type { Db } from "./db.js";
import { postSystem } from "./message_store.js";
import { channelSpaceIds, spaceMember } from "./space_access.js";
import { noteChannelJoin, noteChannelLeave } from "./workflow_hooks.js";

export const MAX_CHANNEL_NAME = 80;
export const MAX_TOPIC = 280;

/** The name as the channel list shows it: lower case, blanks and underscores as "-", only letters, digits and "-". */
export function channelName(typed: string): string {
  return typed
    .trim()
    .toLowerCase()
    .replace(/[\s_]+/gu, "-")
    .replace(/[^\p{L}\p{N}-]/gu, "");
}

/** Puts people into a channel (they follow the space's notification setting); answers who was not in it before. */
export function addToChannel(app: App, chatId: string, userIds: string[], actor: string): string[] {
  const db = app.db;
  const insert = db.prepare("INSERT OR IGNORE INTO chat_members (chat_id, user_id, role, settings) VALUES (?, ?, 'member', ?)");
  const added = db.transaction(() => userIds.filter((id) => insert.run(chatId, id, JSON.stringify({ follow_space: true })).changes > 0))();
  for (const id of added) {
    postSystem(app, chatId, actor, id === actor ? { event: "member_joined" } : { event: "member_added", target: id });
    noteChannelJoin(app, chatId, id);
  }
  if (added.length > 0) announceChat(app, chatId, true);
  return added;
}

/** Takes someone out of a channel; an owner who goes passes the channel to an admin, else its longest-standing member. */
export function dropFromChannel(app: App, chatId: string, userId: string, actor: string) {
  const db = app.db;
  const removed = memberOf(db, chatId, userId);
  if (!removed) return;
  db.transaction(() => {
    db.prepare("DELETE FROM chat_members WHERE chat_id = ? AND user_id = ?").run(chatId, userId);
    if (removed.role === "owner") {
      db.prepare(
        `UPDATE chat_members SET role = 'owner' WHERE rowid = (SELECT rowid FROM chat_members WHERE chat_id = ?
           ORDER BY role = 'admin' DESC, rowid LIMIT 1)`,
      ).run(chatId);
    }
  })();
  if (membersOf(db, chatId).length > 0) {
    postSystem(app, chatId, actor, userId === actor ? { event: "member_left" } : { event: "member_removed", target: userId });
  }
  announceChat(app, chatId, true, [userId]);
  noteChannelLeave(app, chatId, userId);
}

/** Drops the channel's members who are no longer in any space the channel lives in. */
export function pruneChannel(app: App, chatId: string, actor: string) {
  const chat = chatRow(app.db, chatId);
  if (!chat) return;
  const ids = channelSpaceIds(app.db, chat);
  for (const m of membersOf(app.db, chatId)) {
    if (!ids.some((spaceId) => spaceMember(app.db, spaceId, m.user_id))) dropFromChannel(app, chatId, m.user_id, actor);
  }
}

/** Channels that live in a space: its own and those shared into it. */
export function channelsOf(db: Db, spaceId: string): ChatRow[] {
  return db
    .prepare(
      `SELECT * FROM chats WHERE kind = 'channel' AND (space_id = @space OR id IN (SELECT chat_id FROM channel_shares WHERE space_id = @space))
       ORDER BY created_at, id`,
    )
    .all({ space: spaceId }) as ChatRow[];
}

export interface NewChannel {
  spaceId: string;
  name: string;
  topic: string;
  private: boolean;
  autoJoin: boolean;
  announcement: boolean;
}

/** Stores a channel owned by its creator; an everyone-joins channel takes in the space's members (not its guests). */
export function insertChannel(app: App, c: NewChannel, creator: string): string {
  const db = app.db;
  const id = insertChat(db, { kind: "channel", title: c.name, memberIds: [creator], lastSeq: 0 });
  db.prepare("UPDATE chats SET space_id = ?, about = ?, private = ?, auto_join = ?, only_admins_post = ? WHERE id = ?").run(
    c.spaceId,
    c.topic,
    c.private ? 1 : 0,
    c.autoJoin ? 1 : 0,
    c.announcement ? 1 : 0,
    id,
  );
  db.prepare("UPDATE chat_members SET settings = ? WHERE chat_id = ?").run(JSON.stringify({ follow_space: true }), id);
  postSystem(app, id, creator, { event: "created", title: c.name });
  const added = c.autoJoin ? addToChannel(app, id, nonGuests(db, c.spaceId), creator) : [];
  if (added.length === 0) announceChat(app, id, true);
  return id;
}

/** The space's members who are not guests, longest-serving first. */
export function nonGuests(db: Db, spaceId: string): string[] {
  const rows = db.prepare("SELECT user_id FROM space_members WHERE space_id = ? AND role <> 'guest' ORDER BY rowid").all(spaceId) as Array<{ user_id: string }>;
  return rows.map((r) => r.user_id);
}
