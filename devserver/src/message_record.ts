// A stored message as kept in the messages table and as the client reads it.

/** Kinds a member may post; "delete" and "system" are made by the service itself. */
export const POSTED_KINDS = new Set(["message", "notice", "vote", "reaction", "edit", "import"]);
/** Kinds that point at another message of the chat. */
export const RELATION_KINDS = new Set(["vote", "reaction", "edit", "delete"]);
/** Kinds shown as rows of a conversation (the others only change their target). */
export const ROW_KINDS = ["message", "system", "vote", "notice", "import"] as const;
export const ROW_KINDS_SQL = ROW_KINDS.map((k) => `'${k}'`).join(", ");

export interface MessageRow {
  id: string;
  chat_id: string;
  seq: number;
  client_id: string | null;
  sender_id: string | null;
  sender_device_id: string | null;
  kind: string;
  envelope: string | null;
  relates_to: string | null;
  thread_root: string | null;
  mentions: string;
  attachments: string;
  forwarded: string;
  silent: number;
  system: string | null;
  created_at: string;
  expires_at: string | null;
  deleted: number;
  reply_count: number;
  last_reply_at: string | null;
}

const parsed = (text: string | null): unknown => (text === null ? null : (JSON.parse(text) as unknown));

export function messageRecord(row: MessageRow) {
  return {
    id: row.id,
    client_id: row.client_id,
    chat_id: row.chat_id,
    seq: row.seq,
    sender_id: row.sender_id,
    sender_device_id: row.sender_device_id,
    kind: row.kind,
    envelope: row.deleted ? null : parsed(row.envelope),
    relates_to: row.relates_to,
    system: parsed(row.system),
    mentions: parsed(row.mentions),
    attachments: parsed(row.attachments),
    forwarded: parsed(row.forwarded),
    silent: row.silent !== 0,
    created_at: row.created_at,
    deleted: row.deleted !== 0,
    expires_at: row.expires_at,
    thread_root: row.thread_root,
    reply_count: row.reply_count,
    last_reply_at: row.last_reply_at,
  };
}

export type MessageRecord = ReturnType<typeof messageRecord>;
