// Each member's own settings for a chat (pinned, archived, starred, marked
// unread, muted, tones), kept as one JSON object per membership. A new
// message brings an archived chat back for members who do not keep archived
// chats archived.

import type { Db } from "./db.js";
import { badRequest } from "./http.js";

const FLAGS = ["pinned", "archived", "starred", "marked_unread", "mentions_only", "follow_space"] as const;
const TEXTS = ["message_tone", "ringtone"] as const;
const MAX_TEXT = 100;

export interface OwnSettings {
  pinned: boolean;
  archived: boolean;
  starred: boolean;
  marked_unread: boolean;
  mentions_only: boolean;
  follow_space: boolean;
  muted_until: string | null;
  message_tone: string | null;
  ringtone: string | null;
}

const DEFAULTS: OwnSettings = {
  pinned: false,
  archived: false,
  starred: false,
  marked_unread: false,
  mentions_only: false,
  follow_space: false,
  muted_until: null,
  message_tone: null,
  ringtone: null,
};

/** The stored settings over the defaults; a damaged entry reads as the defaults. */
export function ownSettings(text: string): OwnSettings {
  try {
    const stored = JSON.parse(text) as unknown;
    return stored !== null && typeof stored === "object" ? { ...DEFAULTS, ...(stored as Partial<OwnSettings>) } : { ...DEFAULTS };
  } catch {
    return { ...DEFAULTS };
  }
}

/** The settings a request changes; unknown settings and wrong values are refused. */
export function ownSettingsChange(body: Record<string, unknown>): Partial<OwnSettings> {
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(body)) {
    if ((FLAGS as readonly string[]).includes(key)) {
      if (typeof value !== "boolean") throw badRequest(`The field ${key} must be true or false.`, "bad_field");
    } else if ((TEXTS as readonly string[]).includes(key)) {
      if (value !== null && (typeof value !== "string" || value.length > MAX_TEXT)) throw badRequest(`The field ${key} is not valid.`, "bad_field");
    } else if (key === "muted_until") {
      if (value !== null && (typeof value !== "string" || value.length > 40 || Number.isNaN(Date.parse(value)))) {
        throw badRequest("The field muted_until must be an instant or null.", "bad_field");
      }
    } else {
      throw badRequest(`There is no chat setting ${key.slice(0, 64)}.`, "bad_field");
    }
    out[key] = value;
  }
  return out as Partial<OwnSettings>;
}

export function saveOwnSettings(db: Db, chatId: string, userId: string, values: Partial<OwnSettings>) {
  const row = db.prepare("SELECT settings FROM chat_members WHERE chat_id = ? AND user_id = ?").get(chatId, userId) as { settings: string } | undefined;
  if (!row) return;
  const next = { ...ownSettings(row.settings), ...values };
  db.prepare("UPDATE chat_members SET settings = ? WHERE chat_id = ? AND user_id = ?").run(JSON.stringify(next), chatId, userId);
}

/** Brings the chat back from the archive of members whose account does not keep archived chats archived. */
export function unarchiveOnMessage(db: Db, chatId: string) {
  db
    .prepare(
      `UPDATE chat_members SET settings = json_set(settings, '$.archived', json('false'))
       WHERE chat_id = ? AND json_valid(settings) AND json_extract(settings, '$.archived') = 1
         AND user_id IN (SELECT id FROM users WHERE keep_archived = 0)`,
    )
    .run(chatId);
}

/** Ends what the member marked unread (the chat's flag and an unread-from point) once they read the chat. */
export function endUnreadMarks(db: Db, chatId: string, userId: string) {
  saveOwnSettings(db, chatId, userId, { marked_unread: false });
  db.prepare("UPDATE chat_members SET unread_from = 0 WHERE chat_id = ? AND user_id = ?").run(chatId, userId);
}
