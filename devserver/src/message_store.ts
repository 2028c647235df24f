// Appending messages to a chat. Each message takes the chat's next seq in the
// same transaction that stores it, so seqs run from 1 without gaps or repeats
// however many members post at once; members hear of it as `message.new`.

import { randomUUID } from "node:crypto";
import type { App } from "./app.js";
import { toMembers } from "./chat_access.js";
import type { Db } from "./db.js";
import { messageRecord, ROW_KINDS, type MessageRow } from "./message_record.js";

export interface NewMessage {
  chatId: string;
  senderId: string | null;
  senderDeviceId?: string | null;
  clientId?: string | null;
  kind: string;
  /** The opaque envelope, already as JSON text. */
  envelope?: string | null;
  relatesTo?: string | null;
  threadRoot?: string | null;
  mentions?: string[];
  attachments?: unknown[];
  forwarded?: unknown[];
  silent?: boolean;
  system?: Record<string, unknown> | null;
}

const isRow = (kind: string) => (ROW_KINDS as readonly string[]).includes(kind);

export function appendMessage(db: Db, m: NewMessage): MessageRow {
  const id = randomUUID();
  const now = new Date();
  const at = now.toISOString();
  const threadRoot = m.threadRoot ?? null;
  db.transaction(() => {
    const main = isRow(m.kind) && threadRoot === null;
    const { last_seq: seq, disappear_after: lifetime } = db
      .prepare(
        `UPDATE chats SET last_seq = last_seq + 1, last_message_at = CASE WHEN @main THEN @now ELSE last_message_at END
         WHERE id = @chat RETURNING last_seq, disappear_after`,
      )
      .get({ chat: m.chatId, main: main ? 1 : 0, now: at }) as { last_seq: number; disappear_after: number };
    db.prepare(
      `INSERT INTO messages (id, chat_id, seq, client_id, sender_id, sender_device_id, kind, envelope, relates_to,
         thread_root, mentions, attachments, forwarded, silent, system, created_at, expires_at)
       VALUES (@id, @chat, @seq, @client, @sender, @device, @kind, @envelope, @relates, @thread, @mentions,
         @attachments, @forwarded, @silent, @system, @now, @expires)`,
    ).run({
      id,
      chat: m.chatId,
      seq,
      client: m.clientId ?? null,
      sender: m.senderId,
      device: m.senderDeviceId ?? null,
      kind: m.kind,
      envelope: m.envelope ?? null,
      relates: m.relatesTo ?? null,
      thread: threadRoot,
      mentions: JSON.stringify(m.mentions ?? []),
      attachments: JSON.stringify(m.attachments ?? []),
      forwarded: JSON.stringify(m.forwarded ?? []),
      silent: m.silent === true ? 1 : 0,
      system: m.system ? JSON.stringify(m.system) : null,
      now: at,
      // Service-made rows stay; members' messages disappear when the chat says so.
      expires: lifetime > 0 && m.kind !== "system" ? new Date(now.getTime() + lifetime * 1000).toISOString() : null,
    });
    if (threadRoot !== null && m.kind === "message") {
      db.prepare("UPDATE messages SET reply_count = reply_count + 1, last_reply_at = ? WHERE id = ?").run(at, threadRoot);
    }
  })();
  return messageById(db, id)!;
}

export function messageById(db: Db, id: string): MessageRow | undefined {
  return db.prepare("SELECT * FROM messages WHERE id = ?").get(id) as MessageRow | undefined;
}

/** Tells the chat's members of a stored message, and of the thread it grew. */
export function announceMessage(app: App, row: MessageRow) {
  toMembers(app, row.chat_id, "message.new", messageRecord(row));
  if (row.thread_root !== null && row.kind === "message") {
    const root = messageById(app.db, row.thread_root);
    if (root) {
      toMembers(app, row.chat_id, "thread.updated", {
        chat_id: row.chat_id,
        message_id: root.id,
        reply_count: root.reply_count,
        last_reply_at: root.last_reply_at,
      });
    }
  }
}

/** A service-made row (member changes, renames) recorded and announced. */
export function postSystem(app: App, chatId: string, actor: string, system: Record<string, unknown>) {
  const row = appendMessage(app.db, { chatId, senderId: actor, kind: "system", system: { actor, ...system } });
  announceMessage(app, row);
}
