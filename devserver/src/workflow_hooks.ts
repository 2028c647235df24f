// What membership changes mean for workflows: someone joining a channel waits
// to be welcomed by its welcome workflows, and a workflow whose owner can no
// longer post in its channel (gone from it, or no longer a space admin) stops
// with a problem until someone saves it again.

import type { App } from "./app.js";
import { memberOf } from "./chat_access.js";
import { nowIso } from "./db.js";
import { isSpaceAdmin } from "./space_access.js";

interface OwnedRow {
  id: string;
  space_id: string;
  chat_id: string;
  owner_id: string;
}

/** Tells the space's admins that its workflows changed. */
export function announceWorkflows(app: App, spaceId: string) {
  const admins = app.db
    .prepare("SELECT user_id FROM space_members WHERE space_id = ? AND role IN ('owner', 'admin')")
    .all(spaceId) as Array<{ user_id: string }>;
  for (const { user_id } of admins) app.realtime.toUser(user_id, "workflows.updated", { space_id: spaceId });
}

export function noteChannelJoin(app: App, chatId: string, userId: string) {
  const db = app.db;
  const welcomes = db
    .prepare("SELECT id, space_id, chat_id, owner_id FROM workflows WHERE chat_id = ? AND kind = 'welcome' AND paused = 0 AND problem = 0 AND owner_id <> ?")
    .all(chatId, userId) as OwnedRow[];
  for (const w of welcomes) {
    db.prepare("INSERT OR IGNORE INTO workflow_waiting (workflow_id, user_id, since) VALUES (?, ?, ?)").run(w.id, userId, nowIso());
    app.realtime.toUser(w.owner_id, "workflows.due", {});
    announceWorkflows(app, w.space_id);
  }
}

export function noteChannelLeave(app: App, chatId: string, userId: string) {
  const db = app.db;
  const gone = db
    .prepare("DELETE FROM workflow_waiting WHERE user_id = ? AND workflow_id IN (SELECT id FROM workflows WHERE chat_id = ?)")
    .run(userId, chatId);
  const spaces = db.prepare("SELECT DISTINCT space_id FROM workflows WHERE chat_id = ?").all(chatId) as Array<{ space_id: string }>;
  for (const { space_id } of spaces) {
    if (!checkWorkflowOwners(app, space_id) && gone.changes > 0) announceWorkflows(app, space_id);
  }
}

/** Whether the owner may still post a workflow into its channel. */
export function ownerCanPost(app: App, w: OwnedRow): boolean {
  return memberOf(app.db, w.chat_id, w.owner_id) !== undefined && isSpaceAdmin(app.db, w.space_id, w.owner_id);
}

/** Stops the space's workflows whose owner can no longer post; answers whether any stopped (the admins were then told). */
export function checkWorkflowOwners(app: App, spaceId: string): boolean {
  const rows = app.db.prepare("SELECT id, space_id, chat_id, owner_id FROM workflows WHERE space_id = ? AND problem = 0").all(spaceId) as OwnedRow[];
  const stopped = rows.filter((w) => !ownerCanPost(app, w));
  for (const w of stopped) {
    app.db.prepare("UPDATE workflows SET problem = 1, updated_at = ? WHERE id = ?").run(nowIso(), w.id);
  }
  if (stopped.length > 0) announceWorkflows(app, spaceId);
  return stopped.length > 0;
}
