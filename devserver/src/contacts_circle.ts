// Who hears about a person's presence and devices: the person and everyone
// who shares a chat with them (so their devices can share keys and ask for
// the ones they miss).

import type { App } from "./app.js";

export function peopleSharingChats(app: App, userId: string): string[] {
  const rows = app.db
    .prepare(
      `SELECT DISTINCT other.user_id AS id FROM chat_members mine
         JOIN chat_members other ON other.chat_id = mine.chat_id
        WHERE mine.user_id = ?`,
    )
    .all(userId) as { id: string }[];
  const ids = new Set(rows.map((r) => r.id));
  ids.add(userId);
  return [...ids];
}

/** Sends `event` with `payload` to the person and everyone sharing a chat with them. */
export function toCircle(app: App, userId: string, event: string, payload: unknown) {
  for (const id of peopleSharingChats(app, userId)) app.realtime.toUser(id, event, payload);
}
