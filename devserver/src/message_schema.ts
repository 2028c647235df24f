// Tables of chats' content: the stored messages with their per-chat seq, the
// chat details members can change, invite codes, each member's own settings,
// stars, pins, scheduled messages and reminders, what each member hid or
// cleared, and when each mark was raised (for a message's delivery details).

export const CHAT_MESSAGES_MIGRATION = `
  ALTER TABLE chats ADD COLUMN about TEXT NOT NULL DEFAULT '';
  ALTER TABLE chats ADD COLUMN avatar_url TEXT;
  ALTER TABLE chats ADD COLUMN disappear_after INTEGER NOT NULL DEFAULT 0;
  ALTER TABLE chats ADD COLUMN assistant_allowed INTEGER NOT NULL DEFAULT 1;
  ALTER TABLE chats ADD COLUMN only_admins_post INTEGER NOT NULL DEFAULT 0;
  ALTER TABLE chats ADD COLUMN invite_code TEXT;
  CREATE UNIQUE INDEX chats_invite_code ON chats(invite_code) WHERE invite_code IS NOT NULL;
  ALTER TABLE chat_members ADD COLUMN cleared_seq INTEGER NOT NULL DEFAULT 0;
  ALTER TABLE chat_members ADD COLUMN settings TEXT NOT NULL DEFAULT '{}';
  ALTER TABLE chat_members ADD COLUMN unread_from INTEGER NOT NULL DEFAULT 0;
  CREATE TABLE messages (
    id               TEXT PRIMARY KEY,
    chat_id          TEXT NOT NULL REFERENCES chats(id) ON DELETE CASCADE,
    seq              INTEGER NOT NULL,
    client_id        TEXT,
    sender_id        TEXT,
    sender_device_id TEXT,
    kind             TEXT NOT NULL,
    envelope         TEXT,
    relates_to       TEXT,
    thread_root      TEXT,
    mentions         TEXT NOT NULL DEFAULT '[]',
    attachments      TEXT NOT NULL DEFAULT '[]',
    forwarded        TEXT NOT NULL DEFAULT '[]',
    silent           INTEGER NOT NULL DEFAULT 0,
    system           TEXT,
    created_at       TEXT NOT NULL,
    expires_at       TEXT,
    deleted          INTEGER NOT NULL DEFAULT 0,
    reply_count      INTEGER NOT NULL DEFAULT 0,
    last_reply_at    TEXT,
    UNIQUE (chat_id, seq)
  );
  CREATE UNIQUE INDEX messages_client ON messages(sender_id, client_id) WHERE client_id IS NOT NULL;
  CREATE INDEX messages_thread ON messages(chat_id, thread_root, seq);
  CREATE INDEX messages_relates ON messages(relates_to);
  CREATE TABLE hidden_messages (
    user_id    TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    message_id TEXT NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
    PRIMARY KEY (user_id, message_id)
  );
  CREATE TABLE mark_history (
    chat_id TEXT NOT NULL REFERENCES chats(id) ON DELETE CASCADE,
    user_id TEXT NOT NULL,
    mark    TEXT NOT NULL,
    seq     INTEGER NOT NULL,
    at      TEXT NOT NULL
  );
  CREATE INDEX mark_history_member ON mark_history(chat_id, user_id, mark, seq);
  CREATE TABLE stars (
    id         INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id    TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    message_id TEXT NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
    chat_id    TEXT NOT NULL REFERENCES chats(id) ON DELETE CASCADE,
    UNIQUE (user_id, message_id)
  );
  CREATE TABLE pins (
    chat_id    TEXT NOT NULL REFERENCES chats(id) ON DELETE CASCADE,
    message_id TEXT NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
    pinned_by  TEXT NOT NULL,
    pinned_at  TEXT NOT NULL,
    expires_at TEXT,
    PRIMARY KEY (chat_id, message_id)
  );
  CREATE TABLE scheduled (
    id          TEXT PRIMARY KEY,
    chat_id     TEXT NOT NULL REFERENCES chats(id) ON DELETE CASCADE,
    user_id     TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    client_id   TEXT NOT NULL,
    envelope    TEXT NOT NULL,
    send_at     TEXT NOT NULL,
    thread_root TEXT,
    mentions    TEXT NOT NULL DEFAULT '[]',
    UNIQUE (user_id, client_id)
  );
  CREATE INDEX scheduled_due ON scheduled(send_at);
  CREATE TABLE reminders (
    id         TEXT PRIMARY KEY,
    chat_id    TEXT NOT NULL REFERENCES chats(id) ON DELETE CASCADE,
    user_id    TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    message_id TEXT NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
    remind_at  TEXT NOT NULL,
    notified   INTEGER NOT NULL DEFAULT 0,
    done       INTEGER NOT NULL DEFAULT 0
  );
  CREATE INDEX reminders_due ON reminders(remind_at);
`;
