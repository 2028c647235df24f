// Channels as members read them: the channel fields of the chat record and
// the entries of a space's channel list.

import { memberOf, membersOf, type ChatRow } from "./chat_access.js";
import { ownSettings } from "./chat_settings.js";
import type { Db } from "./db.js";
import { channelSpaceIds, isSpaceAdmin, rolesAround, spaceRow } from "./space_access.js";

const spaceNames = (db: Db, ids: string[]) => ids.map((id) => ({ id, name: spaceRow(db, id)?.name ?? "" }));

/** Whether every space through which the user reaches the channel has them only as a guest. */
export function guestIn(db: Db, chat: ChatRow, userId: string): boolean {
  const roles = [...rolesAround(db, chat, userId).values()];
  return roles.length > 0 && roles.every((r) => r === "guest");
}

/** The channel's fields of the chat record, for one reader. */
export function channelFields(db: Db, chat: ChatRow, userId: string, role: string | null) {
  const ids = channelSpaceIds(db, chat);
  const homeAdmin = chat.space_id !== null && isSpaceAdmin(db, chat.space_id, userId);
  const own = memberOf(db, chat.id, userId);
  const settings = ownSettings(own?.settings ?? "{}");
  return {
    space_id: chat.space_id,
    space_name: chat.space_id === null ? "" : (spaceRow(db, chat.space_id)?.name ?? ""),
    shared_with: spaceNames(db, ids.slice(1)),
    topic: chat.about,
    private: chat.private !== 0,
    auto_join: chat.auto_join !== 0,
    announcement: chat.only_admins_post !== 0,
    share_code: homeAdmin ? chat.share_code : null,
    can_add: homeAdmin || (role !== null && !guestIn(db, chat, userId)),
    guests: membersOf(db, chat.id).map((m) => m.user_id).filter((id) => guestIn(db, chat, id)),
    notify_follows_space: settings.follow_space,
  };
}

/** An entry of a space's channel list. */
export function channelEntry(db: Db, chat: ChatRow, userId: string) {
  const ids = channelSpaceIds(db, chat);
  return {
    id: chat.id,
    name: chat.title,
    topic: chat.about,
    private: chat.private !== 0,
    member_count: membersOf(db, chat.id).length,
    joined: memberOf(db, chat.id, userId) !== undefined,
    space_id: chat.space_id,
    space_name: chat.space_id === null ? "" : (spaceRow(db, chat.space_id)?.name ?? ""),
    shared_with: spaceNames(db, ids.slice(1)),
    share_code: chat.space_id !== null && isSpaceAdmin(db, chat.space_id, userId) ? chat.share_code : null,
    auto_join: chat.auto_join !== 0,
    announcement: chat.only_admins_post !== 0,
  };
}

